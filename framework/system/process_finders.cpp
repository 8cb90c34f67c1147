/*
 * Lists running processes from one NtQuerySystemInformation call and matches them by image path.
 * WalkProcesses turns each record into a toolhelp-style entry, skips id 0 and names outside the
 * prefix, opens the rest and hands them to a visitor. EnumProcesses builds on it: it reads each
 * image path and offers a CFoundProcess through OfferToCallback. CDirectoryProcessFinder keeps one
 * result list per directory, filled by OnProcess between Begin and Collect. COrvelProcessFinder
 * keeps a process only when its name equals the product's and the parent of its directory holds
 * the launcher ini; both finders skip the calling process.
 */
#include "framework/system/process_finders.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

// psapi.h maps EnumProcesses to K32EnumProcesses, which would rename ours.
#undef EnumProcesses

#include <algorithm>
#include <cwchar>

#include "framework/files/finder_callback.h"
#include "framework/files/path_utils.h"
#include "framework/install/version_dirs.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"

namespace {

// The only failure that leads to another try with a larger block.
const NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// The system's process list in one call. A toolhelp snapshot holds the same list, but under
// Wine every step through it maps its section again: milliseconds for a short list, on the
// way to a start that waits for the walk.
std::vector<BYTE> QueryProcessList() {
  std::vector<BYTE> list(64 * 1024);
  // Processes come and go between two calls: a few tries with a larger block.
  for (int tries = 0; tries < 8; ++tries) {
    ULONG needed = 0;
    const NTSTATUS status =
        NtQuerySystemInformation(SystemProcessInformation, list.data(), static_cast<ULONG>(list.size()), &needed);
    if (NT_SUCCESS(status)) return list;
    if (status != kStatusInfoLengthMismatch) break;
    // Grows to the reported need plus 16 KiB, or to double the old size if that is larger. A need
    // of 100000 with 65536 bytes gives max(116384, 131072) = 131072.
    list.resize(std::max<size_t>(needed + 16 * 1024, list.size() * 2));
  }
  // Reached on any other failure or after eight mismatches in a row; the walk then visits nothing.
  return std::vector<BYTE>();
}

// The list's record as a snapshot gives it.
PROCESSENTRY32W MakeProcessEntry(const SYSTEM_PROCESS_INFORMATION& info) {
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  // Ids arrive as handle-sized values and are narrowed to DWORD.
  entry.th32ProcessID = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info.UniqueProcessId));
  entry.th32ParentProcessID = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info.InheritedFromUniqueProcessId));
  entry.cntThreads = info.NumberOfThreads;
  entry.pcPriClassBase = info.BasePriority;
  if (info.ImageName.Buffer) {
    // Length counts bytes and the name has no terminator. At most MAX_PATH - 1 characters are
    // copied, so the zeroed entry keeps one.
    const size_t length = std::min<size_t>(info.ImageName.Length / sizeof(wchar_t), MAX_PATH - 1);
    wmemcpy(entry.szExeFile, info.ImageName.Buffer, length);
  }
  return entry;
}

