#include "framework/files/elevated_work_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/in_use_mark.h"
#include "framework/files/path_utils.h"
#include "framework/system/folder_security.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

constexpr wchar_t kPrefix[] = L"orvel-run-";
constexpr wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFile(const std::wstring& path) {
  ASSERT_TRUE(Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false));
  ASSERT_EQ(4, Utils::WriteStringToFile(path, "keep", false));
}

std::wstring WindowsFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  return std::wstring(buffer, length);
}

// The machine's TEMP as the session manager keeps it, written as a REG_EXPAND_SZ.
bool SetMachineTemp(const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS status = RegSetValueExW(key, L"TEMP", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// The process's own TEMP and USERPROFILE name the user's folders: neither may reach the
// answer, nor may any variable but the system's root.
TEST(SystemTempRoot, ComesFromTheSystemAlone) {
  CTestScratchDir scratch;
  CScopedEnvVar temp(L"TEMP", scratch.path());
  CScopedEnvVar root(L"SystemRoot", scratch.Join(L"fake-root"));
  const std::wstring windows = WindowsFolder();
  ASSERT_FALSE(windows.empty());
  const std::wstring fallback = Utils::JoinPath(windows, L"Temp");
  const struct {
    const char* name;
    const wchar_t* value;  // null: no value
    std::wstring expected;
  } cases[] = {
      {"system root", L"%SystemRoot%\\TEMP", Utils::JoinPath(windows, L"TEMP")},
      {"system root in another case", L"%SYSTEMROOT%\\Temp\\", Utils::JoinPath(windows, L"Temp")},
      {"a plain folder", L"D:\\Scratch\\Temp", L"D:\\Scratch\\Temp"},
      {"a variable of the environment", L"%USERPROFILE%\\Temp", fallback},
      {"a relative name", L"Temp", fallback},
      {"empty", L"", fallback},
      {"missing", nullptr, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CScopedRegistryOverride registry;
    ASSERT_TRUE(registry.ok());
    if (c.value) {
      ASSERT_TRUE(SetMachineTemp(c.value));
    }
    EXPECT_EQ(Utils::WideToUtf8(c.expected), Utils::WideToUtf8(Utils::GetSystemTempRoot()));
  }
}

class ElevatedWorkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Utils::EnsureDirectory(root_, false));
    Utils::SetSystemTempRootForTesting(root_);
  }
  void TearDown() override {
    Utils::SetSystemTempRootForTesting(L"");
    Utils::SetOwnerReaderForTesting(nullptr);
    for (const std::wstring& link : links_) test_unix_link::Remove(link);
  }

  std::wstring RunFolderName() const { return kPrefix + Utils::Utf8ToWide(Utils::CreateGuidString()); }
  // A folder with a folder in it, everyone allowed to change it (Wine keeps a DACL as the
  // Unix mode), and a Linux link to target, removed when the test ends.
  void MakeFolderOthersMayChange(const std::wstring& folder, const std::wstring& inside) {
    ASSERT_TRUE(Utils::EnsureDirectory(Utils::JoinPath(folder, inside), false));
    ASSERT_TRUE(testing_acl::LetEveryoneChange(folder));
  }
  void MakeLink(const std::wstring& link, const std::wstring& target) {
    links_.push_back(link);
    ASSERT_TRUE(test_unix_link::Make(link, target));
  }

  CTestScratchDir scratch_;
  const std::wstring root_ = scratch_.Join(L"system\\Temp");
  std::vector<std::wstring> links_;
};

