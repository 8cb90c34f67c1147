#include "framework/install/version_dirs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

using ProjUtils::CompareVersionDirNames;

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(VersionDirs, CompareNames) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  } cases[] = {
      {L"1.10.0", L"1.9.0", 1},      {L"2.0", L"2.0.0.0", 0},      {L"2.0", L"2.0-rc1", 1},
      {L"2.0-a", L"2.0-b", 1},       {L"2.0-A", L"2.0-a", 0},      {L"1.33.7-beta", L"1.33.8", -1},
      {L"app", L"0", 0},             {L"1.0-x-y", L"1.0-x", -1},
      // Parts of 32768 and more still order numerically.
      {L"40000.0", L"1.0", 1},       {L"1.40000", L"1.2", 1},      {L"1.0.0.65535", L"1.0.0.1", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, Sign(CompareVersionDirNames(c.a, c.b))) << c.a << L" vs " << c.b;
    EXPECT_EQ(-c.expected, Sign(CompareVersionDirNames(c.b, c.a))) << c.b << L" vs " << c.a;
  }
}

TEST(VersionDirs, CompareNamesIsTransitiveAcrossTheSignBit) {
  // With signed word differences these three would order in a circle.
  const std::wstring names[] = {L"1.0", L"32768.0", L"65535.0"};
  EXPECT_GT(CompareVersionDirNames(names[1], names[0]), 0);
  EXPECT_GT(CompareVersionDirNames(names[2], names[1]), 0);
  EXPECT_GT(CompareVersionDirNames(names[2], names[0]), 0);
}

class VersionDirsTree : public ::testing::Test {
 protected:
  VersionDirsTree() {
    info_.exe_file_name = L"Mivo.exe";
    info_.version_dir_name = L"app";
  }

  std::wstring Write(const std::wstring& relative, const std::string& bytes) {
    const std::wstring path = scratch_.Join(relative);
    Utils::MakePathEx(Utils::GetDirectoryPart(path), L"", true);
    EXPECT_GE(Utils::WriteStringToFile(path, bytes, false), 0) << path;
    return path;
  }
  void MakeDir(const std::wstring& relative) { Utils::MakePathEx(scratch_.path(), relative, true); }

  struct Found {
    bool ok = false;
    std::wstring name;
    std::wstring exe;
    bool from_manifest = false;
  };
  Found FindMain() {
    Found found;
    found.ok = ProjUtils::FindMainExe(info_, scratch_.path(), &found.name, &found.exe,
                                      &found.from_manifest);
    return found;
  }

  CTestScratchDir scratch_;
  ProductInfo info_;
};

TEST_F(VersionDirsTree, IniNamingABrokenDirFallsBackToTheHighestVersion) {
  Write(L"Mivo.ini", "1.2.0");
  MakeDir(L"1.2.0");
  Write(L"1.1.0\\Mivo.exe", "x");
  Write(L"1.10.0\\Mivo.exe", "x");
  Write(L"0.9\\readme.txt", "x");
  const Found found = FindMain();
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(L"1.10.0", found.name);
  EXPECT_EQ(scratch_.Join(L"1.10.0\\Mivo.exe"), found.exe);
  EXPECT_FALSE(found.from_manifest);
}

TEST_F(VersionDirsTree, IniThenAppDirThenNothing) {
  EXPECT_FALSE(FindMain().ok);

  Write(L"app\\Mivo.exe", "x");
  Write(L"9.0\\Mivo.exe", "x");
  EXPECT_EQ(L"app", FindMain().name);

  // The line end is part of the name, so this ini names no directory.
  Write(L"Mivo.ini", "1.0\r\n");
  Write(L"1.0\\Mivo.exe", "x");
  EXPECT_EQ(L"app", FindMain().name);

  Write(L"Mivo.ini", "1.0");
  const Found found = FindMain();
  EXPECT_EQ(L"1.0", found.name);
  EXPECT_EQ(scratch_.Join(L"1.0\\Mivo.exe"), found.exe);
}

