/*
 * Tests the open-time checks of BuildConfig case by case from one known-good argument set, and the
 * block size and count it derives. Also tests the decoded key and cleaned process name, the
 * time-zone suffix, and folder creation through CreateFolderTree and through trsk_open.
 */
#include "monitor_sdk/trsk/trsk_config.h"

#include <gtest/gtest.h>

#include <string>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

// 128 hex characters, which is 2 * kPublicKeySize, so the good arguments pass the key length and
// digit checks.
const std::string kKey(128, 'a');

trsk::ConfigArgs GoodArgs() {
  trsk::ConfigArgs args;
  args.name = L"default";
  // The colons are there so that the process-name test can see them turned into dashes.
  args.process_name = L"C:app:x";
  args.log_dir = L"C:\\log";
  args.cache_dir = L"C:\\cache";
  args.version = "1.0.0";
  args.block_size = 65536;
  // Exactly three blocks of 65536, so the good case needs no rounding.
  args.cache_size = 196608;
  args.compress_type = TRSK_COMPRESS_ZSTD;
  args.encrypt_mode = 1;
  args.curve = TRSK_CURVE_SECP256K1;
  args.server_key_hex = kKey.c_str();
  return args;
}

TEST(TrskConfigTest, ChecksAtOpen) {
  // One character short, so it fails the length check before any decoding.
  const std::string short_key(127, 'a');
  // Right length, so only DecodeHex can reject it, on the final 'g'.
  const std::string bad_digit = std::string(127, 'a') + "g";
  // One byte over the 255 that a one-byte header field can carry.
  const std::string long_version(256, 'v');
  struct Case {
    const char* what;
    void (*change)(trsk::ConfigArgs*, const std::string&);
    const std::string* text;
    int expected;
  } cases[] = {
      {"good", [](trsk::ConfigArgs*, const std::string&) {}, nullptr, TRSK_OK},
      {"no log dir", [](trsk::ConfigArgs* a, const std::string&) { a->log_dir = nullptr; },
       nullptr, TRSK_ERR_ARGUMENT},
      {"no cache dir", [](trsk::ConfigArgs* a, const std::string&) { a->cache_dir = nullptr; },
       nullptr, TRSK_ERR_ARGUMENT},
      {"no version", [](trsk::ConfigArgs* a, const std::string&) { a->version = nullptr; },
       nullptr, TRSK_ERR_ARGUMENT},
      {"version over 255 bytes",
       [](trsk::ConfigArgs* a, const std::string& t) { a->version = t.c_str(); }, &long_version,
       TRSK_ERR_ARGUMENT},
      {"plain with a curve",
       [](trsk::ConfigArgs* a, const std::string&) {
         a->encrypt_mode = 0;
         a->curve = TRSK_CURVE_SECP256K1;
       },
       nullptr, TRSK_ERR_ARGUMENT},
      {"plain without a curve",
       [](trsk::ConfigArgs* a, const std::string&) {
         a->encrypt_mode = 0;
         a->curve = 0;
         a->server_key_hex = nullptr;
       },
       nullptr, TRSK_OK},
      {"enciphered without a curve",
       [](trsk::ConfigArgs* a, const std::string&) { a->curve = 0; }, nullptr,
       TRSK_ERR_ARGUMENT},
      {"unknown curve", [](trsk::ConfigArgs* a, const std::string&) { a->curve = 3; }, nullptr,
       TRSK_ERR_ARGUMENT},
      {"no server key",
       [](trsk::ConfigArgs* a, const std::string&) { a->server_key_hex = nullptr; }, nullptr,
       TRSK_ERR_ARGUMENT},
      {"key of 127 characters",
       [](trsk::ConfigArgs* a, const std::string& t) { a->server_key_hex = t.c_str(); },
       &short_key, TRSK_ERR_ARGUMENT},
      {"key with a non-hex digit",
       [](trsk::ConfigArgs* a, const std::string& t) { a->server_key_hex = t.c_str(); },
       &bad_digit, TRSK_ERR_ARGUMENT},
      {"unknown compress type",
       [](trsk::ConfigArgs* a, const std::string&) { a->compress_type = 1; }, nullptr,
       TRSK_ERR_ARGUMENT},
      {"encrypt mode 3", [](trsk::ConfigArgs* a, const std::string&) { a->encrypt_mode = 3; },
       nullptr, TRSK_OK},
      {"encrypt mode 4", [](trsk::ConfigArgs* a, const std::string&) { a->encrypt_mode = 4; },
       nullptr, TRSK_ERR_ARGUMENT},
  };
  // Passed to changes whose case has no text of its own; those lambdas ignore it.
  const std::string none;
  for (const Case& c : cases) {
    // Each case starts from fresh good arguments, so only its own change can make it fail.
    trsk::ConfigArgs args = GoodArgs();
    c.change(&args, c.text ? *c.text : none);
    trsk::Config config;
    EXPECT_EQ(c.expected, trsk::BuildConfig(args, &config)) << c.what;
  }
}

