/*
 * Tests CustomExceptionManager in a real temporary folder, with a clock the fixture controls
 * through now_ms_. Files are written either through the store or directly, as another writer could
 * leave them. The tests then check the names on disk, the header values read back, the LoadNext
 * order, the skipping of records that name files outside the store, and the age cap across manager
 * lifetimes.
 */
#include "monitor_sdk/exceptions/custom_exception_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

class CustomExceptionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The work folder sits under the temporary folder, and the store folder below it is
    // work\files\custom_exception\7777, as the constructor builds it.
    sdk_.reset(new TestSdkEnv(7777, "https://localhost:1", dir_.path().Append(L"work").AsUTF8()));
  }
  std::unique_ptr<CustomExceptionManager> MakeStore() {
    // The clock reads now_ms_ at each call, so a test moves time by assigning it; the store's
    // creation time is now_ms_ when MakeStore runs.
    return std::make_unique<CustomExceptionManager>(sdk_->env(), [this] { return now_ms_; });
  }
  FilePath StoreDir() const {
    return dir_.path().Append(L"work").Append(L"files").Append(L"custom_exception").Append(L"7777");
  }
  std::vector<std::wstring> Names() const {
    return veltrin_base::ListDirectoryNames(StoreDir(), veltrin_base::kListFiles);
  }
  // A cache file as another writer could have left it.
  void WriteCacheFile(const std::wstring& name, const std::string& record) {
    RecordFile file(StoreDir().Append(name));
    // The same slack of 100 bytes that the store itself uses.
    ASSERT_TRUE(file.Create(record.size() + 100, std::string()));
    ASSERT_EQ(RecordFile::kAppended, file.Append(record.data(), record.size()));
    file.Close();
  }
  // Backslashes are doubled so that the JSON record parses back to the exact path; for example,
  // C:\a is written as C:\\a.
  static std::string RecordFor(const FilePath& details) {
    std::string path = details.AsUTF8();
    std::string escaped;
    for (char c : path) {
      if (c == '\\') escaped += '\\';
      escaped += c;
    }
    return "{\"file_path\":\"" + escaped + "\",\"timestamp\":\"5\"}";
  }

  TestTempDir dir_;
  std::unique_ptr<TestSdkEnv> sdk_;
  int64_t now_ms_ = 1000000;
};

TEST_F(CustomExceptionManagerTest, SavesTwoFilesPerExceptionAndLoadsTheHeaderBack) {
  std::unique_ptr<CustomExceptionManager> store = MakeStore();
  // With middle 0 and counts 0 and 1, the saves are named ..._0_0_1000100 and ..._1_0_1000200.
  now_ms_ = 1000100;
  store->SaveException("{\"a\":1}", 1234);
  now_ms_ = 1000200;
  store->SaveException("{\"b\":2}", 0);
  EXPECT_EQ((std::vector<std::wstring>{L"cache_0_0_1000100", L"cache_1_0_1000200",
                                       L"details_0_0_1000100", L"details_1_0_1000200"}),
            Names());
  EXPECT_EQ("{\"a\":1}", veltrin_base::ReadFileToString(StoreDir().Append(L"details_0_0_1000100")));

  const CachedCustomException first = store->LoadNext();
  ASSERT_TRUE(first.loaded);
  EXPECT_EQ(StoreDir().Append(L"cache_0_0_1000100"), first.cache_path);
  EXPECT_EQ(StoreDir().Append(L"details_0_0_1000100"), first.details_path);
  // These values come from the configuration the test SDK environment sets up.
  EXPECT_EQ("1.2.3", first.app_version);
  EXPECT_EQ("7", first.app_minor_version);
  EXPECT_EQ("b1", first.build_id);
  EXPECT_EQ("s1", first.session_id);
  EXPECT_EQ("stable", first.channel);
  EXPECT_EQ("installer", first.process_name);
  EXPECT_EQ("amd64", first.arch);
  EXPECT_EQ("1234", first.timestamp);
  // This program writes neither member.
  EXPECT_EQ("", first.guid);
  EXPECT_FALSE(first.delete_file);

  // Removing takes the details file with it.
  store->Remove(first);
  EXPECT_EQ((std::vector<std::wstring>{L"cache_1_0_1000200", L"details_1_0_1000200"}), Names());
  store->Remove(store->LoadNext());
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(store->LoadNext().loaded);
}