// The ini is a file anyone who can write the install directory can change: a name that
// leads out of it is passed over, whatever it finds there.
TEST_F(VersionDirsTree, IniLeadingOutOfTheInstallDirIsPassedOver) {
  CTestScratchDir outside;
  Utils::WriteStringToFile(outside.Join(L"Mivo.exe"), "x", false);
  Write(L"app\\Mivo.exe", "x");
  const std::wstring up = L"..\\" + Utils::GetFileNamePart(outside.path(), true);
  for (const std::wstring& ini : {up, outside.path(), std::wstring(L"."), std::wstring(L"app\\..\\..\\x")}) {
    Write(L"Mivo.ini", Utils::WideToUtf8(ini));
    const Found found = FindMain();
    ASSERT_TRUE(found.ok) << Utils::WideToUtf8(ini);
    EXPECT_EQ(L"app", found.name);
    EXPECT_EQ(scratch_.Join(L"app\\Mivo.exe"), found.exe);
  }
  // Nor does a manifest take the executable from elsewhere.
  std::string json_up = Utils::WideToUtf8(L"..\\" + up + L"\\Mivo.exe");
  for (size_t at = 0; (at = json_up.find('\\', at)) != std::string::npos; at += 2) json_up.insert(at, 1, '\\');
  Write(L"app\\manifest.json", "{\"launchName\":\"" + json_up + "\"}");
  const Found found = FindMain();
  EXPECT_EQ(scratch_.Join(L"app\\Mivo.exe"), found.exe);
  EXPECT_FALSE(found.from_manifest);
}

// What an installer's delete left of a tree it had moved off the version name is never
// started, whatever it holds, even named by the ini or the only folder with a program.
TEST_F(VersionDirsTree, TheDiscardedTreeIsNeverTheVersion) {
  Write(L"app.discarded\\Mivo.exe", "x");
  EXPECT_FALSE(FindMain().ok);
  Write(L"Mivo.ini", "app.discarded");
  EXPECT_FALSE(FindMain().ok);
  Write(L"1.0\\Mivo.exe", "x");
  EXPECT_EQ(L"1.0", FindMain().name);
}

TEST(VersionDirs, SetAsideNames) {
  ProductInfo info;
  info.version_dir_name = L"app";
  const struct {
    const wchar_t* name;
    bool set_aside;
  } cases[] = {
      {L"app.todelete", true},        {L"APP.ToDelete", true},          {L"1.0.0.todelete", true},
      {L"app.todelete-1700000000", true}, {L"0.9.TODELETE-1700000000", true}, {L"app.todelete--5", true},
      {L"app.discarded", true},       {L"App.Discarded", true},
      {L"app", false},                {L"1.0.0", false},                {L"1.0.0.discarded", false},
      {L".todelete", false},          {L"app.todelete-", false},        {L"app.todelete-x1", false},
      {L"app.todelete.old", false},   {L"notes", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.set_aside, ProjUtils::IsSetAsideDirName(info, c.name)) << c.name;
  }
  EXPECT_EQ(L"app.todelete", ProjUtils::BackupVersionDirName(L"app"));
}

