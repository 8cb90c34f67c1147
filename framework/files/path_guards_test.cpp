/*
 * Table tests for the path guards. They cover which names pass as a single child name, what lies
 * strictly inside a folder once dots are resolved, and which folders count as drive roots or
 * system folders. An optional fixture, prepared outside the test, checks that links are judged by
 * where they lead.
 */
#include "framework/files/path_guards.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"

namespace {

// The table includes names that only look suspect and are accepted, such as a leading "..",
// "console" and "COM10". It also includes a version string ending in CR LF, which the
// control-character test refuses.
TEST(PathGuards, OnlyAPlainNameIsASinglePathComponent) {
  const struct {
    std::wstring name;
    bool single;
  } cases[] = {
      {L"app", true},
      {L"1.33.7-beta", true},
      {L"1.0.0+build.5", true},
      {L"\u30a2\u30d7\u30ea 1", true},
      {L"..a", true},
      {L"console", true},
      {L"COM10", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"...", false},
      {L". .", false},
      {L".. ", false},
      {L"..\\..\\Windows", false},
      {L"../victim", false},
      {L"app\\..\\..", false},
      {L"C:\\Windows", false},
      {L"C:", false},
      {L"\\\\server\\share", false},
      {L"app:stream", false},
      {L"a*", false},
      {L"1.2.0\r\n", false},
      {L"CON", false},
      {L"nul.zip", false},
      {L"Com1", false},
      {L"LPT9.1.0", false},
      {L"aux .txt", false},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE takes narrow text, so the wide name is converted to UTF-8.
    SCOPED_TRACE(Utils::WideToUtf8(c.name));
    EXPECT_EQ(c.single, Utils::IsSinglePathComponent(c.name));
  }
}

TEST(PathGuards, InsideMeansStrictlyBelowAfterDotsAreResolved) {
  // "...\User Data\.." resolves to a child of roaming and stays inside. "\." resolves to roaming
  // itself, which is not strictly below it.
  const std::wstring roaming = L"C:\\Users\\u\\AppData\\Roaming";
  const struct {
    std::wstring path;
    bool inside;
  } cases[] = {
      {roaming + L"\\Mivo\\User Data", true},
      {roaming + L"\\Mivo\\User Data\\..", true},
      {roaming + L"\\", false},
      {roaming, false},
      {roaming + L"\\.", false},
      {roaming + L"\\..\\Local\\Mivo", false},
      {roaming + L"\\Mivo\\..\\..\\..", false},
      {roaming + L"Evil\\Mivo", false},
      {L"D:\\Mivo", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.path));
    EXPECT_EQ(c.inside, Utils::IsStrictlyInside(c.path, roaming));
  }
  // An empty directory never contains anything.
  EXPECT_FALSE(Utils::IsStrictlyInside(roaming + L"\\x", L""));
}

TEST(PathGuards, DriveRootsAndSystemFoldersAreNeverAnInstallation) {
  CTestScratchDir scratch;
  const std::wstring windows = Utils::GetShellFolderPath(CSIDL_WINDOWS);
  // Everything under Windows counts, including an application folder below its Temp. A named
  // folder under Program Files or Local AppData does not.
  const std::wstring profile = Utils::GetShellFolderPath(CSIDL_PROFILE);
  const struct {
    std::wstring path;
    bool system;
  } cases[] = {
      {L"C:\\", true},
      {L"C:", true},
      {L"Z:\\", true},
      {L"\\\\server\\share\\", true},
      {L"", true},
      {windows, true},
      {windows + L"\\System32\\", true},
      {windows + L"\\Temp\\Mivo", true},
      {Utils::GetProgramFilesPath(L""), true},
      {profile, true},
      {Utils::GetDirectoryPart(profile), true},
      {Utils::GetShellFolderPath(CSIDL_COMMON_APPDATA), true},
      {Utils::GetShellFolderPath(CSIDL_PERSONAL), true},
      {Utils::GetAppDataPath(L""), true},
      {Utils::GetLocalAppDataPath(L""), true},
      {Utils::GetProgramsPath(L""), true},
      {Utils::GetTempDirPath(L""), true},
      {Utils::GetProgramFilesPath(L"Mivo"), false},
      {Utils::GetLocalAppDataPath(L"Mivo\\Application"), false},
      {scratch.path(), false},
      {scratch.Join(L"not there"), false},
  };
  // The scratch folder and a missing path inside it are not system folders; the missing one is
  // judged by its written form.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.path));
    EXPECT_EQ(c.system, Utils::IsDriveRootOrSystemFolder(c.path));
  }
}

// The harness's fixture (ORVEL_LINK_FIXTURE): tree\link leads to outside\, a sibling of
// tree, and root leads to the Linux root, which Wine shows as Z:\.
TEST(PathGuards, LinksAreJudgedByWhereTheyLead) {
  const std::wstring fixture = Utils::GetEnvVar(L"ORVEL_LINK_FIXTURE");
  // Without the fixture variable, the test is skipped rather than failed.
  if (fixture.empty()) GTEST_SKIP() << "ORVEL_LINK_FIXTURE not set";
  const std::wstring tree = Utils::JoinPath(fixture, L"tree");
  const std::wstring link = Utils::JoinPath(tree, L"link");
  ASSERT_TRUE(Utils::IsStrictlyInside(link, tree));
  // As written, link lies inside tree, but its real path leads out to the sibling folder.
  EXPECT_FALSE(Utils::IsRealPathStrictlyInside(link, tree));
  EXPECT_TRUE(Utils::IsRealPathStrictlyInside(link, fixture));
  // A file under the link is compared with the link's own real path, so it lies inside.
  EXPECT_TRUE(Utils::IsRealPathStrictlyInside(Utils::JoinPath(link, L"keep.txt"), link));
  // A missing path has no real path, so it is not inside.
  EXPECT_FALSE(Utils::IsRealPathStrictlyInside(Utils::JoinPath(tree, L"not there"), tree));
  EXPECT_FALSE(Utils::IsDriveRootOrSystemFolder(tree));
  // The root link leads to the Linux root, which Wine shows as a drive root.
  EXPECT_TRUE(Utils::IsDriveRootOrSystemFolder(Utils::JoinPath(fixture, L"root")));
}

}  // namespace
