// Time from a program's start to its first instruction: the stand-in application started
// through the launcher and directly, and a bare program that does nothing else, alternating,
// on an installation laid out in the temporary folder. Each of them stamps its first
// instruction in the launch log.
//   launcher_start_bench <launcher exe> <stand-in app exe> <bare exe> <rounds>
// Prints "direct_ms launcher_ms bare_ms" per round for tools/bench-launcher.sh; a start that
// is not recorded, or a program that does not end with 0, fails the run.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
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

// Milliseconds from just before CreateProcessW to the program's first instruction; -1 when
// it was not recorded or the program did not end with 0.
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
  DWORD code = 1;
  const bool ended = WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.get(), &code) && code == 0;
  if (!ended) {
    fwprintf(stderr, L"%s did not end with 0 (exit code %lu)\n", program.c_str(), code);
    TerminateProcess(process.get(), 1);
  }
  if (!first) return -1;
  ++*count;
  return ended ? static_cast<double>(first - start) / 1000.0 : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    fwprintf(stderr, L"usage: launcher_start_bench <launcher exe> <app exe> <bare exe> <rounds>\n");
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
    const std::wstring bare = base + L"bare_start.exe";
    if (!CopyFileW(argv[3], bare.c_str(), FALSE)) {
      fwprintf(stderr, L"cannot copy %s\n", argv[3]);
      return 1;
    }
    size_t count = 0;
    // Warm-up: caches and the launcher's first-run work.
    TimeStart(app, log, &count);
    TimeStart(launcher, log, &count);
    TimeStart(bare, log, &count);
    const int rounds = _wtoi(argv[4]);
    for (int i = 0; i < rounds; ++i) {
      const double direct = TimeStart(app, log, &count);
      const double through = TimeStart(launcher, log, &count);
      const double floor = TimeStart(bare, log, &count);
      if (direct < 0 || through < 0 || floor < 0) {
        fwprintf(stderr, L"round %d failed: a start was not recorded or did not end with 0\n", i + 1);
        result = 1;
        break;
      }
      printf("%.3f %.3f %.3f\n", direct, through, floor);
      fflush(stdout);
    }
    DeleteFileW(bare.c_str());
  }
  DeleteFileW(log.c_str());
  RemoveDirectoryW(base.c_str());
  return result;
}