// While an update is unfinished (its tree marked torn, or the backup there and the version
// directory missing or without its program), only the backup is started, where it is, or
// nothing; a tree set aside or marked torn is never the version otherwise.
TEST_F(VersionDirsTree, AnUnfinishedUpdateStartsOnlyTheBackup) {
  const struct {
    const char* name;
    std::vector<const wchar_t*> files;  // made with "x" in them
    bool unfinished;
    const wchar_t* found;  // empty: nothing
  } cases[] = {
      {"torn with its new program", {L"app\\Mivo.exe", L"app\\.unpacking", L"app.todelete\\Mivo.exe"}, true,
       L"app.todelete"},
      {"torn before its program", {L"app\\icon.ico", L"app\\.unpacking", L"app.todelete\\Mivo.exe"}, true,
       L"app.todelete"},
      {"moved aside, nothing unpacked", {L"app.todelete\\Mivo.exe", L"1.0\\Mivo.exe"}, true, L"app.todelete"},
      {"no program and no marker", {L"app\\icon.ico", L"app.todelete\\Mivo.exe"}, true, L"app.todelete"},
      {"the ini names another", {L"Mivo.ini", L"app\\.unpacking", L"app.todelete\\Mivo.exe", L"x\\Mivo.exe"}, true,
       L"app.todelete"},
      {"a torn backup", {L"app\\.unpacking", L"app.todelete\\Mivo.exe", L"app.todelete\\.unpacking"}, true, L""},
      {"torn, no backup", {L"app\\Mivo.exe", L"app\\.unpacking", L"1.0\\Mivo.exe"}, true, L""},
      {"whole with a backup kept", {L"app\\Mivo.exe", L"app.todelete\\Mivo.exe"}, false, L"app"},
      {"only set-aside trees", {L"app.todelete-1700000000\\Mivo.exe", L"1.0.todelete\\Mivo.exe"}, false, L""},
      {"a marked tree in the listing", {L"2.0\\Mivo.exe", L"2.0\\.unpacking", L"1.0\\Mivo.exe"}, false, L"1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::DeleteDirectory(scratch_.path(), false);
    for (const wchar_t* file : c.files) Write(file, _wcsicmp(file, L"Mivo.ini") == 0 ? "x" : "");
    EXPECT_EQ(c.unfinished, ProjUtils::IsUpdateUnfinished(info_, scratch_.path()));
    const Found found = FindMain();
    EXPECT_EQ(*c.found != 0, found.ok);
    EXPECT_EQ(c.found, found.name);
    if (*c.found) {
      EXPECT_EQ(Utils::JoinPath(scratch_.Join(c.found), L"Mivo.exe"), found.exe);
    }
  }
}

TEST_F(VersionDirsTree, EqualNamesKeepTheFirstNameWithTheLastPath) {
  Write(L"2.0\\Mivo.exe", "x");
  Write(L"2.0.0.0\\Mivo.exe", "x");
  std::vector<std::wstring> order;
  Utils::ForEachFile(scratch_.Join(L"*"), [&](const WIN32_FIND_DATAW& data) {
    order.push_back(data.cFileName);
    return true;
  });
  ASSERT_EQ(2u, order.size());
  const Found found = FindMain();
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(order[0], found.name);
  EXPECT_EQ(scratch_.Join(order[1] + L"\\Mivo.exe"), found.exe);
}

TEST_F(VersionDirsTree, MainExeOfAVersionDir) {
  const std::wstring dir = scratch_.Join(L"1.0");
  std::wstring exe;
  bool from_manifest = true;

  // The manifest's file wins even when exe_file_name exists beside it.
  Write(L"1.0\\Mivo.exe", "x");
  Write(L"1.0\\bin\\Real.exe", "x");
  Write(L"1.0\\manifest.json", "{\"launchName\":\"bin\\\\Real.exe\"}");
  EXPECT_TRUE(ProjUtils::GetVersionDirMainExe(dir, info_, &exe, &from_manifest));
  EXPECT_EQ(scratch_.Join(L"1.0\\bin\\Real.exe"), exe);
  EXPECT_TRUE(from_manifest);

  // A manifest naming a missing file, or none at all, falls back to exe_file_name.
  const char* manifests[] = {"{\"launchName\":\"Gone.exe\"}", "{\"other\":1}", "not json", ""};
  for (const char* manifest : manifests) {
    Write(L"1.0\\manifest.json", manifest);
    EXPECT_TRUE(ProjUtils::GetVersionDirMainExe(dir, info_, &exe, &from_manifest)) << manifest;
    EXPECT_EQ(scratch_.Join(L"1.0\\Mivo.exe"), exe);
    EXPECT_FALSE(from_manifest);
  }

  // exe_file_name missing: the fixed Mivo.exe.
  info_.exe_file_name = L"Other.exe";
  EXPECT_TRUE(ProjUtils::GetVersionDirMainExe(dir, info_, &exe, &from_manifest));
  EXPECT_EQ(scratch_.Join(L"1.0\\Mivo.exe"), exe);
  ASSERT_TRUE(DeleteFileW(exe.c_str()));
  EXPECT_FALSE(ProjUtils::GetVersionDirMainExe(dir, info_, &exe, &from_manifest));

  // A directory carrying the executable's name is no executable.
  MakeDir(L"1.0\\Other.exe");
  EXPECT_FALSE(ProjUtils::GetVersionDirMainExe(dir, info_, &exe, &from_manifest));
}

TEST_F(VersionDirsTree, LauncherIniAndValidInstallDir) {
  EXPECT_EQ(L"", ProjUtils::ReadLauncherIni(scratch_.path()));
  std::wstring ini;
  EXPECT_FALSE(ProjUtils::GetLauncherIniPath(scratch_.path(), &ini));
  EXPECT_FALSE(ProjUtils::IsValidInstallDir(scratch_.path(), info_));

  // UTF-8, cut at the first NUL, nothing trimmed.
  Write(L"Mivo.ini", std::string("1.0-\xce\xb2 \n\0tail", 11));
  EXPECT_EQ(L"1.0-\x03b2 \n", ProjUtils::ReadLauncherIni(scratch_.path()));
  EXPECT_TRUE(ProjUtils::GetLauncherIniPath(scratch_.path(), &ini));
  EXPECT_EQ(scratch_.Join(L"Mivo.ini"), ini);
  EXPECT_FALSE(ProjUtils::IsValidInstallDir(scratch_.path(), info_));

  Write(L"Mivo.exe", "launcher");
  EXPECT_TRUE(ProjUtils::IsValidInstallDir(scratch_.path(), info_));

  // A folder of the ini's name is no launcher ini.
  ASSERT_TRUE(DeleteFileW(ini.c_str()));
  MakeDir(L"Mivo.ini");
  EXPECT_FALSE(ProjUtils::GetLauncherIniPath(scratch_.path(), &ini));
  EXPECT_FALSE(ProjUtils::IsValidInstallDir(scratch_.path(), info_));
}

TEST_F(VersionDirsTree, ListVersionAndEmptyDirs) {
  Write(L"app\\Mivo.exe", "x");
  Write(L"1.0\\manifest.json", "{\"launchName\":\"x.exe\"}");
  Write(L"1.0\\x.exe", "x");
  Write(L"logs\\a.txt", "x");
  MakeDir(L"empty");
  MakeDir(L"outer\\inner");
  Write(L"Mivo.exe", "launcher");

  std::vector<std::wstring> dirs;
  EXPECT_EQ(2, ProjUtils::ListVersionDirs(info_, scratch_.path(), &dirs));
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ((std::vector<std::wstring>{scratch_.Join(L"1.0"), scratch_.Join(L"app")}), dirs);

  // A directory holding only an empty directory is not empty, and is not descended into.
  std::vector<std::wstring> empty;
  EXPECT_EQ(1, ProjUtils::ListEmptySubdirs(scratch_.path(), &empty));
  EXPECT_EQ(std::vector<std::wstring>{scratch_.Join(L"empty")}, empty);
}

// This test program is signed by the signer of fixture_signed.exe (see the build).
TEST_F(VersionDirsTree, DirsWithABinaryOfTheOwnSignerAreVersionDirs) {
  const std::wstring signed_exe = Utils::GetModuleDirectory() + L"fixture_signed.exe";
  const std::wstring plain_exe = Utils::GetModuleDirectory() + L"fixture_plain.exe";
  MakeDir(L"signed\\deeper");
  MakeDir(L"nested\\deeper");
  MakeDir(L"plain");
  MakeDir(L"renamed");
  MakeDir(L"altered");
  ASSERT_TRUE(CopyFileW(signed_exe.c_str(), scratch_.Join(L"signed\\tool.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(signed_exe.c_str(), scratch_.Join(L"nested\\deeper\\tool.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(plain_exe.c_str(), scratch_.Join(L"plain\\tool.exe").c_str(), FALSE));
  // The extension test is case-sensitive.
  ASSERT_TRUE(CopyFileW(signed_exe.c_str(), scratch_.Join(L"renamed\\tool.EXE").c_str(), FALSE));
  // Still names the signer, but its signature no longer verifies. (ReadFileToString
  // stops at a zero byte.)
  std::string bytes;
  FILE* in = _wfopen(signed_exe.c_str(), L"rb");
  ASSERT_NE(nullptr, in);
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), in)) > 0;) bytes.append(buffer, n);
  fclose(in);
  bytes[80] ^= 0x20;
  ASSERT_EQ(static_cast<int>(bytes.size()),
            Utils::WriteStringToFile(scratch_.Join(L"altered\\tool.exe"), bytes, false));

  EXPECT_TRUE(ProjUtils::HasSameSignerBinary(scratch_.Join(L"signed"), 1));
  EXPECT_FALSE(ProjUtils::HasSameSignerBinary(scratch_.Join(L"nested"), 1));
  EXPECT_TRUE(ProjUtils::HasSameSignerBinary(scratch_.Join(L"nested"), 2));
  EXPECT_FALSE(ProjUtils::HasSameSignerBinary(scratch_.Join(L"plain"), 3));
  EXPECT_FALSE(ProjUtils::HasSameSignerBinary(scratch_.Join(L"renamed"), 1));
  EXPECT_FALSE(ProjUtils::HasSameSignerBinary(scratch_.Join(L"altered"), 1));

  std::vector<std::wstring> dirs;
  EXPECT_EQ(1, ProjUtils::ListVersionDirs(info_, scratch_.path(), &dirs));
  EXPECT_EQ(std::vector<std::wstring>{scratch_.Join(L"signed")}, dirs);
}

}  // namespace
