// The stand-in of the Mivo application that the test packages carry and the launcher
// starts: a small window that shows its version. Every start is appended as one JSON line
// to the launch log, so that tests and benchmarks can see who started it, with which
// command line and when its first instruction ran:
//   {"time_us": <microseconds since 1970, read first thing>, "pid": N, "version": "...",
//    "exe": "...", "command_line": "...", "administrator": true|false}
// ("administrator": the Administrators group is enabled in its token, so it runs elevated).
// The log is %ORVEL_APP_LAUNCH_LOG% when set, else %LOCALAPPDATA%\MivoStandIn\launches.log.
// Switches:
//   --type=unregistry-web-browser  record and end (what the uninstaller asks): at once, or
//                                  after %ORVEL_APP_UNREGISTER_MS% ms when set
//   --no-window                    record and end at once
//   --exit-after-ms=N              close the window after N ms (also %ORVEL_APP_EXIT_AFTER_MS%)
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cwchar>
#include <string>

#ifndef ORVEL_APP_VERSION
#define ORVEL_APP_VERSION "0.0.0"
#endif

namespace {

constexpr wchar_t kWindowClass[] = L"MivoStandInAppWindow";
const std::wstring kVersion = L"" ORVEL_APP_VERSION;

uint64_t NowMicroseconds() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000ULL) / 10;
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

std::string JsonString(const std::wstring& text) {
  std::string out = "\"";
  for (unsigned char c : Utf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool RunsAsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &admins))
    return false;
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  FreeSid(admins);
  return member != FALSE;
}

std::wstring LaunchLogPath() {
  std::wstring path = Environment(L"ORVEL_APP_LAUNCH_LOG");
  if (!path.empty()) return path;
  wchar_t* local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) return path;
  std::wstring dir = std::wstring(local) + L"\\MivoStandIn";
  CoTaskMemFree(local);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\launches.log";
}

void RecordStart(uint64_t time_us) {
  wchar_t exe[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH * 2);
  const std::string line = "{\"time_us\": " + std::to_string(time_us) +
                           ", \"pid\": " + std::to_string(GetCurrentProcessId()) +
                           ", \"version\": " + JsonString(kVersion) + ", \"exe\": " +
                           JsonString(exe) + ", \"command_line\": " +
                           JsonString(GetCommandLineW()) + ", \"administrator\": " +
                           (RunsAsAdministrator() ? "true" : "false") + "}\r\n";
  const std::wstring path = LaunchLogPath();
  // Appends are whole lines even when several starts race: FILE_APPEND_DATA writes at the end.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

bool HasSwitch(const std::wstring& command_line, const wchar_t* name) {
  return command_line.find(name) != std::wstring::npos;
}

int SwitchNumber(const std::wstring& command_line, const wchar_t* prefix) {
  const size_t at = command_line.find(prefix);
  if (at == std::wstring::npos) return -1;
  return _wtoi(command_line.c_str() + at + std::wcslen(prefix));
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      const std::wstring text = L"Mivo " + kVersion;
      DrawTextW(dc, text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const uint64_t started = NowMicroseconds();
  RecordStart(started);
  const std::wstring command_line = GetCommandLineW();
  if (HasSwitch(command_line, L"--type=unregistry-web-browser")) {
    const std::wstring unregister_ms = Environment(L"ORVEL_APP_UNREGISTER_MS");
    if (!unregister_ms.empty()) Sleep(static_cast<DWORD>(_wtoi(unregister_ms.c_str())));
    return 0;
  }
  if (HasSwitch(command_line, L"--no-window")) return 0;
  int exit_after = SwitchNumber(command_line, L"--exit-after-ms=");
  if (exit_after < 0) {
    const std::wstring value = Environment(L"ORVEL_APP_EXIT_AFTER_MS");
    if (!value.empty()) exit_after = _wtoi(value.c_str());
  }

  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassW(&window_class);
  const std::wstring title = L"Mivo " + kVersion;
  HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 360, 200, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  if (exit_after >= 0) SetTimer(window, 1, static_cast<UINT>(exit_after), nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