// The store is made at 1000000. Only 1000200 and 1000300, with middle 0 and later times, are
// current and come first; the rest follow by time, with 1000050 last because its middle differs.
TEST_F(CustomExceptionManagerTest, ThisProcessFirstOldestFirstThenEarlierProcesses) {
  std::unique_ptr<CustomExceptionManager> store = MakeStore();
  // Left by earlier processes: before this store was made, or with another middle number.
  const struct {
    const wchar_t* cache;
    const wchar_t* details;
  } kFiles[] = {
      {L"cache_0_0_900000", L"details_0_0_900000"},
      {L"cache_3_0_1000300", L"details_3_0_1000300"},
      {L"cache_0_1_1000050", L"details_0_1_1000050"},
      {L"cache_2_0_1000200", L"details_2_0_1000200"},
      {L"cache_0_0_800000", L"details_0_0_800000"},
  };
  for (const auto& f : kFiles) {
    ASSERT_TRUE(WriteTestFile(StoreDir().Append(f.details), "{}"));
    WriteCacheFile(f.cache, RecordFor(StoreDir().Append(f.details)));
  }
  // Two numbers only, so the name fails to parse and is never offered.
  ASSERT_TRUE(WriteTestFile(StoreDir().Append(L"cache_1_0"), "x"));  // not a store name
  const std::vector<std::wstring> expected = {L"cache_2_0_1000200", L"cache_3_0_1000300",
                                              L"cache_0_0_800000", L"cache_0_0_900000",
                                              L"cache_0_1_1000050"};
  for (const std::wstring& name : expected) {
    const CachedCustomException next = store->LoadNext();
    ASSERT_TRUE(next.loaded);
    EXPECT_EQ(StoreDir().Append(name), next.cache_path);
    store->Remove(next);
  }
  EXPECT_FALSE(store->LoadNext().loaded);
}

TEST_F(CustomExceptionManagerTest, ASaveThatFindsItsNameTakenFails) {
  TestLogCapture log;
  // The first save's details name is details_0_0_1000000, which already exists, so creation fails;
  // no cache file is written and the count stays 0.
  std::unique_ptr<CustomExceptionManager> store = MakeStore();
  ASSERT_TRUE(WriteTestFile(StoreDir().Append(L"details_0_0_1000000"), "older"));
  store->SaveException("{}", 1);
  EXPECT_TRUE(log.Contains("[vlt_eupload] Failed to create custom exception"));
  EXPECT_EQ((std::vector<std::wstring>{L"details_0_0_1000000"}), Names());
  EXPECT_EQ("older", veltrin_base::ReadFileToString(StoreDir().Append(L"details_0_0_1000000")));
  // Only details files: nothing to offer.
  EXPECT_FALSE(store->LoadNext().loaded);
}

// A cache file names the file that is then read, uploaded and deleted, maybe by an
// elevated process: only a details file of the store's own naming in its own folder counts.
TEST_F(CustomExceptionManagerTest, RecordsNamingFilesOutsideTheStoreAreSkipped) {
  TestLogCapture log;
  std::unique_ptr<CustomExceptionManager> store = MakeStore();
  const FilePath outside = dir_.path().Append(L"secret.txt");
  ASSERT_TRUE(WriteTestFile(outside, "secret"));
  const FilePath other_store = dir_.path().Append(L"work\\files\\custom_exception\\8888");
  ASSERT_TRUE(veltrin_base::CreateDirectory(other_store));
  ASSERT_TRUE(WriteTestFile(other_store.Append(L"details_0_0_1"), "other"));
  ASSERT_TRUE(WriteTestFile(StoreDir().Append(L"notes.txt"), "own folder, foreign name"));
  // Each record fails the ownership check or parsing: a path outside, dot segments, another aid's
  // store, a foreign name, a relative path, a missing path, or text that is not JSON.
  const std::string kRecords[] = {
      RecordFor(outside),
      RecordFor(StoreDir().Append(L"..\\..\\..\\..\\secret.txt")),
      RecordFor(StoreDir().Append(L"..\\8888\\details_0_0_1")),
      RecordFor(other_store.Append(L"details_0_0_1")),
      RecordFor(StoreDir().Append(L"notes.txt")),
      RecordFor(StoreDir().Append(L"details_0_0_7\\..\\..\\8888\\details_0_0_1")),
      "{\"file_path\":\"details_0_0_1\"}",
      "{\"timestamp\":\"5\"}",
      "not json",
  };
  // Times from 1000001 on are all current and older than the good file, so each one is met first,
  // rejected and skipped.
  int64_t time = 1000001;
  for (const std::string& record : kRecords) {
    WriteCacheFile(L"cache_0_0_" + std::to_wstring(time++), record);
  }
  // A good one behind them is still offered.
  ASSERT_TRUE(WriteTestFile(StoreDir().Append(L"details_0_0_1000500"), "{}"));
  WriteCacheFile(L"cache_0_0_1000500", RecordFor(StoreDir().Append(L"details_0_0_1000500")));

  const CachedCustomException next = store->LoadNext();
  ASSERT_TRUE(next.loaded);
  EXPECT_EQ(StoreDir().Append(L"details_0_0_1000500"), next.details_path);
  store->Remove(next);
  // After the good one is removed, only rejected files remain, so nothing is offered.
  EXPECT_FALSE(store->LoadNext().loaded);
  EXPECT_TRUE(log.Contains("is not in the store"));
  EXPECT_EQ("secret", veltrin_base::ReadFileToString(outside));
  EXPECT_EQ("other", veltrin_base::ReadFileToString(other_store.Append(L"details_0_0_1")));
  EXPECT_TRUE(veltrin_base::PathExists(StoreDir().Append(L"notes.txt")));
}

