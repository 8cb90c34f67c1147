// Posts one window message to the first top-level window of a class, as the system or
// another program would, for the window tests:
//   post_window_message CLASS MESSAGE WPARAM LPARAM   (numbers decimal or 0x hexadecimal)
// Exit code 0 when posted, 2 when no such window exists, 3 when posting failed.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fwprintf(stderr, L"usage: post_window_message CLASS MESSAGE WPARAM LPARAM\n");
    return 1;
  }
  HWND window = FindWindowW(argv[1], nullptr);
  if (!window) return 2;
  const UINT message = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0));
  const WPARAM wparam = static_cast<WPARAM>(std::wcstoull(argv[3], nullptr, 0));
  const LPARAM lparam = static_cast<LPARAM>(std::wcstoll(argv[4], nullptr, 0));
  if (!PostMessageW(window, message, wparam, lparam)) {
    std::fwprintf(stderr, L"PostMessageW failed, error=%lu\n", GetLastError());
    return 3;
  }
  return 0;
}
