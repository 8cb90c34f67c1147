// Where a program's log goes. An elevated program writes its log in folders of its user's,
// where the user can plant links (Linux symbolic links here, which Wine shows as
// directory links) and second hard links: the log folder is reached by the folder walk
// from the user's profile and the file opened relative to it, so no line goes elsewhere.
// A profile that the system itself reaches through a link still gets its log.
#include <windows.h>

#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/text_conversion.h"

namespace {

const char kStart[] = "------------ Log start -------------";

std::string ReadAll(const std::wstring& path) {
  std::string bytes;
  if (Utils::ReadFileToString(path, &bytes) < 0) return "<missing>";
  return bytes;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// What run writes to the standard error.
std::string StandardErrorOf(const std::wstring& capture, const std::function<void()>& run) {
  fflush(stderr);
  const int saved = _dup(_fileno(stderr));
  if (saved < 0 || !_wfreopen(capture.c_str(), L"w", stderr)) return "<not captured>";
  run();
  fflush(stderr);
  _dup2(saved, _fileno(stderr));
  _close(saved);
  return ReadAll(capture);
}

// scratch\profile is the user's profile as the system records it, with its local
// application-data folder; scratch\victim what planted links lead to.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
    ASSERT_TRUE(Utils::EnsureDirectory(local_, false));
    ASSERT_TRUE(Utils::EnsureDirectory(victim_, false));
    ASSERT_EQ(4, Utils::WriteStringToFile(victim_file_, "keep", false));
    app_.MutableProductInfo().name_en = L"Mivo";
    SetLogEncodeDisabled(true);
  }
  void TearDown() override {
    OpenLogFile(Utils::WalkResult::kFailed, Utils::CWalkedFolder(), L"");
    Utils::SetWalkHookForTesting(nullptr);
    Utils::SetUserProfileRootForTesting(std::wstring());
    for (const std::wstring& link : links_) test_unix_link::Remove(link);
  }
  void Link(const std::wstring& link, const std::wstring& target) {
    links_.push_back(link);
    ASSERT_TRUE(test_unix_link::Make(link, target));
  }
  // The launcher's log: <local app data>\Mivo\User Data\sdk_storage\log\Mivo-launcher.log.
  std::string InitLauncherLog() {
    return StandardErrorOf(scratch_.Join(L"stderr.txt"), [this] {
      app_.InitLog(Utils::UserFolder::kLocal, L"Mivo\\User Data", L"launcher", true);
      LogInfo(L"a line of this run");
    });
  }
  std::wstring LogFolderIn(const std::wstring& local) const {
    return Utils::JoinPath(local, L"Mivo\\User Data\\sdk_storage\\log");
  }

  CTestScratchDir scratch_;
  CTestOrvelApp app_;
  const std::wstring profile_ = scratch_.Join(L"profile");
  const std::wstring local_ = scratch_.Join(L"profile\\AppData\\Local");
  const std::wstring victim_ = scratch_.Join(L"victim");
  const std::wstring victim_file_ = Utils::JoinPath(victim_, L"Mivo-launcher.log");
  std::vector<std::wstring> links_;
};

TEST_F(LogFile, AppendsToItsFileWhateverTheSpellingOfTheFolder) {
  const std::wstring dir = scratch_.Join(L"given");
  const std::wstring file = Utils::JoinPath(dir, L"Mivo-test.log");
  OpenLogFile(dir, L"Mivo-test.log");
  OpenLogFile(scratch_.Join(L"GIVEN\\.\\x\\.."), L"Mivo-test.log");
  // The temporary folder often comes with 8.3 names.
  wchar_t short_dir[MAX_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameW(dir.c_str(), short_dir, MAX_PATH));
  ASSERT_NE(dir, std::wstring(short_dir));
  OpenLogFile(short_dir, L"Mivo-test.log");
  EXPECT_EQ(3u, CountOf(ReadAll(file), kStart));
  // Readers that do not share deletion still open the file the log created.
  OpenLogFile(dir, L"fresh.log");
  CScopedKernelHandle reader(CreateFileW(Utils::JoinPath(dir, L"fresh.log").c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader.valid()) << GetLastError();
}

// A folder given by the caller (the installer's log_dir): empty and relative ones are
// joined to the current directory as written, and one that cannot be used says why.
TEST_F(LogFile, AGivenFolderIsTakenAsWrittenOrRefusedForWhatItIs) {
  const std::wstring current = scratch_.Join(L"current");
  ASSERT_TRUE(Utils::EnsureDirectory(current, false));
  wchar_t saved[MAX_PATH] = {};
  ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, saved));
  ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
  const struct {
    const char* name;
    std::wstring given;
    std::wstring file;  // empty: no log
    const char* said;   // what the run says on the standard error
  } cases[] = {
      {"empty", L"", Utils::JoinPath(current, L"Mivo-test.log"), ""},
      {"relative", L"logs\\here", Utils::JoinPath(current, L"logs\\here\\Mivo-test.log"), ""},
      {"a name no folder can have", scratch_.Join(L"a|b"), L"", "not opened: not a valid folder name, error=123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string said = StandardErrorOf(scratch_.Join(L"stderr.txt"), [&] {
      OpenLogFile(c.given, L"Mivo-test.log");
      LogInfo(L"a line of this run");
    });
    OpenLogFile(Utils::WalkResult::kFailed, Utils::CWalkedFolder(), L"");
    if (*c.said) {
      EXPECT_EQ(1u, CountOf(said, c.said)) << said;
    } else {
      EXPECT_EQ("", said);
    }
    if (!c.file.empty()) {
      EXPECT_EQ(1u, CountOf(ReadAll(c.file), "a line of this run"));
    }
  }
  SetCurrentDirectoryW(saved);
}

