/*
 * Tests link creation, update and icon-cache clearing on real files. The fixture initialises COM,
 * makes a per-process folder under the temp path, and installs a recording store that logs each id
 * write before passing it to the real property store, so tests can assert which ids were written.
 * DescribeShortcut reads a link back as target | arguments | working directory | icon,index.
 */
#include "framework/shell/shortcut_utils.h"

#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/shell/shortcut_app_id_store.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_shortcut_text.h"
#include "framework/text/text_conversion.h"

namespace {

using Microsoft::WRL::ComPtr;

// Records what would be written to the property store, which Wine keeps nothing of.
class CRecordingAppIdStore : public CShortcutAppIdStore {
 public:
  // Records first and then forwards, so the id is counted even when the real store cannot keep it.
  bool Write(IShellLinkW* link, const std::wstring& app_id) override {
    written.push_back(app_id);
    return CShortcutAppIdStore::Write(link, app_id);
  }
  std::vector<std::wstring> written;
};

class ShortcutUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps test processes that run at the same time apart.
    dir_ = std::wstring(temp) + L"orvel_shortcut_test_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
    link_ = dir_ + L"\\Mivo.lnk";
    CShortcutAppIdStore::SetForTesting(&store_);
  }
  void TearDown() override {
    // Restoring the real store before cleanup keeps the recorder, a member about to be destroyed,
    // from being used by later tests.
    CShortcutAppIdStore::SetForTesting(nullptr);
    DeleteFileW(link_.c_str());
    RemoveDirectoryW(dir_.c_str());
    CoUninitialize();
  }

  std::wstring dir_, link_;
  CRecordingAppIdStore store_;
};

TEST_F(ShortcutUtilsTest, CreateSetsTargetFolderArgumentsIconAndId) {
  ASSERT_TRUE(Utils::CreateShortcut(L"C:\\App\\x.exe", L"--flag \"a b\"", link_,
                                    L"C:\\App\\icon.ico", L"com.electron.mivo"));
  // The working directory C:\App is the target's folder, and the index 0 comes from
  // CreateShortcut.
  EXPECT_EQ(L"C:\\App\\x.exe | --flag \"a b\" | C:\\App | C:\\App\\icon.ico,0",
            DescribeShortcut(link_));
  EXPECT_EQ(std::vector<std::wstring>{L"com.electron.mivo"}, store_.written);
}

TEST_F(ShortcutUtilsTest, WorkingDirectoryFromEitherSeparatorOrTheWholeTarget) {
  const struct {
    const wchar_t* target;
    const wchar_t* working_directory;
  } cases[] = {
      {L"C:/App/sub/x.exe", L"C:/App/sub"},
      {L"x.exe", L"x.exe"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Utils::CreateShortcut(c.target, L"", link_, nullptr, nullptr));
    // The shell normalises the target itself; the working directory is kept as given.
    const std::wstring saved = DescribeShortcut(link_);
    // The pattern covers the empty arguments, the working directory and the missing icon with
    // index 0, without depending on how the target itself was saved.
    EXPECT_NE(std::wstring::npos, saved.find(std::wstring(L" |  | ") + c.working_directory +
                                             L" | ,0"))
        << Utils::WideToUtf8(saved);
  }
}

TEST_F(ShortcutUtilsTest, CreateReplacesAnExistingShortcutAndSkipsAnEmptyId) {
  ASSERT_TRUE(Utils::CreateShortcut(L"C:\\Old\\old.exe", L"--old", link_, L"C:\\Old\\o.ico",
                                    L"com.electron.old"));
  store_.written.clear();
  // An empty id and a null id are both skipped, so nothing is recorded after the clear; these
  // creates also drop the old arguments and icon.
  ASSERT_TRUE(Utils::CreateShortcut(L"C:\\New\\new.exe", L"", link_, nullptr, L""));
  ASSERT_TRUE(Utils::CreateShortcut(L"C:\\New\\new.exe", L"", link_, nullptr, nullptr));
  EXPECT_EQ(L"C:\\New\\new.exe |  | C:\\New | ,0", DescribeShortcut(link_));
  EXPECT_TRUE(store_.written.empty());
}

