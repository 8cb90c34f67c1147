// A child process for the framework's tests. Steps run in order, each with one value:
//   mutex NAME        create and hold the named mutex
//   window visible    a visible top-level window
//   window child      an invisible top-level window with a visible child window
//   open PATH         open the file (read, shared) and keep it open
//   set EVENT         set (creating if needed) the named event
//   sleep MS          sleep
//   wait x            pump messages until killed (the value is ignored)
//   exit CODE         exit with CODE
// Steps may also come from %ORVEL_HELPER_STEPS% (blank-separated, after those of the command
// line), for a starter that hands on no free arguments; arguments that name no step are
// passed over.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

HWND MakeWindow(const wchar_t* title, DWORD style, HWND parent) {
  return CreateWindowExW(0, L"STATIC", title, style, 10, 10, 200, 100, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// The steps of the command line (switches left out), then those of the environment.
std::vector<std::wstring> Steps(int argc, wchar_t** argv) {
  std::vector<std::wstring> steps;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != L'-') steps.emplace_back(argv[i]);
  }
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(L"ORVEL_HELPER_STEPS", buffer, 4096);
  const std::wstring more = length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
  size_t at = 0;
  while (at < more.size()) {
    const size_t end = std::min(more.find(L' ', at), more.size());
    if (end > at) steps.push_back(more.substr(at, end - at));
    at = end + 1;
  }
  return steps;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> steps = Steps(argc, argv);
  for (size_t i = 0; i < steps.size(); i += 2) {
    const wchar_t* step = steps[i].c_str();
    const wchar_t* value = i + 1 < steps.size() ? steps[i + 1].c_str() : L"";
    if (!std::wcscmp(step, L"mutex")) {
      if (!CreateMutexW(nullptr, TRUE, value)) return 90;
    } else if (!std::wcscmp(step, L"window")) {
      if (!std::wcscmp(value, L"visible")) {
        if (!MakeWindow(L"helper visible", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr)) return 91;
      } else {
        HWND top = MakeWindow(L"helper hidden", WS_OVERLAPPEDWINDOW, nullptr);
        if (!top || !MakeWindow(L"helper child", WS_CHILD | WS_VISIBLE, top)) return 92;
      }
    } else if (!std::wcscmp(step, L"open")) {
      if (CreateFileW(value, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE)
        return 94;
    } else if (!std::wcscmp(step, L"set")) {
      HANDLE event = CreateEventW(nullptr, FALSE, FALSE, value);
      if (!event || !SetEvent(event)) return 93;
    } else if (!std::wcscmp(step, L"sleep")) {
      Sleep(static_cast<DWORD>(_wtoi(value)));
    } else if (!std::wcscmp(step, L"exit")) {
      return _wtoi(value);
    } else if (!std::wcscmp(step, L"wait")) {
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      return 0;
    }
  }
  return 0;
}
