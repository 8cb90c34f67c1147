// Time from a program's start to the stand-in application's first instruction, through
// the launcher and directly, alternating, on an installation laid out in the temporary
// folder. The application stamps its first instruction in its launch log.
//   launcher_start_bench <launcher exe> <stand-in app exe> <rounds>
// Prints "direct_ms launcher_ms" per round for tools/bench-launcher.sh.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/file_utils.h"
#include "framework/known_folders.h"
#include "framework/scoped_handle.h"
#include "framework/string_utils.h"
#include "framework/text_conversion.h"
#include "tests/e2e/installation_layout.h"

namespace {

uint64_t NowMicroseconds() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000ULL) / 10;
}

// The time_us of the log's last line, once there are more than count lines.
uint64_t WaitForStart(const std::wstring& log, size_t count) {
  for (int i = 0; i < 10000; ++i) {
    std::string bytes;
    Utils::ReadFileToString(log, &bytes);
    size_t lines = 0;
    for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    if (lines > count) {
      const size_t last = bytes.rfind("{\"time_us\": ");
      return _strtoui64(bytes.c_str() + last + 12, nullptr, 10);
    }
    Sleep(1);
  }
  return 0;
}

// Microseconds from just before CreateProcessW to the application's first instruction.
double TimeStart(const std::wstring& program, const std::wstring& log, size_t* count) {
  std::wstring command_line = L"\"" + program + L"\" --no-window";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  const uint64_t start = NowMicroseconds();
  if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return -1;
  }
  CScopedKernelHandle process(info.hProcess);
  CScopedKernelHandle thread(info.hThread);
  const uint64_t first = WaitForStart(log, *count);
  WaitForSingleObject(process.get(), 30000);
  ++*count;
  return first ? static_cast<double>(first - start) / 1000.0 : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fwprintf(stderr, L"usage: launcher_start_bench <launcher exe> <app exe> <rounds>\n");
    return 2;
  }
  const std::wstring base = Utils::GetTempDirPathEx(
      L"orvel-launcher-bench-" + Utils::Utf8ToWide(Utils::CreateGuidString()), true);
  const std::wstring log = base + L"launches.log";
  SetEnvironmentVariableW(L"ORVEL_APP_LAUNCH_LOG", log.c_str());
  int result = 0;
  {
    CInstallationLayout layout(base + L"Mivo");
    if (!layout.PutLauncher(argv[1]) || !layout.AddVersionDir(L"app", argv[2]) ||
        !layout.WriteLauncherIni(L"app")) {
      fwprintf(stderr, L"cannot lay out the installation\n");
      return 1;
    }
    const std::wstring launcher = layout.Path(L"Mivo.exe");
    const std::wstring app = layout.Path(L"app\\Mivo.exe");
    size_t count = 0;
    // Warm-up: caches and the launcher's first-run work.
    TimeStart(app, log, &count);
    TimeStart(launcher, log, &count);
    const int rounds = _wtoi(argv[3]);
    for (int i = 0; i < rounds; ++i) {
      const double direct = TimeStart(app, log, &count);
      const double through = TimeStart(launcher, log, &count);
      if (direct < 0 || through < 0) {
        fwprintf(stderr, L"a start was not recorded\n");
        result = 1;
        break;
      }
      printf("%.3f %.3f\n", direct, through);
      fflush(stdout);
    }
  }
  DeleteFileW(log.c_str());
  RemoveDirectoryW(base.c_str());
  return result;
}