// Made below the root with its own descriptor, held (nobody renames it) and marked as in
// use; the handle is the folder at the path.
TEST_F(ElevatedWorkFolder, IsMadeAdministratorsOnlyAndHeld) {
  Utils::CElevatedWorkFolder folder;
  ASSERT_TRUE(folder.Create(kPrefix));
  ASSERT_EQ(Utils::WideToUtf8(root_ + L"\\"), Utils::WideToUtf8(folder.path().substr(0, root_.size() + 1)));
  EXPECT_TRUE(Utils::IsGuidNamed(folder.path().substr(root_.size() + 1), kPrefix));
  testing_acl::ExpectOnlyAdministratorsMayChange(folder.path());
  EXPECT_TRUE(Utils::IsGuardedForAdministrators(folder.get(), folder.path(), Utils::FolderGuard::kAdminOnly));
  BY_HANDLE_FILE_INFORMATION held = {};
  ASSERT_TRUE(GetFileInformationByHandle(folder.get(), &held));
  CScopedKernelHandle named(CreateFileW(folder.path().c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(named.valid());
  EXPECT_TRUE(Utils::IsSameFile(named.get(), held));
  EXPECT_FALSE(MoveFileW(folder.path().c_str(), (folder.path() + L".moved").c_str()));
  EXPECT_FALSE(DeleteFileW(folder.Join(Utils::kInUseMarkName).c_str()));
}

// Everything inside goes with the folder; a kept folder stays with what the caller put
// there, its mark gone.
TEST_F(ElevatedWorkFolder, RemoveTakesWhatIsInsideAndKeepLeavesIt) {
  Utils::CElevatedWorkFolder removed;
  ASSERT_TRUE(removed.Create(kPrefix));
  const std::wstring path = removed.path();
  for (const wchar_t* name : {L"7z\\7z_dll.dll", L"package.zip", L"deep\\a\\b\\c.txt"}) {
    WriteFile(removed.Join(name));
  }
  EXPECT_TRUE(removed.Remove());
  EXPECT_TRUE(removed.path().empty());
  EXPECT_FALSE(Exists(path));

  std::wstring kept_path;
  {
    Utils::CElevatedWorkFolder kept;
    ASSERT_TRUE(kept.Create(kPrefix));
    kept_path = kept.path();
    WriteFile(kept.Join(L"copy.exe"));
    Utils::CElevatedWorkFolder moved(std::move(kept));
    EXPECT_TRUE(kept.path().empty());
    EXPECT_EQ(kept_path, moved.path());
    moved.Keep();
  }
  EXPECT_TRUE(Exists(Utils::JoinPath(kept_path, L"copy.exe")));
  EXPECT_FALSE(Exists(Utils::JoinPath(kept_path, Utils::kInUseMarkName)));
  EXPECT_TRUE(Utils::DeleteDirectory(kept_path, false));
}

// A killed run's folder goes with what it wrote; a live run's stays whole, and so does a
// folder that only starts like one.
TEST_F(ElevatedWorkFolder, LeftoversOfKilledRunsGoAndALiveRunsFolderStays) {
  const std::wstring left = Utils::JoinPath(root_, RunFolderName());
  WriteFile(Utils::JoinPath(left, Utils::kInUseMarkName));
  WriteFile(Utils::JoinPath(left, L"sub\\package.zip"));
  const std::wstring not_ours = Utils::JoinPath(root_, std::wstring(kPrefix) + L"notes");
  WriteFile(Utils::JoinPath(not_ours, L"notes.txt"));
  Utils::CElevatedWorkFolder live;
  ASSERT_TRUE(live.Create(kPrefix));
  WriteFile(live.Join(L"package.zip"));

  Utils::CElevatedWorkFolder::RemoveLeftovers(kPrefix);
  EXPECT_FALSE(Exists(left));
  EXPECT_TRUE(Exists(live.Join(L"package.zip")));
  EXPECT_TRUE(Exists(live.Join(Utils::kInUseMarkName)));
  EXPECT_TRUE(Exists(Utils::JoinPath(not_ours, L"notes.txt")));
}

// A level from the drive root down to the root that others may change, or a link on the
// way: refused, and nothing is made.
TEST_F(ElevatedWorkFolder, ARootOthersMayChangeIsRefused) {
  if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
  const std::wstring open_level = scratch_.Join(L"open");
  const std::wstring open_root = Utils::JoinPath(open_level, L"Temp");
  MakeFolderOthersMayChange(open_level, L"Temp");
  const std::wstring linked_root = scratch_.Join(L"linked");
  MakeLink(linked_root, root_);
  const struct {
    const char* name;
    std::wstring root;
    Utils::OwnerReader owner;
    std::wstring left_alone;
  } cases[] = {
      {"a level others may change", open_root, nullptr, open_root},
      {"every level owned by a user", root_, &testing_acl::UserOwnsAllButProgramFiles, root_},
      {"a link on the way", linked_root, nullptr, root_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::SetSystemTempRootForTesting(c.root);
    Utils::SetOwnerReaderForTesting(c.owner);
    Utils::CElevatedWorkFolder folder;
    EXPECT_FALSE(folder.Create(kPrefix));
    EXPECT_TRUE(folder.path().empty());
    Utils::SetOwnerReaderForTesting(nullptr);
    bool made = false;
    Utils::ForEachFile(Utils::JoinPath(c.left_alone, L"*"), [&](const WIN32_FIND_DATAW& found) {
      made = made || Utils::StartsWith(found.cFileName, kPrefix);
      return true;
    });
    EXPECT_FALSE(made);
  }
}

// What an elevated run keeps past its end: the levels below a held root are made for
// administrators only and held, and taken as they are the next time. A level that a user
// made first and others may change, or a link in a level's place, is refused with its
// cause, and nothing is made inside it.
TEST_F(ElevatedWorkFolder, AKeptFolderIsMadeForAdministratorsAndAUsersLevelIsRefused) {
  const std::wstring common = scratch_.Join(L"ProgramData");
  ASSERT_TRUE(Utils::EnsureDirectory(common, false));
  const std::wstring below = L"Mivo\\User Data\\log";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "made" : "taken as it is");
    Utils::CWalkedFolder kept;
    ASSERT_EQ(Utils::WalkResult::kOpened, Utils::OpenAdminOnlyFolder(common, below, &kept));
    EXPECT_EQ(Utils::WideToUtf8(Utils::JoinPath(common, below)), Utils::WideToUtf8(kept.path()));
    for (const wchar_t* level : {L"Mivo", L"Mivo\\User Data", L"Mivo\\User Data\\log"}) {
      testing_acl::ExpectOnlyAdministratorsMayChange(Utils::JoinPath(common, level));
    }
  }

  if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "Linux links and modes need Wine";
  const std::wstring users = Utils::JoinPath(common, L"Tamsel");
  MakeFolderOthersMayChange(users, L"");
  MakeLink(Utils::JoinPath(common, L"Linked"), root_);
  const struct {
    const char* name;
    std::wstring level;
    Utils::WalkResult result;
    DWORD error;
    std::wstring left_alone;
  } cases[] = {
      {"a level others may change", L"Tamsel", Utils::WalkResult::kRefused, ERROR_ACCESS_DENIED, users},
      {"a link in a level's place", L"Linked", Utils::WalkResult::kLinked, ERROR_CANT_ACCESS_FILE, root_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::CWalkedFolder kept;
    const Utils::WalkResult result = Utils::OpenAdminOnlyFolder(common, Utils::JoinPath(c.level, L"log"), &kept);
    const DWORD error = GetLastError();
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.error, error);
    EXPECT_FALSE(kept.valid());
    EXPECT_FALSE(Exists(Utils::JoinPath(c.left_alone, L"log")));
  }
}

}  // namespace
