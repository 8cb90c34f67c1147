// An elevated program appends to files in folders of the user's (its log, the update
// report). Links the user plants there (Linux symbolic links, which Wine shows as directory
// links) and second hard links must never turn the append into a write to another file.
#include "framework/files/no_follow_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"
#include "tests/e2e/e2e_support.h"

namespace {

std::string ReadAll(const std::wstring& path) {
  std::string bytes;
  if (Utils::ReadFileToString(path, &bytes) < 0) return "<missing>";
  return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Append(const std::wstring& path, const std::string& bytes, Utils::NoFollowOpen* result) {
  CScopedKernelHandle file;
  *result = Utils::OpenForAppendNoFollow(path, &file);
  if (*result != Utils::NoFollowOpen::kOpened) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

class NoFollowFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Utils::EnsureDirectory(data_, false));
    ASSERT_TRUE(Utils::EnsureDirectory(victim_, false));
    ASSERT_EQ(4, Utils::WriteStringToFile(victim_file_, "keep", false));
  }
  void TearDown() override {
    Utils::SetNoFollowOpenHookForTesting(nullptr);
    // Also the link to nothing, which Windows programs do not see: left behind, it would
    // outlive the folder it leads into.
    for (const wchar_t* link : {L"parent", L"last.log", L"dangling.log", L"swap"}) {
      e2e::RemoveLink(Utils::JoinPath(data_, link));
    }
  }

  CTestScratchDir scratch_;
  const std::wstring data_ = scratch_.Join(L"data");
  const std::wstring victim_ = scratch_.Join(L"victim");
  const std::wstring victim_file_ = Utils::JoinPath(victim_, L"victim.log");
};