TEST(TrskConfigTest, BlockSizeAndCount) {
  struct Case {
    int block_size;
    int64_t cache_size;
    int expected_size;
    int64_t expected_count;
  } cases[] = {
      {65536, 196608, 65536, 3},
      {65536, 100000, 65536, 2},  // 98304, raised to two blocks
      {5000, 100000, 4096, 24},
      {100, 0, 4096, 2},
  };
  // The second row traces 100000 down to 98304, which is below two blocks, so it is raised to
  // 131072, giving 2 blocks.
  for (const Case& c : cases) {
    trsk::ConfigArgs args = GoodArgs();
    args.block_size = c.block_size;
    args.cache_size = c.cache_size;
    trsk::Config config;
    ASSERT_EQ(TRSK_OK, trsk::BuildConfig(args, &config));
    EXPECT_EQ(c.expected_size, config.block_size) << c.block_size << " " << c.cache_size;
    EXPECT_EQ(c.expected_count, config.block_count) << c.block_size << " " << c.cache_size;
  }
}

TEST(TrskConfigTest, DecodedKeyAndProcessName) {
  trsk::ConfigArgs args = GoodArgs();
  // "00FFa5" followed by 122 zeros is 128 characters, and it mixes upper- and lower-case digits.
  std::string key = "00FFa5" + std::string(122, '0');
  args.server_key_hex = key.c_str();
  trsk::Config config;
  ASSERT_EQ(TRSK_OK, trsk::BuildConfig(args, &config));
  ASSERT_EQ(64u, config.server_key.size());
  EXPECT_EQ(0x00, config.server_key[0]);
  EXPECT_EQ(0xFF, config.server_key[1]);
  EXPECT_EQ(0xA5, config.server_key[2]);
  EXPECT_EQ(L"C-app-x", config.process_name);
  EXPECT_EQ(GetCurrentProcessId(), config.pid);
}

TEST(TrskConfigTest, TimeZoneSuffix) {
  // The minutes are dropped: 330 / 60 = 5 whole hours, giving "+0500".
  EXPECT_EQ("+0500", trsk::TimeZoneText(-330));
  // A positive bias means local time is behind UTC, so the sign is '-'.
  EXPECT_EQ("-0100", trsk::TimeZoneText(60));
  // Zero takes '+', since only a positive bias gives '-'.
  EXPECT_EQ("+0000", trsk::TimeZoneText(0));
  EXPECT_EQ("+0800", trsk::TimeZoneText(-480));
}

TEST(TrskConfigTest, OpenCreatesNestedFoldersAndReportsFailures) {
  trsk_test::ScratchDir dir;
  std::wstring nested = dir.Sub(L"a\\b\\c");
  EXPECT_EQ(TRSK_OK, trsk::CreateFolderTree(nested));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(nested.c_str()));
  // Creating a folder that already exists still succeeds.
  EXPECT_EQ(TRSK_OK, trsk::CreateFolderTree(nested));
  EXPECT_EQ(TRSK_ERR_ARGUMENT, trsk::CreateFolderTree(L""));
  // A file in the way of a folder.
  std::wstring file = dir.Sub(L"file");
  // CREATE_NEW makes an empty file, and its handle is closed at once so only the name stays in the
  // way.
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  EXPECT_EQ(TRSK_ERR_CREATE, trsk::CreateFolderTree(file + L"\\sub"));
  EXPECT_EQ(TRSK_ERR_CREATE, trsk::CreateFolderTree(file));  // a file is no folder

  // A non-null starting value lets the checks below see trsk_open clear the handle when it fails.
  trsk_handle* handle = reinterpret_cast<trsk_handle*>(1);
  // The log folder would have to sit under a file, so opening fails as a create error.
  EXPECT_EQ(TRSK_ERR_CREATE,
            trsk_open(&handle, 0, 0, L"default", L"app", (file + L"\\log").c_str(), 1 << 20,
                      1 << 20, 1, dir.Sub(L"cache").c_str(), 65536, 196608, "1", 1, 0, 1, 2, 0,
                      0, nullptr));
  EXPECT_EQ(nullptr, handle);
  // Here the log folder is fine and the cache folder sits under the file instead.
  EXPECT_EQ(TRSK_ERR_CREATE,
            trsk_open(&handle, 0, 0, L"default", L"app", dir.Sub(L"log").c_str(), 1 << 20,
                      1 << 20, 1, (file + L"\\cache").c_str(), 65536, 196608, "1", 1, 0, 1, 2, 0,
                      0, nullptr));
  EXPECT_EQ(nullptr, handle);
}

}  // namespace
