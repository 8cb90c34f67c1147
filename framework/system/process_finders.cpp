#include "framework/system/process_finders.h"

#include <psapi.h>
#include <tlhelp32.h>

// psapi.h maps EnumProcesses to K32EnumProcesses, which would rename ours.
#undef EnumProcesses

#include <cwchar>

#include "framework/files/finder_callback.h"
#include "framework/files/path_utils.h"
#include "framework/install/version_dirs.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"

namespace {

std::wstring ReadModulePath(HANDLE process) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = K32GetModuleFileNameExW(process, nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

}  // namespace

namespace Utils {

void WalkProcesses(DWORD access, const ProcessVisitor& visit, const std::wstring& exe_name_prefix) {
  CScopedKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot.get(), &entry)) return;
  do {
    if (entry.th32ProcessID == 0) continue;
    if (!exe_name_prefix.empty() && !StartsWithNoCase(entry.szExeFile, exe_name_prefix)) continue;
    CScopedKernelHandle process(OpenProcess(access, FALSE, entry.th32ProcessID));
    if (visit(entry, &process)) break;
  } while (Process32NextW(snapshot.get(), &entry));
}

CFoundProcess MakeFoundProcess(const PROCESSENTRY32W& entry, const std::wstring& image_path) {
  CFoundProcess process;
  process.pid = entry.th32ProcessID;
  process.parent_pid = entry.th32ParentProcessID;
  process.image_path = image_path.empty() ? std::wstring(entry.szExeFile) : image_path;
  process.exe_name = GetFileNamePart(process.image_path, true);
  process.image_dir = GetDirectoryPart(process.image_path);
  return process;
}

int EnumProcesses(const ProcessCallback& callback, std::vector<CFoundProcess>* out,
                  const std::wstring& exe_name_prefix) {
  int count = 0;
  WalkProcesses(
      PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
      [&](const PROCESSENTRY32W& entry, CScopedKernelHandle* process) {
        const std::wstring image = process->valid() ? ReadModulePath(process->get()) : std::wstring();
        return OfferToCallback(callback, MakeFoundProcess(entry, image), out, &count);
      },
      exe_name_prefix);
  return count;
}

bool FindProcessesInDirectory(const std::wstring& directory, std::vector<CFoundProcess>* out,
                              const std::wstring& exe_name_prefix) {
  return FindProcessesInDirectories({directory}, out, exe_name_prefix);
}

bool FindProcessesInDirectories(const std::vector<std::wstring>& directories,
                                std::vector<CFoundProcess>* out,
                                const std::wstring& exe_name_prefix) {
  CDirectoryProcessFinder finder;
  return finder.Find(out, directories, exe_name_prefix);
}

}  // namespace Utils

bool CDirectoryProcessFinder::Find(std::vector<CFoundProcess>* out,
                                   const std::vector<std::wstring>& directories,
                                   const std::wstring& exe_name_prefix) {
  Begin(directories);
  using namespace std::placeholders;
  const bool matched =
      Utils::EnumProcesses(std::bind(&CDirectoryProcessFinder::OnProcess, this, _1, _2, _3),
                           nullptr, exe_name_prefix) > 0;
  Collect(out);
  return matched;
}

void CDirectoryProcessFinder::Begin(const std::vector<std::wstring>& directories) {
  directories_.clear();
  // With its separator a folder is no prefix of its neighbours ("User Data2").
  for (const std::wstring& directory : directories) {
    directories_.push_back(directory.empty() ? directory : Utils::EnsureTrailingBackslash(directory));
  }
  found_.assign(directories.size(), std::vector<CFoundProcess>());
}

void CDirectoryProcessFinder::Collect(std::vector<CFoundProcess>* out) const {
  if (!out) return;
  for (const std::vector<CFoundProcess>& found : found_) out->insert(out->end(), found.begin(), found.end());
}

void CDirectoryProcessFinder::OnProcess(const CFoundProcess& process, bool* match, bool* /*stop*/) {
  if (process.pid == GetCurrentProcessId() || process.image_dir.empty()) return;
  for (size_t i = 0; i < directories_.size() && i < found_.size(); ++i) {
    // An empty directory would be a prefix of every path.
    if (directories_[i].empty() || !Utils::StartsWithNoCase(process.image_path, directories_[i])) continue;
    *match = true;
    found_[i].push_back(process);
  }
}

bool COrvelProcessFinder::Find(const ProductInfo& info, ProductProcesses* results,
                               const std::wstring& prefix) {
  results_ = results;
  exe_file_name_ = info.exe_file_name;
  prefix_ = prefix.empty() ? prefix : Utils::EnsureTrailingBackslash(prefix);
  using namespace std::placeholders;
  return Utils::EnumProcesses(std::bind(&COrvelProcessFinder::OnProcess, this, _1, _2, _3),
                              nullptr) > 0;
}

void COrvelProcessFinder::OnProcess(const CFoundProcess& process, bool* match, bool* /*stop*/) {
  if (process.pid == GetCurrentProcessId()) return;
  // The install directory, one above the version directory that holds the executable.
  const std::wstring parent = Utils::GetDirectoryPart(process.image_dir);
  // Without a directory the ini would be looked for in the current directory.
  if (parent.empty()) return;
  if (!prefix_.empty() && !Utils::StartsWithNoCase(parent, prefix_)) return;
  if (_wcsicmp(process.exe_name.c_str(), exe_file_name_.c_str()) != 0) return;
  if (!ProjUtils::GetLauncherIniPath(parent, nullptr)) return;
  *match = true;
  if (results_) results_->running.push_back(process);
}

namespace ProjUtils {

bool FindProductProcesses(const ProductInfo& info, ProductProcesses* results,
                          const std::wstring& prefix) {
  COrvelProcessFinder finder;
  return finder.Find(info, results, prefix);
}

}  // namespace ProjUtils