// An exception that could not go out stays for the next run, but not for ever: past the
// age cap it goes, whatever state its cache file is in.
TEST_F(CustomExceptionManagerTest, KeptExceptionsWaitForTheNextRunUntilTheAgeCap) {
  const int64_t kDay = 24LL * 3600 * 1000;
  // The clock stands at 10 days; "fresh" is 1 s inside the cap and "stale" is 1 s past it.
  now_ms_ = 10 * kDay;
  const int64_t fresh = now_ms_ - CustomExceptionManager::kMaxAgeMs + 1000;
  const int64_t stale = now_ms_ - CustomExceptionManager::kMaxAgeMs - 1000;
  const std::wstring kFresh = L"_0_0_" + std::to_wstring(fresh);
  const std::wstring kStale = L"_1_0_" + std::to_wstring(stale);
  const std::wstring kStaleBroken = L"_2_0_" + std::to_wstring(stale + 1);
  std::unique_ptr<CustomExceptionManager> store = MakeStore();
  ASSERT_TRUE(WriteTestFile(StoreDir().Append(L"details" + kFresh), "{}"));
  WriteCacheFile(L"cache" + kFresh, RecordFor(StoreDir().Append(L"details" + kFresh)));
  ASSERT_TRUE(WriteTestFile(StoreDir().Append(L"details" + kStale), "{}"));
  WriteCacheFile(L"cache" + kStale, RecordFor(StoreDir().Append(L"details" + kStale)));
  // Broken and stale: it is rejected as unreadable and, being expired, its cache file is deleted.
  WriteCacheFile(L"cache" + kStaleBroken, "not json");

  // None of these is current, so the order is stale, stale broken, then fresh. Stale goes through
  // Remove with its details, stale broken loses only its cache file, and fresh is returned.
  const CachedCustomException next = store->LoadNext();
  ASSERT_TRUE(next.loaded);
  EXPECT_EQ(StoreDir().Append(L"cache" + kFresh), next.cache_path);
  // The stale ones went on the way, the kept one stays and is not offered again.
  EXPECT_EQ((std::vector<std::wstring>{L"cache" + kFresh, L"details" + kFresh}), Names());
  // The exception is kept, not removed: nothing more is offered, yet both files stay.
  store->KeepForNextRun(next);
  EXPECT_FALSE(store->LoadNext().loaded);
  EXPECT_EQ((std::vector<std::wstring>{L"cache" + kFresh, L"details" + kFresh}), Names());

  // The next run offers it again; a day later it is past the cap.
  EXPECT_TRUE(MakeStore()->LoadNext().loaded);
  // A day later, fresh is a day minus 1 s past the cap, so LoadNext removes it together with its
  // details file.
  now_ms_ += kDay;
  EXPECT_FALSE(MakeStore()->LoadNext().loaded);
  EXPECT_TRUE(Names().empty());
}

TEST(CustomExceptionStoreNameTest, WholeNamesWithAllThreeNumbersOnly) {
  const struct {
    const wchar_t* name;
    bool ok;
  } kCases[] = {
      {L"cache_0_0_1714550400000", true}, {L"cache_12_0_5", true},
      {L"cache_0_0", false},              {L"cache_0_0_5x", false},
      {L"cache_0_0_5.tmp", false},        {L"details_0_0_5", false},
      {L"xcache_0_0_5", false},           {L"cache__0_5", false},
  };
  for (const auto& c : kCases) {
    int count = 0, middle = 0;
    int64_t time = 0;
    // Every case is parsed with the "cache_" prefix, so the "details_" name fails as well.
    EXPECT_EQ(c.ok, ParseStoreFileName(c.name, L"cache_", &count, &middle, &time)) << c.name;
  }
}

}  // namespace
}  // namespace veltrin
