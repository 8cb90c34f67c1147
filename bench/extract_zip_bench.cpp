// Times one Utils::UnzipFile of a package, as the installer unpacks a ZIP package.
//   extract_zip_bench <archive> <destination>
// Prints "<entries> <seconds>" on one line for tools/bench-zip.sh.

#include <windows.h>

#include <cstdio>
#include <string>

#include "framework/zip_extraction.h"
#include "zipkit/zip_archive.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: extract_zip_bench <archive> <destination>\n");
    return 2;
  }
  int entries = 0;
  if (ZipArchive* zip = OpenZip(argv[1])) {
    ZipEntry count{};
    if (GetZipItem(zip, -1, &count) == kZipOk) entries = count.index;
    CloseZip(zip);
  }
  int last = -1;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const bool ok = Utils::UnzipFile(
      argv[1], argv[2], [&last](int value, const std::wstring&) { last = value; }, 60, 80);
  QueryPerformanceCounter(&end);
  if (!ok || last != 80) {
    fwprintf(stderr, L"extraction failed\n");
    return 1;
  }
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  printf("%d %.6f\n", entries, seconds);
  return 0;
}
