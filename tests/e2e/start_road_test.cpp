// Whole-program runs of the start road: each program is started as the user starts it,
// then its log file is read.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

// ctest names the programs by their Linux paths; Wine shows / as drive Z:.
std::wstring ProgramPath(const wchar_t* variable) {
  std::wstring path = Utils::GetEnvVar(variable);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path.empty() ? path : L"Z:" + path;
}

struct RunResult {
  DWORD pid = 0;
  int exit_code = -100;
};

RunResult RunProgram(const std::wstring& program, const std::wstring& arguments) {
  std::wstring command_line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  RunResult result;
  if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    ADD_FAILURE() << "cannot start " << Utils::WideToUtf8(program) << ", error=" << GetLastError();
    return result;
  }
  CScopedKernelHandle process(info.hProcess);
  CScopedKernelHandle thread(info.hThread);
  result.pid = info.dwProcessId;
  if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "still running";
    TerminateProcess(process.get(), 1);
    return result;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

// The lines of a log file that one process wrote (other runs may share the file).
std::string LinesOf(const std::wstring& log, DWORD pid) {
  std::string bytes;
  Utils::ReadFileToString(log, &bytes);
  char id[16];
  snprintf(id, sizeof(id), "][%5d][", static_cast<int>(pid));
  std::string mine;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = bytes.substr(start, end - start);
    if (line.find(id) != std::string::npos) mine += line + "\n";
  }
  return mine;
}

TEST(StartRoad, EachProgramLogsWhereExpectedAndLoadsItsTexts) {
  CTestScratchDir dir;
  const std::wstring data_logs = L"Mivo\\User Data\\sdk_storage\\log\\";
  const struct {
    const wchar_t* program;
    std::wstring arguments;
    std::wstring log;
    int exit_code;
    std::vector<const char*> expected;
  } cases[] = {
      // The switch's path is replaced by its size.
      // Without a command the installer would show its window; the MSI mode without its
      // GUID ends at once.
      {L"ORVEL_INSTALLER", L"--lang=jp --disallow_encode_log --log_dir=" + dir.path() + L" --command=msi_install",
       dir.Join(L"Mivo-installer.log"), -1001,
       {"[INFO]", "[install] ------------ Log start -------------",
        "[install] CmdLine:--lang=jp --disallow_encode_log str size:",
        "CApplication::_InitLanguage, use cmdline lauguage 'jp'"}},
      {L"ORVEL_INSTALLER", L"--lang=cn --command=msi_uninstall", Utils::GetLocalAppDataPath(data_logs + L"Mivo-installer.log"), -1001,
       {"[install] CmdLine:--lang=cn", "use cmdline lauguage 'cn'"}},
      // Beside no installation; the uninstall command fails without a box.
      {L"ORVEL_LAUNCHER", L"--command=run_uninstall",
       Utils::GetLocalAppDataPath(data_logs + L"Mivo-launcher.log"), -1,
       {"[launcher] ------------ Log start -------------", "product language is 'auto'",
        "GetUserDefaultUILanguage return"}},
      {L"ORVEL_UNINSTALLER", L"--lang=en --quiet", Utils::GetTempDirPath(data_logs + L"Mivo-uninstaller.log"), 0,
       {"[uninstall] ------------ Log start -------------", "use cmdline lauguage 'en'"}},
      {L"ORVEL_INSTALLER_NOTEXTS", L"--log_dir=" + dir.path(), dir.Join(L"Mivo-installer.log"), -3,
       {"[ERRO]", "read locale json failed, error="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(std::wstring(c.program) + L" " + c.arguments));
    const RunResult run = RunProgram(ProgramPath(c.program), c.arguments);
    EXPECT_EQ(c.exit_code, run.exit_code);
    const std::string lines = LinesOf(c.log, run.pid);
    for (const char* part : c.expected) EXPECT_NE(std::string::npos, lines.find(part)) << part << "\n" << lines;
  }
}

}  // namespace
