/*
 * Tests the known-folder helpers by pointing environment variables and the current directory at
 * the Windows directory, whose path the test reads itself. It checks the shell lookups for
 * existence and for how sub is joined on.
 */
#include "framework/files/known_folders.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include "framework/files/path_utils.h"
#include "framework/text/string_utils.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value)
      : name_(name), had_(GetEnvironmentVariableW(name, nullptr, 0) > 0), old_(Utils::GetEnvVar(name)) {
    SetEnvironmentVariableW(name, value);
  }
  // A null value deletes the variable.
  ~ScopedEnv() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_;
  std::wstring old_;
};

TEST(KnownFolders, TempFallsBackToTmpWhenTempIsNoDirectory) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  {
    // TEMP names no directory, so the lookup must fall through to TMP.
    ScopedEnv temp(L"TEMP", L"C:\\no\\such\\folder");
    ScopedEnv tmp(L"TMP", windows);
    EXPECT_EQ(std::wstring(windows) + L"\\x", Utils::GetTempDirPath(L"x"));
  }
  {
    ScopedEnv temp(L"TEMP", windows);
    // TMP must not be read here, because TEMP names an existing directory.
    ScopedEnv tmp(L"TMP", L"C:\\elsewhere");
    // An empty sub still gets the separator, so the result ends in a backslash.
    EXPECT_EQ(std::wstring(windows) + L"\\", Utils::GetTempDirPath(L""));
  }
}

TEST(KnownFolders, EnvVarLongerThanTheFirstBuffer) {
  // 5000 characters overflow the 2048-character first buffer and force the second call.
  const std::wstring value(5000, L'v');
  ScopedEnv env(L"ORVEL_LONG_VALUE", value.c_str());
  EXPECT_EQ(value, Utils::GetEnvVar(L"ORVEL_LONG_VALUE"));
  EXPECT_EQ(L"", Utils::GetEnvVar(L"ORVEL_NOT_SET_AT_ALL"));
}

TEST(KnownFolders, ExFormsCreateAndEndInBackslash) {
  const std::wstring sub = L"orvel-kf-" + Utils::GetCurrentProcessIdString() + L"\\a\\b";
  const std::wstring made = Utils::GetLocalAppDataPathEx(sub, true);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(L'\\', made.back());
  EXPECT_TRUE(PathIsDirectoryW(made.c_str()));
  // The Ex form is the plain form with one trailing backslash added.
  EXPECT_EQ(made, Utils::GetLocalAppDataPath(sub) + L"\\");

  // A folder below a file can never be made.
  ScopedEnv appdata(L"APPDATA", Utils::GetModulePath().c_str());
  // APPDATA now names the test executable, a file, so the Ex form yields empty. ScopedEnv puts the
  // old value back when the test ends.
  EXPECT_EQ(L"", Utils::GetAppDataPathEx(L"x", true));
}

TEST(KnownFolders, ShellFolders) {
  const std::wstring system32 = Utils::GetSystem32Path(L"kernel32.dll");
  EXPECT_TRUE(PathFileExistsW(system32.c_str())) << system32;
  EXPECT_NE(std::wstring::npos, system32.find(L"\\System32\\kernel32.dll"));
  EXPECT_TRUE(PathIsDirectoryW(Utils::GetProgramFilesPath(L"").c_str()));
  EXPECT_EQ(L'\\', Utils::GetDesktopPath(L"").back());
  // With an empty sub the result ends in a backslash, so appending a name equals joining it.
  EXPECT_EQ(Utils::GetProgramsPath(L"") + L"Mivo", Utils::GetProgramsPath(L"Mivo"));
  EXPECT_EQ(Utils::GetCommonProgramsPath(L"") + L"a.lnk", Utils::GetCommonProgramsPath(L"a.lnk"));
  EXPECT_EQ(Utils::GetCommonDesktopPath(L"") + L"a.lnk", Utils::GetCommonDesktopPath(L"a.lnk"));
}

TEST(KnownFolders, CurrentDir) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  wchar_t old[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, old);
  SetCurrentDirectoryW(windows);
  EXPECT_EQ(std::wstring(windows) + L"\\", Utils::GetCurrentDir(L""));
  // The old directory is put back so that later tests start where they expect.
  SetCurrentDirectoryW(old);
}

}  // namespace
