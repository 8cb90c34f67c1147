#include "installer/engine/in_use_folder.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/tree_delete.h"
#include "framework/system/folder_security.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/download_folder.h"
#include "installer/engine/seven_zip_library_dir.h"

namespace {

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

void WriteFile(const std::wstring& path) {
  Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false);
  ASSERT_EQ(4, Utils::WriteStringToFile(path, "keep", false));
}

// The folders of one run that the elevated installer makes in the user's temporary
// folder, and what clears the ones that killed runs left there.
struct Kind {
  const char* name;
  std::wstring prefix;
  std::function<void()> remove_leftovers;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {
    {"SevenZipLibrary", L"orvel-7z-", [] { CSevenZipLibraryDir::RemoveLeftovers(); }},
    // The next elevated run's download, which makes (and at its end removes) a folder of
    // its own after clearing the old ones.
    {"Download", L"Mivo-", [] {
       CDownloadFolder folder;
       ASSERT_TRUE(folder.Make(L"Mivo"));
       ASSERT_TRUE(folder.fresh()) << "the download folder of a run without elevation is not a run's own";
     }},
};

// The user can put anything of those names in the temporary folder.
class LeftoverFolders : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
    Utils::EnsureDirectory(temp_, false);
    for (const wchar_t* name : {L"in_use.lock", L"package.zip", L"sub\\deep.txt"}) {
      WriteFile(Utils::JoinPath(victim_, name));
    }
  }
  void TearDown() override {
    Utils::SetTreeDeleteHookForTesting(nullptr);
    for (const std::wstring& link : links_) test_unix_link::Remove(link);
  }

  // A name the suite gives such a folder.
  std::wstring RunFolder() const {
    return Utils::JoinPath(temp_, GetParam().prefix + Utils::Utf8ToWide(Utils::CreateGuidString()));
  }

  bool Link(const std::wstring& link) {
    links_.push_back(link);
    return test_unix_link::Make(link, victim_);
  }

  std::string VictimMissing() const {
    std::string missing;
    for (const wchar_t* name : {L"in_use.lock", L"package.zip", L"sub\\deep.txt"}) {
      if (!Exists(Utils::JoinPath(victim_, name))) missing += Utils::WideToUtf8(name) + " ";
    }
    return missing;
  }

  CTestScratchDir scratch_;
  const std::wstring temp_ = scratch_.Join(L"temp");
  const std::wstring victim_ = scratch_.Join(L"victim");
  CScopedEnvVar temp_var_{L"TEMP", temp_};
  std::vector<std::wstring> links_;
};

// A killed run's folder goes with what it wrote; a running one's stays whole, and so does
// a folder that only starts like one.
TEST_P(LeftoverFolders, LeftFolderGoesAndAHeldOneStaysWhole) {
  const std::wstring left = RunFolder();
  WriteFile(Utils::JoinPath(left, L"in_use.lock"));
  WriteFile(Utils::JoinPath(left, L"package.zip"));
  const std::wstring not_ours = Utils::JoinPath(temp_, GetParam().prefix + L"notes");
  WriteFile(Utils::JoinPath(not_ours, L"notes.txt"));
  CInUseFolder running;
  ASSERT_TRUE(running.Create(temp_, GetParam().prefix, false));
  const std::wstring running_file = Utils::JoinPath(running.path(), L"package.zip");
  WriteFile(running_file);

  GetParam().remove_leftovers();
  EXPECT_FALSE(Exists(left));
  EXPECT_TRUE(Exists(running_file));
  EXPECT_TRUE(Exists(Utils::JoinPath(not_ours, L"notes.txt")));
  DeleteFileW(running_file.c_str());
}

// A link as such a folder, a link inside one, and a folder swapped for a link once the
// delete has checked it: the victim keeps its lock-named file and everything else.
TEST_P(LeftoverFolders, LinksAsOrInsideALeftFolderKeepTheVictimWhole) {
  ASSERT_TRUE(Link(RunFolder()));
  const std::wstring inner = RunFolder();
  WriteFile(Utils::JoinPath(inner, L"in_use.lock"));
  ASSERT_TRUE(Link(Utils::JoinPath(inner, L"sub")));
  const std::wstring swapped = RunFolder();
  WriteFile(Utils::JoinPath(swapped, L"package.zip"));
  bool linked = false;
  Utils::SetTreeDeleteHookForTesting([&](Utils::TreeDeleteStage stage, const std::wstring& folder) {
    if (linked || stage != Utils::TreeDeleteStage::kChecked || _wcsicmp(folder.c_str(), swapped.c_str()) != 0) {
      return;
    }
    linked = MoveFileW(swapped.c_str(), (swapped + L".moved").c_str()) && Link(swapped);
  });
  GetParam().remove_leftovers();
  EXPECT_TRUE(linked);
  EXPECT_EQ("", VictimMissing());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LeftoverFolders, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// The 7-Zip library's and the elevated download's folder: the handle held is the folder
// made, and its owner and DACL, read through that handle, let only administrators change it.
TEST(HeldFolder, AdminOnlyFolderIsMadeWithItsAclAndHeld) {
  CTestScratchDir scratch;
  CHeldFolder folder;
  ASSERT_TRUE(folder.CreateUnique(scratch.path(), L"orvel-7z-", true));
  EXPECT_TRUE(Utils::IsGuardedForAdministrators(folder.get(), folder.path(), Utils::FolderGuard::kAdminOnly));
  testing_acl::ExpectOnlyAdministratorsMayChange(folder.path());
  BY_HANDLE_FILE_INFORMATION info = {};
  ASSERT_TRUE(GetFileInformationByHandle(folder.get(), &info));
  EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  const std::wstring made = folder.path();
  EXPECT_TRUE(folder.RemoveIfEmpty());
  EXPECT_FALSE(Exists(made));
}

}  // namespace
