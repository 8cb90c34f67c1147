// Times one delete of a tree, the framework's way or the plain way, for
// tools/bench-tree-delete.sh.
//   tree_delete_bench tree <root> <tree>   Utils::DeleteDirectoryUnder(root, tree): fails
//                                          unless the tree is gone
//   tree_delete_bench deep <root> <tree>   the same for a tree deeper than the walk goes,
//                                          which leaves the deepest levels
//   tree_delete_bench plain <tree>         FindFirstFileExW (basic, large fetch) / DeleteFileW /
//                                          RemoveDirectoryW recursion by path, no checks
// Prints "<seconds> <peak working set>" (bytes) on one line.

#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/bench_clock.h"
#include "framework/files/tree_delete.h"
#include "tests/process_memory.h"

namespace {

bool PlainDelete(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = PlainDelete(path) && ok;
    } else {
      ok = DeleteFileW(path.c_str()) && ok;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return RemoveDirectoryW(folder.c_str()) && ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  const bool framework = (mode == L"tree" || mode == L"deep") && argc == 4;
  if (!framework && !(mode == L"plain" && argc == 3)) {
    fwprintf(stderr, L"usage: tree_delete_bench tree|deep <root> <tree> | plain <tree>\n");
    return 2;
  }
  const double start = Now();
  const bool deleted = framework ? Utils::DeleteDirectoryUnder(argv[2], argv[3]) : PlainDelete(argv[2]);
  const double seconds = Now() - start;
  if (mode != L"deep" && !deleted) {
    fwprintf(stderr, L"the tree was not deleted\n");
    return 1;
  }
  printf("%.6f %zu\n", seconds, GetPeakMemory().workingSet);
  return 0;
}