TEST_F(ShortcutUtilsTest, UpdateAppliesOnlyWhatIsGiven) {
  ASSERT_TRUE(Utils::CreateShortcut(L"C:\\App\\x.exe", L"--keep", link_, L"C:\\App\\i.ico",
                                    L"com.electron.mivo"));
  store_.written.clear();
  // Only the target changes: index 3 is ignored because the icon path is empty, and the working
  // directory stays C:\App instead of following the new target.
  ASSERT_TRUE(Utils::UpdateShortcut(link_, L"C:\\App2\\y.exe", L"", L"", L"", 3, L""));
  EXPECT_EQ(L"C:\\App2\\y.exe | --keep | C:\\App | C:\\App\\i.ico,0", DescribeShortcut(link_));
  EXPECT_TRUE(store_.written.empty()) << "the id is left alone";

  // An empty target keeps y.exe while all the other fields are replaced.
  ASSERT_TRUE(Utils::UpdateShortcut(link_, L"", L"--new", L"D:\\Work", L"D:\\n.ico", 2,
                                    L"com.electron.other"));
  EXPECT_EQ(L"C:\\App2\\y.exe | --new | D:\\Work | D:\\n.ico,2", DescribeShortcut(link_));
  EXPECT_EQ(std::vector<std::wstring>{L"com.electron.other"}, store_.written);
}

TEST_F(ShortcutUtilsTest, UpdateOfAMissingShortcutFailsAndCreatesNothing) {
  EXPECT_FALSE(Utils::UpdateShortcut(link_, L"C:\\App\\x.exe", L"", L"", L"", 0, L""));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link_.c_str()));
}

TEST_F(ShortcutUtilsTest, RealPropertyStoreDoesNotBreakCreation) {
  // Removes the fixture's recorder so the real property store is used; creation must succeed
  // whether or not the id is kept.
  CShortcutAppIdStore::SetForTesting(nullptr);
  EXPECT_TRUE(Utils::CreateShortcut(L"C:\\App\\x.exe", L"", link_, nullptr,
                                    L"com.electron.mivo"));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link_.c_str()));
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Touch(const std::wstring& path) {
  // Creates or empties the file, then closes it at once.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
}

TEST(RefreshIconCacheTest, DeletesOnlyTheIconCachesOfLocalAppData) {
  CTestScratchDir local;
  const std::wstring explorer = local.Join(L"Microsoft\\Windows\\Explorer");
  ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, explorer.c_str(), nullptr));
  // Deleted: the root IconCache.db and Explorer files starting with iconcache_ in any case.
  const std::wstring gone[] = {local.Join(L"IconCache.db"), explorer + L"\\iconcache_32.db",
                               explorer + L"\\IconCache_IDX.db"};
  // Kept: thumbcache files in either folder, and iconcache.db, which lacks the underscore.
  const std::wstring kept[] = {local.Join(L"thumbcache_32.db"),
                               explorer + L"\\thumbcache_32.db", explorer + L"\\iconcache.db"};
  for (const auto& p : gone) Touch(p);
  for (const auto& p : kept) Touch(p);
  // RefreshIconCache finds the local app data folder through this variable, so the scratch folder
  // is used in its place.
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.path().c_str()));

  EXPECT_TRUE(Utils::RefreshIconCache());
  for (const auto& p : gone) EXPECT_FALSE(Exists(p)) << Utils::WideToUtf8(p);
  for (const auto& p : kept) EXPECT_TRUE(Exists(p)) << Utils::WideToUtf8(p);
}

TEST(RefreshIconCacheTest, WithoutLocalAppDataNothingInTheCurrentDirectoryIsDeleted) {
  CTestScratchDir cwd;
  wchar_t old_cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, old_cwd);
  ASSERT_TRUE(SetCurrentDirectoryW(cwd.path().c_str()));
  Touch(cwd.Join(L"IconCache.db"));
  // With the variable removed no local folder is found, and IconCache.db in the current directory
  // must survive.
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);

  // The result is not checked; only the file's survival is.
  Utils::RefreshIconCache();
  EXPECT_TRUE(Exists(cwd.Join(L"IconCache.db")));
  SetCurrentDirectoryW(old_cwd);
}

}  // namespace