TEST_F(NoFollowFile, CreatesThenAppends) {
  const std::wstring path = Utils::JoinPath(data_, L"a.log");
  Utils::NoFollowOpen result;
  EXPECT_TRUE(Append(path, "one\n", &result));
  EXPECT_TRUE(Append(path, "two\n", &result));
  EXPECT_EQ("one\ntwo\n", ReadAll(path));
  // The same file by another spelling of its path.
  EXPECT_TRUE(Append(scratch_.Join(L"DATA\\.\\x\\..\\A.LOG"), "three\n", &result));
  EXPECT_EQ("one\ntwo\nthree\n", ReadAll(path));
  // The temporary folder often comes with 8.3 names; the handle names it in long ones.
  wchar_t short_dir[MAX_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameW(data_.c_str(), short_dir, MAX_PATH));
  ASSERT_NE(data_, std::wstring(short_dir));
  EXPECT_TRUE(Append(Utils::JoinPath(short_dir, L"a.log"), "four\n", &result));
  EXPECT_EQ("one\ntwo\nthree\nfour\n", ReadAll(path));
  // Readers that do not share deletion still open a file the call created.
  CScopedKernelHandle created;
  const std::wstring fresh = Utils::JoinPath(data_, L"fresh.log");
  ASSERT_EQ(Utils::NoFollowOpen::kOpened, Utils::OpenForAppendNoFollow(fresh, &created));
  CScopedKernelHandle reader(CreateFileW(fresh.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader.valid()) << GetLastError();
}

TEST_F(NoFollowFile, RefusesLinksAndSecondNamesAndLeavesTheVictimAlone) {
  ASSERT_TRUE(e2e::MakeLink(Utils::JoinPath(data_, L"parent"), victim_));
  e2e::MakeLink(Utils::JoinPath(data_, L"last.log"), victim_file_);
  e2e::MakeLink(Utils::JoinPath(data_, L"dangling.log"), Utils::JoinPath(victim_, L"made.log"));
  ASSERT_TRUE(Exists(Utils::JoinPath(data_, L"last.log")));
  // A file of its own: a second name of victim.log would refuse the other cases too.
  const std::wstring hard_target = Utils::JoinPath(victim_, L"hard.log");
  ASSERT_EQ(4, Utils::WriteStringToFile(hard_target, "keep", false));
  ASSERT_TRUE(CreateHardLinkW(Utils::JoinPath(data_, L"hard.log").c_str(), hard_target.c_str(), nullptr))
      << GetLastError();
  const struct {
    const char* name;
    const wchar_t* path;
    Utils::NoFollowOpen expected;
  } cases[] = {
      {"link above an existing file", L"parent\\victim.log", Utils::NoFollowOpen::kLinked},
      {"link above a new file", L"parent\\made.log", Utils::NoFollowOpen::kLinked},
      {"link as the file", L"last.log", Utils::NoFollowOpen::kLinked},
      {"second hard link", L"hard.log", Utils::NoFollowOpen::kHardLinked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::NoFollowOpen result;
    EXPECT_FALSE(Append(Utils::JoinPath(data_, c.path), "planted", &result));
    EXPECT_EQ(static_cast<int>(c.expected), static_cast<int>(result));
  }
  // A link to nothing is neither created through nor opened.
  Utils::NoFollowOpen result;
  EXPECT_FALSE(Append(Utils::JoinPath(data_, L"dangling.log"), "planted", &result));
  EXPECT_EQ("keep", ReadAll(victim_file_));
  EXPECT_EQ("keep", ReadAll(hard_target));
  EXPECT_FALSE(Exists(Utils::JoinPath(victim_, L"made.log")));
}

// The check reads the handle, so a link swapped in after the open does not move the
// write: it lands in the file that was opened, or nowhere. (Wine moves a folder that holds
// an open file; Windows refuses that move, which closes this road there already.)
std::wstring g_swap_dir;
std::wstring g_swap_target;

TEST_F(NoFollowFile, ALinkSwappedInAfterTheOpenDoesNotMoveTheWrite) {
  g_swap_dir = Utils::JoinPath(data_, L"swap");
  g_swap_target = victim_;
  ASSERT_TRUE(Utils::EnsureDirectory(g_swap_dir, false));
  const std::wstring path = Utils::JoinPath(g_swap_dir, L"victim.log");
  ASSERT_EQ(2, Utils::WriteStringToFile(path, "a\n", false));
  Utils::SetNoFollowOpenHookForTesting([](const std::wstring&) {
    EXPECT_TRUE(MoveFileW(g_swap_dir.c_str(), (g_swap_dir + L".old").c_str())) << GetLastError();
    EXPECT_TRUE(e2e::MakeLink(g_swap_dir, g_swap_target));
  });
  Utils::NoFollowOpen result;
  const bool written = Append(path, "b\n", &result);
  EXPECT_EQ("keep", ReadAll(victim_file_));
  EXPECT_EQ(written ? "a\nb\n" : "a\n", ReadAll(Utils::JoinPath(g_swap_dir + L".old", L"victim.log")));
}

}  // namespace

namespace {

// The folder exchanged with a link to the victim's folder, back and forth from outside,
// while the file is opened again and again: Wine resolves the path's text once for the
// open and again for the handle's final path, so the two can disagree, beyond any seam.
// Whatever each open finds, nothing is written to the victim.
TEST_F(NoFollowFile, AFolderRacingWithALinkTakesNoWrite) {
  const std::wstring folder = Utils::JoinPath(data_, L"raced");
  ASSERT_TRUE(Utils::EnsureDirectory(folder, false));
  const std::wstring path = Utils::JoinPath(folder, L"victim.log");
  int opened = 0;
  {
    e2e::CRacingLinkSwap swap(folder, victim_);
    ASSERT_TRUE(swap.running());
    for (int i = 0; i < 100; ++i) {
      Utils::NoFollowOpen result;
      if (Append(path, "x\n", &result)) ++opened;
    }
  }
  EXPECT_EQ("keep", ReadAll(victim_file_));
  // The folder's own file took every write that was made.
  const std::string own = ReadAll(path);
  EXPECT_EQ(static_cast<size_t>(opened) * 2, own == "<missing>" ? 0 : own.size());
}

}  // namespace
