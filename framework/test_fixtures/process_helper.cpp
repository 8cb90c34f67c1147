// A child process for the framework's tests. Steps run in order, each with one value:
//   mutex NAME        create and hold the named mutex
//   window visible    a visible top-level window
//   window child      an invisible top-level window with a visible child window
//   open PATH         open the file (read, shared) and keep it open
//   set EVENT         set (creating if needed) the named event
//   sleep MS          sleep
//   wait x            pump messages until killed (the value is ignored)
//   exit CODE         exit with CODE
#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {

HWND MakeWindow(const wchar_t* title, DWORD style, HWND parent) {
  return CreateWindowExW(0, L"STATIC", title, style, 10, 10, 200, 100, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; i += 2) {
    const wchar_t* step = argv[i];
    const wchar_t* value = i + 1 < argc ? argv[i + 1] : L"";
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
