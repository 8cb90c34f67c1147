// Times the framework's MD5 of one file, read the way the installer reads a package.
//   md5_bench <file>
// Prints "<hex digest> <bytes> <seconds>" on one line for tools/bench-md5.sh.

#include <windows.h>

#include <cstdio>
#include <fstream>

#include "framework/md5.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fwprintf(stderr, L"usage: md5_bench <file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  if (!in) {
    fwprintf(stderr, L"cannot open the file\n");
    return 1;
  }
  const long long bytes = static_cast<long long>(in.tellg());
  in.seekg(0);

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  MD5 md5;
  const bool whole = md5.Update(in);
  const std::string digest = md5.HexDigest();
  QueryPerformanceCounter(&end);
  if (!whole) {
    fwprintf(stderr, L"read failed\n");
    return 1;
  }
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  printf("%s %lld %.6f\n", digest.c_str(), bytes, seconds);
  return 0;
}
