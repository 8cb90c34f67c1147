// Times one Utils::UnzipFile of a package, as the installer unpacks a ZIP package.
//   extract_zip_bench <archive> <destination>
// Prints "<entries> <seconds> <peak working set> <peak pagefile>" (bytes) on one line for
// tools/bench-zip.sh.
//   extract_zip_bench --steps <archive> <destination>
// Splits the time of the small entries (under 64 KiB) into the steps the extraction takes
// for each, and times the platform's floor beside it: the same files written by a bare
// CreateFileW, WriteFile, CloseHandle loop into a second destination.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "framework/archive/archive_entry_path.h"
#include "framework/archive/entry_output.h"
#include "framework/archive/zip_extraction.h"
#include "tests/process_memory.h"
#include "zipkit/zip_archive.h"

namespace {

int Steps(const wchar_t* archive, const std::wstring& destination) {
  ZipArchive* zip = OpenZip(archive);
  ZipEntry count{};
  if (!zip || GetZipItem(zip, -1, &count) != kZipOk) return 1;
  CreateDirectoryW(destination.c_str(), nullptr);
  SetUnzipBaseDir(zip, destination.c_str());
  Utils::CEntryOutput output(destination);
  std::wstring refusal;
  Utils::SetUnzipOutputBelow(zip, &output, &refusal);
  struct Small {
    std::wstring name;
    int64_t size;
  };
  std::vector<Small> small;
  double item = 0, inside = 0, unzip = 0, other = 0;
  const double all_start = Now();
  for (int i = 0; i < count.index; ++i) {
    ZipEntry entry{};
    double t0 = Now();
    if (GetZipItem(zip, i, &entry) != kZipOk) return 1;
    double t1 = Now();
    if (!Utils::IsArchiveEntryInside(destination, entry.name)) return 1;
    double t2 = Now();
    if (UnzipItem(zip, i, entry.name) != kZipOk) return 1;
    double t3 = Now();
    if (entry.uncompressedSize >= 65536) {
      other += t3 - t0;
      continue;
    }
    small.push_back({entry.name, entry.uncompressedSize});
    item += t1 - t0;
    inside += t2 - t1;
    unzip += t3 - t2;
  }
  const double all = Now() - all_start;
  CloseZip(zip);

  // The floor: the same small files, their folders made first (as the extraction's
  // folder cache makes them once), no data to inflate.
  const std::wstring floor_dir = destination + L"-floor\\";
  std::vector<char> data(65536, 'x');
  for (const Small& s : small) {
    std::wstring path = floor_dir + s.name;
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
      CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  const double floor_start = Now();
  for (const Small& s : small) {
    std::wstring path = floor_dir + s.name;
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(out, data.data(), static_cast<DWORD>(s.size), &written, nullptr);
    CloseHandle(out);
  }
  const double floor = Now() - floor_start;
  const double n = static_cast<double>(small.size());
  printf("entries %d, small %zu; all entries %.3f s, large %.3f s\n", count.index, small.size(),
         all, other);
  printf("per small entry (us): GetZipItem %.1f, IsArchiveEntryInside %.1f, UnzipItem %.1f\n",
         1e6 * item / n, 1e6 * inside / n, 1e6 * unzip / n);
  printf("floor per small file (us): CreateFileW+WriteFile+CloseHandle %.1f\n", 1e6 * floor / n);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"--steps") return Steps(argv[2], argv[3]);
  if (argc != 3) {
    fwprintf(stderr, L"usage: extract_zip_bench [--steps] <archive> <destination>\n");
    return 2;
  }
  int entries = 0;
  if (ZipArchive* zip = OpenZip(argv[1])) {
    ZipEntry count{};
    if (GetZipItem(zip, -1, &count) == kZipOk) entries = count.index;
    CloseZip(zip);
  }
  int last = -1;
  const double start = Now();
  const bool ok = Utils::UnzipFile(
      argv[1], argv[2], [&last](int value, const std::wstring&) { last = value; }, 60, 80);
  const double seconds = Now() - start;
  if (!ok || last != 80) {
    fwprintf(stderr, L"extraction failed\n");
    return 1;
  }
  const PeakMemory peak = GetPeakMemory();
  printf("%d %.6f %zu %zu\n", entries, seconds, peak.workingSet, peak.pagefile);
  return 0;
}
