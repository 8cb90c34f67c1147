/*
 * Tests CSevenZipLibraryDir::RemoveLeftovers with TEMP pointed at a scratch folder, and a victim
 * folder elsewhere that links try to make it delete. One test checks that an abandoned folder goes
 * while a folder whose lock is held stays. The other plants links as and inside leftover folders,
 * swaps one in mid-delete through the tree-delete hook, and checks that the victim is untouched.
 */
#include "installer/engine/seven_zip_library_dir.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/tree_delete.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/text_conversion.h"

namespace {

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

void WriteFile(const std::wstring& path) {
  Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false);
  ASSERT_EQ(4, Utils::WriteStringToFile(path, "keep", false));
}

// The elevated installer clears the library folders that killed runs left in the user's
// temporary folder, where the user can put anything of that name.
class SevenZipLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The links are made from the Linux side, so without a Unix path the test is skipped.
    if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
    Utils::EnsureDirectory(temp_, false);
    for (const wchar_t* name : {L"in_use.lock", L"7z_dll.dll", L"sub\\deep.txt"}) {
      // Three files, one of them nested, so that a delete through any link shows up as a missing
      // name.
      WriteFile(Utils::JoinPath(victim_, name));
    }
  }
  void TearDown() override {
    Utils::SetTreeDeleteHookForTesting(nullptr);
    for (const std::wstring& link : links_) test_unix_link::Remove(link);
  }

  bool Link(const std::wstring& link) {
    links_.push_back(link);
    return test_unix_link::Make(link, victim_);
  }

  // Lists the names of the victim's files that are gone, separated by spaces; the result is empty
  // when the victim is whole.
  std::string VictimMissing() const {
    std::string missing;
    for (const wchar_t* name : {L"in_use.lock", L"7z_dll.dll", L"sub\\deep.txt"}) {
      if (!Exists(Utils::JoinPath(victim_, name))) missing += Utils::WideToUtf8(name) + " ";
    }
    return missing;
  }

  CTestScratchDir scratch_;
  const std::wstring temp_ = scratch_.Join(L"temp");
  const std::wstring victim_ = scratch_.Join(L"victim");
  // This is declared after temp_, so it is built after the path it sets; TEMP points there for the
  // test's lifetime.
  CScopedEnvVar temp_var_{L"TEMP", temp_};
  std::vector<std::wstring> links_;
};

TEST_F(SevenZipLeftovers, LeftFolderGoesAndAHeldOneStaysWhole) {
  const std::wstring left = Utils::JoinPath(temp_, L"orvel-7z-left");
  const std::wstring running = Utils::JoinPath(temp_, L"orvel-7z-running");
  for (const std::wstring& dir : {left, running}) {
    WriteFile(Utils::JoinPath(dir, L"in_use.lock"));
    WriteFile(Utils::JoinPath(dir, L"7z_dll.dll"));
  }
  // A running extraction holds its lock unshared.
  CScopedKernelHandle lock(CreateFileW(Utils::JoinPath(running, L"in_use.lock").c_str(), GENERIC_WRITE,
                                       0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Share mode 0 on the lock makes deleting it fail while the handle lives, as it does for a
  // running extraction.
  ASSERT_TRUE(lock.valid());
  CSevenZipLibraryDir::RemoveLeftovers();
  EXPECT_FALSE(Exists(left));
  // The held folder keeps even its library file, not only the lock.
  EXPECT_TRUE(Exists(Utils::JoinPath(running, L"7z_dll.dll")));
}

// A link as such a folder, a link inside one, and a folder swapped for a link once the
// delete has checked it: the victim keeps its lock-named file and everything else.
TEST_F(SevenZipLeftovers, LinksAsOrInsideALeftFolderKeepTheVictimWhole) {
  ASSERT_TRUE(Link(Utils::JoinPath(temp_, L"orvel-7z-link")));
  WriteFile(Utils::JoinPath(temp_, L"orvel-7z-inner\\in_use.lock"));
  ASSERT_TRUE(Link(Utils::JoinPath(temp_, L"orvel-7z-inner\\sub")));
  const std::wstring swapped = Utils::JoinPath(temp_, L"orvel-7z-swapped");
  WriteFile(Utils::JoinPath(swapped, L"7z_dll.dll"));
  bool linked = false;
  Utils::SetTreeDeleteHookForTesting([&](Utils::TreeDeleteStage stage, const std::wstring& folder) {
    // The hook acts once, only for the swapped folder, and only after the delete has checked that
    // folder.
    if (linked || stage != Utils::TreeDeleteStage::kChecked || _wcsicmp(folder.c_str(), swapped.c_str()) != 0) {
      return;
    }
    // Moves the real folder aside and puts a link to the victim in its place, between the check
    // and the delete.
    linked = MoveFileW(swapped.c_str(), (swapped + L".moved").c_str()) && Link(swapped);
  });
  CSevenZipLibraryDir::RemoveLeftovers();
  // Confirms that the swap really happened, so the victim check below covers it.
  EXPECT_TRUE(linked);
  EXPECT_EQ("", VictimMissing());
}

}  // namespace
