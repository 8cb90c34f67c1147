/*
 * Exercises the shortcut enumeration and the product finders against real .lnk files created in a
 * scratch folder, all pointing at one existing target. The fixture holds COM for each test and
 * sets the three product names that the finder compares against. Tests that need an app id swap in
 * a fixed store, because the link's own property store may keep none.
 */
#include "framework/shell/shortcut_finders.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/shell/shortcut_app_id_store.h"
#include "framework/shell/shortcut_utils.h"
#include "framework/system/com_initializer.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

// Wine keeps no app id in a link; this store answers one for every link.
class CFixedAppIdStore : public CShortcutAppIdStore {
 public:
  // Answers the same id for every link, so a test can check that ReadShortcut copies the store's
  // answer into the record.
  bool Read(IShellLinkW*, std::wstring* app_id) override {
    *app_id = L"com.electron.Mivo";
    return true;
  }
};

class ShortcutFinders : public ::testing::Test {
 protected:
  ShortcutFinders() {
    info_.name_en = L"Mivo Player";
    info_.name_cn = L"\x7c73\x6c83";
    info_.name_jp = L"\x30df\x30dc";
    target_ = scratch_.Join(L"target.exe");
    // Every link made by Link points at this one file.
    Utils::WriteStringToFile(target_, "x", false);
  }

  std::wstring Link(const std::wstring& relative, const std::wstring& arguments = L"") {
    const std::wstring path = scratch_.Join(relative);
    // Creates the link's parent folders first so that nested paths such as links\sub can be made.
    Utils::MakePathEx(Utils::GetDirectoryPart(path), L"", true);
    EXPECT_TRUE(Utils::CreateShortcut(target_, arguments, path, nullptr, nullptr)) << path;
    return path;
  }

  static std::vector<std::wstring> Names(const std::vector<CShortcutInfo>& shortcuts) {
    std::vector<std::wstring> names;
    for (const CShortcutInfo& shortcut : shortcuts) names.push_back(shortcut.shortcut_file_name);
    // Sorted because the walk's order is not relied on; tests compare these sorted file names.
    std::sort(names.begin(), names.end());
    return names;
  }

  CComInitializer com_;
  CTestScratchDir scratch_;
  ProductInfo info_;
  std::wstring target_;
};

TEST_F(ShortcutFinders, EnumShortcutsReadsTopLevelLinks) {
  const std::wstring link = Link(L"links\\Some App.lnk", L"--a \"b c\"");
  Link(L"links\\sub\\Nested.lnk");
  // Broken.lnk has the right extension but no link content, and notes.txt does not match the
  // pattern; neither reaches the callback, and neither does the link in sub.
  Utils::WriteStringToFile(scratch_.Join(L"links\\Broken.lnk"), "not a link", false);
  Utils::WriteStringToFile(scratch_.Join(L"links\\notes.txt"), "x", false);

  std::vector<std::wstring> seen;
  std::vector<CShortcutInfo> found;
  const int count = Utils::EnumShortcuts(
      scratch_.Join(L"links"),
      [&](const CShortcutInfo& shortcut, bool* match, bool* stop) {
        // Both flags arrive false on every call, as the callback's contract requires.
        EXPECT_FALSE(*match);
        EXPECT_FALSE(*stop);
        seen.push_back(shortcut.shortcut_file_name);
        *match = true;
      },
      &found);
  // The unreadable link is never shown to the callback.
  EXPECT_EQ(std::vector<std::wstring>{L"Some App.lnk"}, seen);
  EXPECT_EQ(1, count);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(link, found[0].shortcut_path);
  EXPECT_EQ(L"Some App", found[0].name);
  EXPECT_EQ(target_, found[0].target_path);
  EXPECT_EQ(L"--a \"b c\"", found[0].arguments);
  // Empty because Link creates shortcuts without an app id.
  EXPECT_EQ(L"", found[0].app_user_model_id);

  // An empty folder name and a folder that does not exist both give zero matches.
  EXPECT_EQ(0, Utils::EnumShortcuts(L"", [](const CShortcutInfo&, bool* m, bool*) { *m = true; },
                                    nullptr));
  EXPECT_EQ(0, Utils::EnumShortcuts(scratch_.Join(L"missing"),
                                    [](const CShortcutInfo&, bool* m, bool*) { *m = true; }, nullptr));
}

