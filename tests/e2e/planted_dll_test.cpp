// A DLL planted beside a program of the suite (a downloads folder holding the installer)
// must never load in it: Windows resolves a program's static imports from the program's
// own folder first, before any of its code runs. Each program is copied into a folder that
// holds a planted DLL (tests/e2e/planted_dll) under the name of each DLL the programs
// delay-load; a planted DLL that loads leaves "<name>.loaded" beside itself. Wine prefers
// its built-in DLLs: the names are set native-first for the program run (Wine's
// per-program DllOverrides, which a child reads at its start, unlike a WINEDLLOVERRIDES
// set here), so that Wine searches for them as Windows does.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "framework/files/find_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/registry/registry_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/installation_layout.h"

namespace {

const DWORD kRunTimeoutMs = 60000;

// The DLLs the programs delay-load (the build's list), lower case, without ".dll".
std::vector<std::wstring> DelayLoadedNames() {
  std::vector<std::wstring> names;
  Utils::Split(&names, Utils::ToLower(Utils::GetEnvVar(L"ORVEL_DELAY_LOADED_DLLS")), L',', true);
  return names;
}

// While it lives, Wine loads these names for programs of this file name from the search
// path, the program's folder first. The file names are the test's own.
class CNativeFirst {
 public:
  CNativeFirst(const std::wstring& exe_name, const std::set<std::wstring>& names)
      : key_(L"Software\\Wine\\AppDefaults\\" + exe_name) {
    for (const std::wstring& name : names) {
      EXPECT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, key_ + L"\\DllOverrides", name,
                                           L"native,builtin"));
    }
  }
  ~CNativeFirst() { Utils::DeleteRegistryKey(HKEY_CURRENT_USER, key_); }
  CNativeFirst(const CNativeFirst&) = delete;
  CNativeFirst& operator=(const CNativeFirst&) = delete;

 private:
  std::wstring key_;
};

// A folder of the scratch directory holding a planted DLL of each name.
class CPlantedFolder {
 public:
  CPlantedFolder(const CTestScratchDir& scratch, const std::wstring& name,
                 const std::set<std::wstring>& planted)
      : dir_(Utils::EnsureTrailingBackslash(scratch.Join(name))) {
    CreateDirectoryW(dir_.c_str(), nullptr);
    for (const std::wstring& dll : planted) {
      EXPECT_TRUE(CopyFileW(TestPathFromEnv(L"ORVEL_PLANTED_DLL").c_str(),
                            Path(dll + L".dll").c_str(), FALSE))
          << Utils::WideToUtf8(dll);
    }
  }

  const std::wstring& dir() const { return dir_; }
  std::wstring Path(const std::wstring& name) const { return dir_ + name; }

  // Copies a program in, runs it from here with the planted names native-first, and
  // gives its exit code (-1000 when it did not start or end).
  int Run(const std::wstring& program, const std::wstring& name, const std::wstring& arguments,
          const std::set<std::wstring>& native_first) {
    if (!CopyFileW(program.c_str(), Path(name).c_str(), FALSE)) return -1000;
    CNativeFirst overrides(name, native_first);
    e2e::CProgram run;
    int code = -1000;
    if (!run.Start(Path(name), arguments, dir_) || !run.Wait(kRunTimeoutMs, &code)) return -1000;
    return code;
  }

  // The names whose planted DLL has loaded.
  std::set<std::wstring> Loaded() const {
    std::set<std::wstring> names;
    Utils::ForEachFile(Path(L"*.dll.loaded"), [&](const WIN32_FIND_DATAW& found) {
      const std::wstring file = Utils::ToLower(found.cFileName);
      names.insert(file.substr(0, file.size() - std::wstring(L".dll.loaded").size()));
      return true;
    });
    return names;
  }

 private:
  std::wstring dir_;
};

std::string Describe(const std::set<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names)
    text += (text.empty() ? "" : ", ") + Utils::WideToUtf8(name);
  return text.empty() ? "none" : text;
}

class PlantedDll : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::wstring> names = DelayLoadedNames();
    ASSERT_FALSE(names.empty()) << "ORVEL_DELAY_LOADED_DLLS is not set";
    all_.insert(names.begin(), names.end());
  }

  CTestScratchDir scratch_;
  std::set<std::wstring> all_;
};

// The fixture works: a program that imports every name the ordinary way loads every
// planted DLL. Today's programs did the same before their imports were delay-loaded.
TEST_F(PlantedDll, AProgramImportingThemStaticallyLoadsThem) {
  CPlantedFolder folder(scratch_, L"Downloads", all_);
  EXPECT_EQ(
      0, folder.Run(TestPathFromEnv(L"ORVEL_STATIC_IMPORTER"), L"planted-importer.exe", L"", all_));
  EXPECT_EQ(all_, folder.Loaded()) << "loaded: " << Describe(folder.Loaded());
}

TEST_F(PlantedDll, ProgramsOfTheSuiteNeverLoadThem) {
  // Wine's own DLLs load some of the names from the program's folder whatever the program
  // asks for: its user32 imports version.dll, and its winhttp delay-loads crypt32.dll
  // (and with it crypt32's import bcrypt.dll) without the program's DLL directories. On
  // Windows user32 is a known DLL and system DLLs load their delay imports from System32;
  // under Wine those names are not planted for the programs that reach such a DLL (the
  // static import check covers them).
  const std::wstring launcher_dir = scratch_.Join(L"Launcher");
  // The runner's program for run_install, unsigned like the launcher.
  ASSERT_TRUE(CreateDirectoryW(launcher_dir.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(TestPathFromEnv(L"ORVEL_LAUNCHER").c_str(),
                        Utils::JoinPath(launcher_dir, L"update.exe").c_str(), FALSE));
  const struct {
    const char* name;
    const wchar_t* program_variable;
    std::wstring folder;
    const wchar_t* file_name;
    std::wstring arguments;
    bool machine_wide_record;
    std::set<std::wstring> loaded_by_wine;
    int expected;
  } cases[] = {
      // The MSI mode without its GUID ends at once, after the monitoring start (winhttp).
      {"installer", L"ORVEL_INSTALLER", L"Installer", L"planted-OrvelInstaller.exe",
       L"--lang=en --command=msi_install", false, {L"version", L"crypt32", L"bcrypt"}, -1001},
      // The runner checks the signatures of itself and of its target, neither signed here.
      {"launcher", L"ORVEL_LAUNCHER", L"Launcher", L"planted-launcher.exe",
       L"--command=run_update --run-type=run_install --run-exe=\"" +
           Utils::JoinPath(launcher_dir, L"update.exe") + L"\"",
       true, {L"version"}, -13},
      // A temporary copy, quiet, beside no installation: the removal finds nothing to do.
      {"uninstaller", L"ORVEL_UNINSTALLER", L"Uninstaller", L"unst-planted-copied.exe",
       L"--lang=en --quiet", false, {L"version"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::wstring> planted = all_;
    for (const std::wstring& name : c.loaded_by_wine) planted.erase(name);
    ASSERT_FALSE(planted.empty());
    CPlantedFolder folder(scratch_, c.folder, planted);
    CInstallationLayout record(folder.dir());
    if (c.machine_wide_record) {
      ASSERT_TRUE(record.WriteRegistryRecords(2));
    }
    EXPECT_EQ(c.expected,
              folder.Run(TestPathFromEnv(c.program_variable), c.file_name, c.arguments, planted));
    EXPECT_TRUE(folder.Loaded().empty()) << "loaded: " << Describe(folder.Loaded());
  }
}

}  // namespace
