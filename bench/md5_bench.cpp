// Times the framework's MD5 of one file, the two ways the installer hashes files:
//   md5_bench handle <file>   MD5::Update over each 256 KiB block read through one file
//                             handle, as the package is hashed block by block while the
//                             download writes it to the handle it holds
//   md5_bench path <file>     Utils::GetFileMd5 of the file (icons, older packages)
// Prints "<hex digest> <seconds>" on one line for tools/bench-md5.sh.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/md5.h"
#include "framework/system/scoped_handle.h"

namespace {

// The download's block.
constexpr DWORD kBlock = 256 * 1024;

std::string HashThroughHandle(const wchar_t* path) {
  CScopedKernelHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::string();
  std::vector<char> block(kBlock);
  MD5 md5;
  DWORD read = 0;
  while (true) {
    if (!ReadFile(file.get(), block.data(), kBlock, &read, nullptr)) return std::string();
    if (read == 0) break;
    md5.Update(block.data(), read);
  }
  return md5.HexDigest();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc == 3 ? argv[1] : L"";
  if (mode != L"handle" && mode != L"path") {
    fwprintf(stderr, L"usage: md5_bench handle|path <file>\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const std::string digest =
      mode == L"handle" ? HashThroughHandle(argv[2]) : Utils::GetFileMd5(argv[2]);
  QueryPerformanceCounter(&end);
  if (digest.empty()) {
    fwprintf(stderr, L"the file did not open or a read failed\n");
    return 1;
  }
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  printf("%s %.6f\n", digest.c_str(), seconds);
  return 0;
}
