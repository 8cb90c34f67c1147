// Times one Extract7zArchive of a package, as the installer unpacks it.
//   extract_7z_bench <7z.dll> <archive> <destination>
// Prints "<entries> <seconds> <peak working set> <peak pagefile>" (bytes) on one line for
// tools/bench-7z.sh.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/sevenzip/extract_7z_archive.h"
#include "tests/process_memory.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fwprintf(stderr, L"usage: extract_7z_bench <7z.dll> <archive> <destination>\n");
    return 2;
  }
  std::vector<std::wstring> entries;
  int last = -1;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const bool ok = Extract7zArchive(
      argv[1], argv[2], argv[3], [&last](int value, const std::wstring&) { last = value; },
      &entries, 61, 90);
  QueryPerformanceCounter(&end);
  // The last report may fall just short of the end: the library counts the bytes written
  // after it hands over the last entry's result.
  if (!ok || last < 61 || last > 90) {
    fwprintf(stderr, L"extraction failed\n");
    return 1;
  }
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  const PeakMemory peak = GetPeakMemory();
  printf("%zu %.6f %zu %zu\n", entries.size(), seconds, peak.workingSet, peak.pagefile);
  return 0;
}
