#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/app/product_info.h"
#include "framework/system/scoped_handle.h"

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

// Called once per process of the system's list, given as a toolhelp record, with the
// process opened (an invalid handle when it cannot be), which it may keep; returns true to
// end the walk.
using ProcessVisitor = std::function<bool(const PROCESSENTRY32W& entry, CScopedKernelHandle* process)>;

// A file that includes psapi.h must #undef EnumProcesses to call this one.
namespace Utils {

// Every process but id 0, each opened once with access. With a name prefix, only
// processes whose executable name starts with it (without case).
void WalkProcesses(DWORD access, const ProcessVisitor& visit,
                   const std::wstring& exe_name_prefix = std::wstring());
// The record of a process list entry; the bare executable name stands for an image path that
// could not be read.
CFoundProcess MakeFoundProcess(const PROCESSENTRY32W& entry, const std::wstring& image_path);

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

// Processes, other than this one, whose image path lies below a directory (compared
// without case, the directory with a trailing backslash: C:\A never matches C:\AB\x.exe).
class CDirectoryProcessFinder {
 public:
  // Appends to out, directory by directory; true when anything matched.
  bool Find(std::vector<CFoundProcess>* out, const std::vector<std::wstring>& directories,
            const std::wstring& exe_name_prefix = std::wstring());
  bool Find(std::vector<CFoundProcess>* out, const std::wstring& directory) {
    return Find(out, std::vector<std::wstring>{directory});
  }
  void OnProcess(const CFoundProcess& process, bool* match, bool* stop);
  // For a walk of the caller's own: Begin, then OnProcess per process, then Collect
  // appends the matches to out, directory by directory.
  void Begin(const std::vector<std::wstring>& directories);
  void Collect(std::vector<CFoundProcess>* out) const;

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
  // prefix, when not empty, limits the search to install directories below it (or it
  // itself), compared with a trailing backslash.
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