TEST_F(ShortcutFinders, StopEndsTheWalk) {
  Link(L"a.lnk");
  Link(L"b.lnk");
  Link(L"c.lnk");
  int calls = 0;
  // Three links exist, but stop after the first match ends the walk: one call and a count of one.
  EXPECT_EQ(1, Utils::EnumShortcuts(scratch_.path(),
                                    [&](const CShortcutInfo&, bool* match, bool* stop) {
                                      ++calls;
                                      *match = *stop = true;
                                    },
                                    nullptr));
  EXPECT_EQ(1, calls);
}

TEST_F(ShortcutFinders, ReadShortcutTakesTheAppIdFromTheStore) {
  CShortcutInfo shortcut;
  shortcut.shortcut_path = Link(L"Mivo.lnk");
  CFixedAppIdStore store;
  // The real store is put back right after the call and before any expectation, so the fake cannot
  // leak into other tests.
  CShortcutAppIdStore::SetForTesting(&store);
  const bool read = Utils::ReadShortcut(shortcut, &shortcut);
  CShortcutAppIdStore::SetForTesting(nullptr);
  EXPECT_TRUE(read);
  EXPECT_EQ(L"Mivo.lnk", shortcut.shortcut_file_name);
  EXPECT_EQ(target_, shortcut.target_path);
  EXPECT_EQ(L"com.electron.Mivo", shortcut.app_user_model_id);

  CShortcutInfo missing;
  missing.shortcut_path = scratch_.Join(L"gone.lnk");
  CShortcutInfo out;
  EXPECT_FALSE(Utils::ReadShortcut(missing, &out));
  // A link that cannot be loaded still gets its path copied, but no target, and ReadShortcut
  // returns false.
  EXPECT_EQ(missing.shortcut_path, out.shortcut_path);
  EXPECT_EQ(L"", out.target_path);
}

TEST_F(ShortcutFinders, ProductFinderMatchesTheProductNamesWithoutCase) {
  Link(L"mivo.lnk");
  Link(L"MIVO PLAYER.lnk");
  Link(L"\x7c73\x6c83.lnk");
  Link(L"\x30df\x30dc.lnk");
  Link(L"Other.lnk");
  Link(L"Mivo Player Helper.lnk");
  Link(L"Mivo\\Mivo.lnk");

  std::vector<CShortcutInfo> found;
  COrvelShortcutFinder finder;
  EXPECT_TRUE(finder.Find(scratch_.path(), info_, &found));
  // "mivo" matches the literal Mivo and "MIVO PLAYER" the English name, both ignoring case; Other
  // and Mivo Player Helper match nothing, and Mivo\Mivo.lnk lies in a subfolder. In sorted order
  // 'M' comes before 'm', and both come before the two non-Latin names.
  EXPECT_EQ((std::vector<std::wstring>{L"MIVO PLAYER.lnk", L"mivo.lnk", L"\x30df\x30dc.lnk",
                                       L"\x7c73\x6c83.lnk"}),
            Names(found));

  std::vector<CShortcutInfo> none;
  // A folder that does not exist gives false and leaves the vector empty.
  EXPECT_FALSE(finder.Find(scratch_.Join(L"Mivo\\sub"), info_, &none));
  EXPECT_TRUE(none.empty());
}

TEST_F(ShortcutFinders, StartMenuFinderSearchesTheRoamingProgramsFolder) {
  // Redirecting APPDATA moves the Start Menu search into the scratch folder for this test.
  CScopedEnvVar app_data(L"APPDATA", scratch_.Join(L"Roaming"));
  Link(L"Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Mivo.lnk");
  Link(L"Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Mivo\\Mivo Player.lnk");
  std::vector<CShortcutInfo> found;
  EXPECT_TRUE(ProjUtils::FindStartMenuShortcuts(info_, &found));
  // Only the top-level link is found; the one in the Mivo subfolder is not.
  EXPECT_EQ(std::vector<std::wstring>{L"Mivo.lnk"}, Names(found));
}

}  // namespace