std::wstring ReadModulePath(HANDLE process) {
  wchar_t path[MAX_PATH] = {};
  // When the call fails, length is 0 and the result is empty; MakeFoundProcess then falls back to
  // the bare name.
  const DWORD length = K32GetModuleFileNameExW(process, nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

}  // namespace

namespace Utils {

void WalkProcesses(DWORD access, const ProcessVisitor& visit, const std::wstring& exe_name_prefix) {
  const std::vector<BYTE> list = QueryProcessList();
  // Stops once a whole record no longer fits in the buffer, which also covers an empty list.
  for (size_t at = 0; at + sizeof(SYSTEM_PROCESS_INFORMATION) <= list.size();) {
    const auto& info = *reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(list.data() + at);
    const PROCESSENTRY32W entry = MakeProcessEntry(info);
    // The prefix test comes before OpenProcess, so filtered-out processes are never opened.
    if (entry.th32ProcessID != 0 &&
        (exe_name_prefix.empty() || StartsWithNoCase(entry.szExeFile, exe_name_prefix))) {
      CScopedKernelHandle process(OpenProcess(access, FALSE, entry.th32ProcessID));
      // The handle closes when the visitor returns unless the visitor took it.
      if (visit(entry, &process)) break;
    }
    // A zero offset marks the last record.
    if (info.NextEntryOffset == 0) break;
    at += info.NextEntryOffset;
  }
}

CFoundProcess MakeFoundProcess(const PROCESSENTRY32W& entry, const std::wstring& image_path) {
  CFoundProcess process;
  process.pid = entry.th32ProcessID;
  process.parent_pid = entry.th32ParentProcessID;
  // The fallback szExeFile has no directory, so image_dir comes out empty for it.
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
        // A process that cannot be opened gets an empty path and so its bare name.
        const std::wstring image = process->valid() ? ReadModulePath(process->get()) : std::wstring();
        // OfferToCallback decides whether the record is counted, copied and whether the walk
        // stops.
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
  // Resets directories_ and found_, so one finder can be reused for several searches.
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
  // One empty list per directory, index for index with directories_.
  found_.assign(directories.size(), std::vector<CFoundProcess>());
}

void CDirectoryProcessFinder::Collect(std::vector<CFoundProcess>* out) const {
  if (!out) return;
  // Appends without clearing out; a null out drops the results, though the match count still
  // counts.
  for (const std::vector<CFoundProcess>& found : found_) out->insert(out->end(), found.begin(), found.end());
}

void CDirectoryProcessFinder::OnProcess(const CFoundProcess& process, bool* match, bool* /*stop*/) {
  // A record without a directory carries only a bare name, which no directory could be a prefix
  // of.
  if (process.pid == GetCurrentProcessId() || process.image_dir.empty()) return;
  // No break: a process under two directories goes into both lists.
  for (size_t i = 0; i < directories_.size() && i < found_.size(); ++i) {
    // An empty directory would be a prefix of every path.
    if (directories_[i].empty() || !Utils::StartsWithNoCase(process.image_path, directories_[i])) continue;
    *match = true;
    found_[i].push_back(process);
  }
}

bool COrvelProcessFinder::Find(const ProductInfo& info, ProductProcesses* results,
                               const std::wstring& prefix) {
  // These fields stay set after Find returns, and later OnProcess calls use them.
  results_ = results;
  exe_file_name_ = info.exe_file_name;
  // The backslash keeps prefix "ins" from matching an install directory "inst".
  prefix_ = prefix.empty() ? prefix : Utils::EnsureTrailingBackslash(prefix);
  using namespace std::placeholders;
  // No name prefix is given to the walk; OnProcess compares the full name instead.
  return Utils::EnumProcesses(std::bind(&COrvelProcessFinder::OnProcess, this, _1, _2, _3),
                              nullptr) > 0;
}

void COrvelProcessFinder::OnProcess(const CFoundProcess& process, bool* match, bool* /*stop*/) {
  if (process.pid == GetCurrentProcessId()) return;
  // The install directory, one above the version directory that holds the executable.
  const std::wstring parent = Utils::GetDirectoryPart(process.image_dir);
  // Without a directory the ini would be looked for in the current directory.
  if (parent.empty()) return;
  // Cheap string checks come before the ini lookup, which goes to the file system.
  if (!prefix_.empty() && !Utils::StartsWithNoCase(parent, prefix_)) return;
  // The whole name must match, compared without case.
  if (_wcsicmp(process.exe_name.c_str(), exe_file_name_.c_str()) != 0) return;
  if (!ProjUtils::GetLauncherIniPath(parent, nullptr)) return;
  *match = true;
  // match is set even without results_, so Find still reports the match.
  if (results_) results_->running.push_back(process);
}

namespace ProjUtils {

bool FindProductProcesses(const ProductInfo& info, ProductProcesses* results,
                          const std::wstring& prefix) {
  COrvelProcessFinder finder;
  // A fresh finder per call, since Find stores results and prefix in it.
  return finder.Find(info, results, prefix);
}

}  // namespace ProjUtils
