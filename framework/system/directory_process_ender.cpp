#include "framework/system/directory_process_ender.h"

#include "framework/log/log.h"

namespace {

// Enough to read the image name, end the process and wait for its end; a process of
// another user or a protected one may refuse more.
constexpr DWORD kEndAccess = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE;

std::wstring ReadImagePath(HANDLE process) {
  wchar_t path[MAX_PATH * 4] = {};
  DWORD length = MAX_PATH * 4;
  if (!QueryFullProcessImageNameW(process, 0, path, &length)) return std::wstring();
  return std::wstring(path, length);
}

}  // namespace

std::vector<CFoundProcess> CDirectoryProcessEnder::End(const std::vector<std::wstring>& directories,
                                                       DWORD wait_ms) {
  CDirectoryProcessFinder finder;
  finder.Begin(directories);
  std::vector<CScopedKernelHandle> held;
  Utils::WalkProcesses(kEndAccess, [&](const PROCESSENTRY32W& entry, CScopedKernelHandle* process) {
    if (!process->valid()) return false;
    // A process whose image cannot be read on the handle held is not judged at all.
    const std::wstring image = ReadImagePath(process->get());
    if (image.empty()) return false;
    bool match = false;
    bool stop = false;
    finder.OnProcess(Utils::MakeFoundProcess(entry, image), &match, &stop);
    if (match) held.push_back(std::move(*process));
    return false;
  });
  std::vector<CFoundProcess> found;
  finder.Collect(&found);
  if (between_walk_and_end_) between_walk_and_end_(&found);

  for (const CScopedKernelHandle& process : held) {
    if (!TerminateProcess(process.get(), 0)) {
      LogWarn(L"CDirectoryProcessEnder::End TerminateProcess %d failed, error=%d",
              static_cast<int>(GetProcessId(process.get())), static_cast<int>(GetLastError()));
    }
  }
  const ULONGLONG deadline = GetTickCount64() + wait_ms;
  for (const CScopedKernelHandle& process : held) {
    const ULONGLONG now = GetTickCount64();
    WaitForSingleObject(process.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0);
  }
  return found;
}

namespace Utils {

std::vector<CFoundProcess> EndProcessesInDirectories(const std::vector<std::wstring>& directories,
                                                     DWORD wait_ms) {
  return CDirectoryProcessEnder().End(directories, wait_ms);
}

}  // namespace Utils