TEST_F(LogFile, AProfileTheSystemReachesThroughALinkStillGetsItsLog) {
  const std::wstring linked_profile = scratch_.Join(L"linked profile");
  Link(linked_profile, profile_);
  Utils::SetUserProfileRootForTesting(linked_profile);
  CScopedEnvVar local(L"LOCALAPPDATA", Utils::JoinPath(linked_profile, L"AppData\\Local"));
  EXPECT_EQ("", InitLauncherLog());
  const std::string log = ReadAll(Utils::JoinPath(LogFolderIn(local_), L"Mivo-launcher.log"));
  EXPECT_EQ(1u, CountOf(log, kStart)) << log;
  EXPECT_EQ(1u, CountOf(log, "a line of this run")) << log;
}

// Below the profile every level is the user's: a link there takes no line, and the run
// says once that it has no log.
TEST_F(LogFile, LinksBelowTheProfileTakeNoLine) {
  Utils::SetUserProfileRootForTesting(profile_);
  CScopedEnvVar local(L"LOCALAPPDATA", local_);
  const std::wstring log_folder = LogFolderIn(local_);
  ASSERT_TRUE(Utils::EnsureDirectory(Utils::GetDirectoryPart(log_folder), false));
  const std::wstring hard_target = Utils::JoinPath(victim_, L"hard.log");
  ASSERT_EQ(4, Utils::WriteStringToFile(hard_target, "keep", false));
  const struct {
    const char* name;
    std::function<void()> plant;
    const char* said;
  } cases[] = {
      {"the log folder a link", [&] { Link(log_folder, victim_); }, "not opened: a link on the path"},
      {"the log file a link",
       [&] {
         ASSERT_TRUE(Utils::EnsureDirectory(log_folder, false));
         Link(Utils::JoinPath(log_folder, L"Mivo-launcher.log"), victim_file_);
       },
       "refused: a link on the path"},
      {"the log file a second name",
       [&] {
         ASSERT_TRUE(Utils::EnsureDirectory(log_folder, false));
         ASSERT_TRUE(CreateHardLinkW(Utils::JoinPath(log_folder, L"Mivo-launcher.log").c_str(),
                                     hard_target.c_str(), nullptr))
             << GetLastError();
       },
       "refused: a file with more than one name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const std::string said = InitLauncherLog();
    EXPECT_EQ(1u, CountOf(said, "OpenLogFile ")) << said;
    EXPECT_EQ(1u, CountOf(said, c.said)) << said;
    EXPECT_EQ("keep", ReadAll(victim_file_));
    EXPECT_EQ("keep", ReadAll(hard_target));
    EXPECT_EQ(std::vector<std::wstring>{}, [&] {
      std::vector<std::wstring> names;
      Utils::ForEachFile(Utils::JoinPath(victim_, L"*"), [&names](const WIN32_FIND_DATAW& data) {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L".." && name != L"Mivo-launcher.log" && name != L"hard.log") names.push_back(name);
        return true;
      });
      return names;
    }());
    for (const std::wstring& link : links_) test_unix_link::Remove(link);
    links_.clear();
    DeleteFileW(Utils::JoinPath(log_folder, L"Mivo-launcher.log").c_str());
  }
}

// The log folder renamed away and a link put in its place after the walk held it and the
// file was opened in it: the line goes to the held folder, or, refused, nowhere.
std::wstring g_log_folder;
std::wstring g_victim;

TEST_F(LogFile, TheHeldLogFolderSwappedForALinkKeepsTheVictimWhole) {
  Utils::SetUserProfileRootForTesting(profile_);
  CScopedEnvVar local(L"LOCALAPPDATA", local_);
  g_log_folder = LogFolderIn(local_);
  g_victim = victim_;
  links_.push_back(g_log_folder);
  Utils::SetWalkHookForTesting([](const std::wstring& path) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, L".log") != 0) return;
    Utils::SetWalkHookForTesting(nullptr);
    EXPECT_TRUE(MoveFileW(g_log_folder.c_str(), (g_log_folder + L".moved").c_str())) << GetLastError();
    EXPECT_TRUE(test_unix_link::Make(g_log_folder, g_victim));
  });
  InitLauncherLog();
  EXPECT_EQ("keep", ReadAll(victim_file_));
  EXPECT_FALSE(Utils::IsExistingDirectory(Utils::JoinPath(victim_, L"sdk_storage")));
  // The line went to the held folder's file, or, refused, nowhere.
  const std::string held = ReadAll(Utils::JoinPath(g_log_folder + L".moved", L"Mivo-launcher.log"));
  EXPECT_GE(1u, CountOf(held, "a line of this run")) << held;
}

}  // namespace
