#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/app/product_info.h"

// One running process as the enumerator saw it.
struct CFoundProcess {
  DWORD pid = 0;
  DWORD parent_pid = 0;
  std::wstring exe_name;
  // The bare executable name when the full path cannot be read.
  std::wstring image_path;
  // With a trailing backslash; empty when the image path has no directory.
  std::wstring image_dir;
};

// Called once per process with both flags false: match counts (and copies) the record,
// stop ends the walk after it.
using ProcessCallback = std::function<void(const CFoundProcess&, bool* match, bool* stop)>;

// A file that includes psapi.h must #undef EnumProcesses to call this one.
namespace Utils {

// Returns the number of matches; matches are appended to out when given. With a name
// prefix, only processes whose executable name starts with it (without case) are read
// and offered: reading a process's image path is what makes a walk slow.
int EnumProcesses(const ProcessCallback& callback, std::vector<CFoundProcess>* out,
                  const std::wstring& exe_name_prefix = std::wstring());
bool FindProcessesInDirectory(const std::wstring& directory, std::vector<CFoundProcess>* out,
                              const std::wstring& exe_name_prefix = std::wstring());
// In one walk: for each directory in turn, the processes under it (a process under two of
// them is listed twice).
bool FindProcessesInDirectories(const std::vector<std::wstring>& directories,
                                std::vector<CFoundProcess>* out,
                                const std::wstring& exe_name_prefix = std::wstring());

}  // namespace Utils

// Processes, other than this one, whose image path starts with a directory (compared
// without case, over the directory's length: without a trailing backslash C:\A also
// matches C:\AB\x.exe).
class CDirectoryProcessFinder {
 public:
  // Appends to out, directory by directory; true when anything matched.
  bool Find(std::vector<CFoundProcess>* out, const std::vector<std::wstring>& directories,
            const std::wstring& exe_name_prefix = std::wstring());
  bool Find(std::vector<CFoundProcess>* out, const std::wstring& directory) {
    return Find(out, std::vector<std::wstring>{directory});
  }
  void OnProcess(const CFoundProcess& process, bool* match, bool* stop);

 private:
  std::vector<std::wstring> directories_;
  // One list per directory, appended to the caller's list when the walk ends.
  std::vector<std::vector<CFoundProcess>> found_;
};

struct ProductProcesses {
  // Processes of an older installation; nothing fills this list any more, callers still
  // report and end what it holds.
  std::vector<CFoundProcess> old_install;
  std::vector<CFoundProcess> running;
};

// Running main executables of any installation: exe_file_name running from a version
// directory whose parent holds the launcher ini. The launcher itself, which runs from
// the install directory, is not one.
class COrvelProcessFinder {
 public:
  // prefix, when not empty, limits the search to install directories below it.
  bool Find(const ProductInfo& info, ProductProcesses* results, const std::wstring& prefix);
  void OnProcess(const CFoundProcess& process, bool* match, bool* stop);

 private:
  ProductProcesses* results_ = nullptr;
  std::wstring exe_file_name_;
  std::wstring prefix_;
};

namespace ProjUtils {

bool FindProductProcesses(const ProductInfo& info, ProductProcesses* results,
                          const std::wstring& prefix);

}  // namespace ProjUtils
