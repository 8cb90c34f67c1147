// The folder the 7-Zip library is released into, and the library's hold in it.
#include "installer/engine/seven_zip_library_dir.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/files/path_utils.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"

namespace {

// The SIDs that the folder's DACL lets in besides Administrators, SYSTEM and its owner,
// one per line; "unreadable" when the DACL cannot be read.
std::string OthersLetIn(const std::wstring& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "unreadable";
  }
  std::string others;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw) || static_cast<ACE_HEADER*>(raw)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(raw)->SidStart;
    if (EqualSid(sid, owner) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(sid, WinLocalSystemSid)) {
      continue;
    }
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(sid, &text)) {
      others += Utils::WideToUtf8(text) + "\n";
      LocalFree(text);
    }
  }
  LocalFree(descriptor);
  return others;
}

class SevenZipLibraryDirTest : public ::testing::Test {
 protected:
  SevenZipLibraryDirTest() : tmp_(L"TMP", scratch_.path()), temp_(L"TEMP", scratch_.path()) {}

  CTestScratchDir scratch_;
  CScopedEnvVar tmp_;
  CScopedEnvVar temp_;
};

// Every process under Wine is elevated. Wine keeps a DACL as mode bits and reads back
// one built from them (owner, SYSTEM, Everyone): what it can show is who gets in.
TEST_F(SevenZipLibraryDirTest, ElevatedRunsFolderLetsOnlyAdministratorsIn) {
  const CSevenZipLibraryDir dir;
  ASSERT_FALSE(dir.path().empty());
  EXPECT_EQ("", OthersLetIn(dir.path()));
  // A folder made with the temporary folder's ACL lets others in: the reading tells them
  // apart.
  const std::wstring plain = scratch_.Join(L"plain");
  ASSERT_TRUE(CreateDirectoryW(plain.c_str(), nullptr));
  EXPECT_NE("", OthersLetIn(plain));
}

TEST_F(SevenZipLibraryDirTest, ReleasedLibraryIsHeldUntilTheFolderGoes) {
  std::wstring folder;
  std::wstring library;
  {
    CSevenZipLibraryDir dir;
    folder = dir.path();
    ASSERT_TRUE(dir.Release(std::string(100000, 'x'), L"7z_dll.dll"));
    library = dir.library_path();
    EXPECT_EQ(Utils::JoinPath(folder, L"7z_dll.dll"), library);
    EXPECT_TRUE(dir.IsHeldAtPath());
    // Nobody changes, replaces or renames it, nor the folder, while it is held.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(library.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(DeleteFileW(library.c_str()));
    EXPECT_FALSE(MoveFileW(library.c_str(), (library + L".aside").c_str()));
    EXPECT_FALSE(MoveFileW(folder.c_str(), (folder + L".aside").c_str()));
    // A name taken already is never written into.
    EXPECT_FALSE(dir.Release("other", L"7z_dll.dll"));
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(library.c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str()));
}

}  // namespace
