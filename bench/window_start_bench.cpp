// Time from process start to the first painted window: the install window (through
// the window host) against a bare Win32 window that paints one label, in one run.
//   window_start_bench.exe <OrvelWindowHost.exe> [rounds]
// The bare program is this one, started with --bare <event name>.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Set only in --bare mode and read by BareProc when it paints.
const wchar_t* g_event_name = nullptr;

// Each WM_PAINT draws the label and then sets the named event. The event is manual-reset, so a
// second paint changes nothing. If the event cannot be opened, no signal is sent.
LRESULT CALLBACK BareProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    DrawTextW(dc, L"Install Now", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(hwnd, &ps);
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, g_event_name)) {
      SetEvent(event);
      CloseHandle(event);
    }
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The window class and a 718 x 478 window at (100, 100) are created with WS_VISIBLE, so the first
// paint comes without a ShowWindow call. The loop ends on the WM_QUIT posted at WM_DESTROY; the
// return is 1 only when window creation fails.
int RunBare() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = BareProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"BareBenchWindow";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(L"BareBenchWindow", L"Bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 718, 478,
                            nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

// Milliseconds from CreateProcess to the event; negative when it did not come in 60 s.
double TimeToPaint(const std::wstring& command_line, const std::wstring& event_name) {
  // The event is created before the child starts, so the child can open it by name as soon as it
  // paints.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  std::wstring line = command_line;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  // The clock starts before CreateProcessW, so process creation counts in the result.
  QueryPerformanceCounter(&start);
  // CreateProcessW needs a writable command-line buffer, hence the copy in line.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"CreateProcessW failed, error=%lu\n", GetLastError());
    CloseHandle(event);
    return -1;
  }
  const DWORD waited = WaitForSingleObject(event, 60000);
  QueryPerformanceCounter(&end);
  // The child is killed whether or not it painted. The wait of up to 10 s lets it exit before the
  // next start.
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(event);
  if (waited != WAIT_OBJECT_0) return -1;
  return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// For an even count this takes the upper middle: four values give index 2. An empty list gives -1.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The child form is checked first, so this same executable also serves as the bare program.
  if (argc >= 3 && std::wstring(argv[1]) == L"--bare") {
    g_event_name = argv[2];
    return RunBare();
  }
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: window_start_bench.exe OrvelWindowHost.exe [rounds]\n");
    return 2;
  }
  // A count that is missing or not a number falls back: _wtoi gives 0, which max raises to 1; with
  // no count given, 5 rounds run.
  const int rounds = argc >= 3 ? std::max(1, _wtoi(argv[2])) : 5;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<double> bare, window;
  for (int i = 0; i < rounds; ++i) {
    // Names include the round index, so each round waits on its own event.
    const std::wstring bare_event = L"OrvelBenchBare" + std::to_wstring(i);
    const std::wstring window_event = L"OrvelBenchWindow" + std::to_wstring(i);
    // Each round runs the bare window first and then the install window, which gets its event name
    // through --paint_event.
    bare.push_back(TimeToPaint(L"\"" + std::wstring(self) + L"\" --bare " + bare_event, bare_event));
    window.push_back(TimeToPaint(L"\"" + std::wstring(argv[1]) + L"\" --lang=en --ignore_signature=1 --paint_event=" +
                                     window_event,
                                 window_event));
    if (bare.back() < 0 || window.back() < 0) {
      std::fwprintf(stderr, L"round %d: no paint within 60 s\n", i + 1);
      return 1;
    }
  }
  std::wprintf(L"rounds            %d\n", rounds);
  // min_element needs at least one value; rounds is at least 1 and every value has been checked to
  // be non-negative.
  std::wprintf(L"bare window       median %.1f ms, best %.1f ms\n", Median(bare), *std::min_element(bare.begin(), bare.end()));
  std::wprintf(L"install window    median %.1f ms, best %.1f ms\n", Median(window),
               *std::min_element(window.begin(), window.end()));
  // A ratio of the two medians; 1.50x means the install window took half as long again.
  std::wprintf(L"ratio             %.2fx the bare window (medians)\n", Median(window) / Median(bare));
  return 0;
}
