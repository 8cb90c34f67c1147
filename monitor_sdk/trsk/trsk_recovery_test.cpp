// Blocks left by an earlier run: written out first, in order, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_block.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

using trsk_test::KeyPair;
using trsk_test::ScratchDir;

// One run's write-out form; Open below passes stream_mode, compress_type and encrypt_mode straight
// to trsk_open.
struct Settings {
  int stream_mode;
  uint8_t compress_type;
  uint8_t encrypt_mode;
};

// Opens the library over dir's log and cache folders with a 196608-byte cache of 65536-byte
// blocks, so three blocks numbered 00000 to 00002. The curve is given only when enciphering. A
// failed open is reported, but whatever handle it left is still returned.
trsk_handle* Open(const ScratchDir& dir, const Settings& s, const KeyPair& server) {
  std::string key = server.PublicHex();
  trsk_handle* handle = nullptr;
  int rc = trsk_open(&handle, 0, 0, L"default", L"app", dir.Sub(L"log").c_str(), 4 << 20,
                     64 << 20, 7, dir.Sub(L"cache").c_str(), 65536, 196608, "1.0", s.stream_mode,
                     0, 1, s.compress_type, s.encrypt_mode,
                     s.encrypt_mode ? TRSK_CURVE_SECP256K1 : 0, key.c_str());
  EXPECT_EQ(TRSK_OK, rc);
  return handle;
}

// Decodes every log record with the server's private key and returns the text of each line in
// record order, optionally handing back the records for header checks.
std::vector<std::string> ReadBack(const ScratchDir& dir, const KeyPair& server,
                                  std::vector<trsk::DecodedRecord>* records = nullptr) {
  std::vector<trsk::DecodedRecord> all;
  std::string error;
  EXPECT_TRUE(trsk_test::DecodeLogs(server, dir.Sub(L"log"), &all, &error)) << error;
  std::vector<std::string> texts;
  for (const trsk::DecodedRecord& record : all) {
    for (const std::string& line : record.lines) texts.push_back(trsk_test::LineText(line));
  }
  if (records) *records = all;
  return texts;
}

// The configuration of a run that left blocks in the cache folder of |dir|.
trsk::Config EarlierRun(const ScratchDir& dir) {
  // Only the fields that name and size block files are set. The open in Open must find the blocks
  // made with this configuration, and it uses the same name, process, folder, block size and
  // version.
  trsk::Config earlier;
  earlier.name = L"default";
  earlier.process_name = L"app";
  earlier.cache_dir = dir.Sub(L"cache");
  earlier.block_size = 65536;
  earlier.version = "1.0";
  return earlier;
}

TEST(TrskRecoveryTest, OldBlocksGoFirstByFirstStampAndExtrasGoAway) {
  ScratchDir dir;
  KeyPair server = KeyPair::Make(TRSK_CURVE_SECP256K1);
  // The earlier run wrote plain blocks; this one compresses and enciphers.
  const trsk::Config earlier = EarlierRun(dir);
  ASSERT_EQ(TRSK_OK, trsk::CreateFolderTree(earlier.cache_dir));
  // Block 2 is created but left empty, and block 7 lies beyond the three blocks of the cache. The
  // stamps are out of index order, so the read-back proves that write-out goes by first stamp, not
  // by index.
  struct Old {
    uint16_t index;
    uint64_t stamp;
    const char* line;
  } olds[] = {{0, 3000000, "][, , ]third\n"}, {1, 1000000, "][, , ]first\n"},
              {2, 0, nullptr}, {7, 2000000, "][, , ]second\n"}};
  for (const Old& old : olds) {
    std::unique_ptr<trsk::CBlock> block;
    ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(earlier, nullptr, old.index, true, false, &block));
    if (old.line) {
      ASSERT_EQ(TRSK_OK, block->Append(old.line, strlen(old.line), old.stamp, trsk::LineWork()));
    }
  }
  // The reopen turns the old plain blocks into this run's form at write-out, so every record below
  // carries a 64-byte key and zstd compression.
  trsk_handle* handle = Open(dir, {1, TRSK_COMPRESS_ZSTD, 1}, server);
  ASSERT_NE(nullptr, handle);
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "new");
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_close(handle);

  std::vector<trsk::DecodedRecord> records;
  EXPECT_EQ((std::vector<std::string>{"first", "second", "third", "new"}),
            ReadBack(dir, server, &records));
  for (const trsk::DecodedRecord& record : records) {
    EXPECT_EQ(64, record.header.key_length);
    EXPECT_EQ(TRSK_COMPRESS_ZSTD, record.header.compress_type);
  }
  // The extra block 7 is gone, and the empty block 2 stays as part of the cache.
  std::vector<std::wstring> cache = trsk_test::ListFiles(dir.Sub(L"cache"), L"*");
  EXPECT_EQ((std::vector<std::wstring>{L"app__default__00000.trsk.cache",
                                       L"app__default__00001.trsk.cache",
                                       L"app__default__00002.trsk.cache"}),
            cache);
}

// A killed run may leave every block of the cache holding lines; the lines written right
// after the reopen must still find a block.
TEST(TrskRecoveryTest, LinesRightAfterAReopenWithEveryBlockFullAreKept) {
  ScratchDir dir;
  KeyPair server = KeyPair::Make(TRSK_CURVE_SECP256K1);
  const trsk::Config earlier = EarlierRun(dir);
  ASSERT_EQ(TRSK_OK, trsk::CreateFolderTree(earlier.cache_dir));
  std::vector<std::string> expected;
  for (uint16_t index = 0; index < 3; ++index) {  // the whole cache of the open below
    std::unique_ptr<trsk::CBlock> block;
    ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(earlier, nullptr, index, true, false, &block));
    const std::string line = "][, , ]old " + std::to_string(index) + "\n";
    // Stamps of 1000000, 2000000 and 3000000 keep the old lines in index order.
    ASSERT_EQ(TRSK_OK, block->Append(line.data(), line.size(), 1000000 * (index + 1),
                                     trsk::LineWork()));
    expected.push_back("old " + std::to_string(index));
  }
  trsk_handle* handle = Open(dir, {1, TRSK_COMPRESS_ZSTD, 1}, server);
  ASSERT_NE(nullptr, handle);
  // A hundred lines written right after the open must find a block even though all three blocks
  // hold old lines, and every one must come after the old ones.
  for (int i = 0; i < 100; ++i) {
    const std::string text = "new " + std::to_string(i);
    trsk_write_text(handle, TRSK_LEVEL_INFO, "t", text.c_str());
    expected.push_back(text);
  }
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_close(handle);
  const std::vector<std::string> got = ReadBack(dir, server);
  EXPECT_EQ(expected.size(), got.size());
  for (size_t i = 0; i < expected.size() && i < got.size(); ++i)
    ASSERT_EQ(expected[i], got[i]) << "line " << i;
}

// Only the ASCII digits number a block; a fullwidth digit would read as index 65249.
TEST(TrskRecoveryTest, NameWithAnotherKindOfDigitIsNoBlock) {
  ScratchDir dir;
  KeyPair server = KeyPair::Make(TRSK_CURVE_SECP256K1);
  ASSERT_EQ(TRSK_OK, trsk::CreateFolderTree(dir.Sub(L"cache")));
  const std::wstring foreign = L"app__default__\uFF11.trsk.cache";
  CloseHandle(CreateFileW((dir.Sub(L"cache") + L"\\" + foreign).c_str(), GENERIC_WRITE, 0,
                          nullptr, CREATE_NEW, 0, nullptr));
  trsk_handle* handle = Open(dir, {1, TRSK_COMPRESS_ZSTD, 1}, server);
  ASSERT_NE(nullptr, handle);
  trsk_close(handle);
  // The foreign file is neither taken as a block nor removed as an extra; only the three block
  // files are made beside it.
  EXPECT_EQ((std::vector<std::wstring>{L"app__default__00000.trsk.cache",
                                       L"app__default__00001.trsk.cache",
                                       L"app__default__00002.trsk.cache", foreign}),
            trsk_test::ListFiles(dir.Sub(L"cache"), L"*"));
}

TEST(TrskRecoveryTest, BlockAppendedBeforeTheRunEndedIsNotRepeated) {
  // The cases are: compressed and enciphered, plain, and compressed and enciphered with the
  // appended record cut in half.
  struct Case {
    Settings settings;
    bool torn;  // the run was killed inside the write
  } cases[] = {{{1, TRSK_COMPRESS_ZSTD, 1}, false},
               {{1, TRSK_COMPRESS_NONE, 0}, false},
               {{1, TRSK_COMPRESS_ZSTD, 1}, true}};
  for (const Case& c : cases) {
    const Settings& settings = c.settings;
    SCOPED_TRACE(c.torn ? "torn" : "whole");
    ScratchDir dir;
    KeyPair server = KeyPair::Make(TRSK_CURVE_SECP256K1);
    trsk_handle* handle = Open(dir, settings, server);
    ASSERT_NE(nullptr, handle);
    trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "written");
    ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
    // Pending is written without a flush, so after the close it is left in a cache block, which
    // the test reads as 00001.
    trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "pending");
    trsk_close(handle);

    // What the writer thread does before it empties the block: its sequence in place,
    // then the record appended to the current log file.
    std::wstring block_path = dir.Sub(L"cache") + L"\\app__default__00001.trsk.cache";
    std::vector<uint8_t> block;
    ASSERT_TRUE(trsk::ReadWholeFile(block_path, &block));
    trsk::BlockHeader header;
    ASSERT_TRUE(trsk::ReadHeader(block.data(), &header));
    // A non-zero payload shows that the block still holds pending.
    ASSERT_NE(0u, header.payload_length);
    uint16_t sequence = 1;
    {
      veltrin_base::ScopedFileHandle file(CreateFileW(block_path.c_str(), GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
      LARGE_INTEGER at;
      at.QuadPart = 3;
      DWORD wrote = 0;
      ASSERT_TRUE(SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
      // The same sequence goes into the block file's two-byte field at offset 3 and into the
      // in-memory copy, so the record built next matches the block on disk, as the writer's
      // in-place write-out would leave them.
      ASSERT_TRUE(WriteFile(file.get(), &sequence, 2, &wrote, nullptr));
    }
    memcpy(&block[3], &sequence, 2);
    // Header, payload and trailer byte together form the record that the serializer hands out in
    // place when a block is already in the configured form.
    std::vector<uint8_t> record(block.begin(), block.begin() + header.HeaderSize() +
                                                   header.payload_length);
    record.push_back(trsk::kTrailer);
    // A torn record keeps only its first half, as a run killed inside WriteFile would leave it.
    if (c.torn) record.resize(record.size() / 2);
    std::vector<std::wstring> logs = trsk_test::ListFiles(dir.Sub(L"log"), L"*.trsk.hot");
    ASSERT_EQ(1u, logs.size());
    {
      veltrin_base::ScopedFileHandle file(CreateFileW((dir.Sub(L"log") + L"\\" + logs[0]).c_str(),
                                          FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
      DWORD wrote = 0;
      ASSERT_TRUE(WriteFile(file.get(), record.data(), static_cast<DWORD>(record.size()), &wrote,
                            nullptr));
    }
    // A whole record already reads back as both lines before the reopen; a torn one is not checked
    // here.
    if (!c.torn) {
      ASSERT_EQ((std::vector<std::string>{"written", "pending"}), ReadBack(dir, server));
    }

    handle = Open(dir, settings, server);
    ASSERT_NE(nullptr, handle);
    trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "after");
    ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
    trsk_close(handle);
    // In every case the reopen must yield pending exactly once, whether the log holds it whole or
    // only as a torn half.
    EXPECT_EQ((std::vector<std::string>{"written", "pending", "after"}), ReadBack(dir, server));
  }
}

TEST(TrskRecoveryTest, BlockEncipheredByAnEarlierRunKeepsItsKey) {
  ScratchDir dir;
  KeyPair server = KeyPair::Make(TRSK_CURVE_SECP256K1);
  // The close without a flush leaves the enciphered line in a cache block.
  trsk_handle* handle = Open(dir, {1, TRSK_COMPRESS_NONE, 1}, server);
  ASSERT_NE(nullptr, handle);
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "enciphered by the first run");
  trsk_close(handle);
  // The decoder reads the block file as the run left it.
  trsk::CTrskDecoder decoder;
  decoder.SetPrivateKey(server.curve, server.private_key);
  std::vector<std::string> in_cache;
  for (const std::wstring& name : trsk_test::ListFiles(dir.Sub(L"cache"), L"*.trsk.cache")) {
    trsk::DecodedRecord block;
    std::string error;
    ASSERT_TRUE(decoder.DecodeBlockFile(dir.Sub(L"cache") + L"\\" + name, &block, &error))
        << error;
    for (const std::string& line : block.lines) in_cache.push_back(trsk_test::LineText(line));
  }
  EXPECT_EQ(std::vector<std::string>{"enciphered by the first run"}, in_cache);
  // The next run compresses at write-out; the old block must not be compressed over its
  // cipher text nor labelled with the new run's key.
  handle = Open(dir, {0, TRSK_COMPRESS_ZSTD, 1}, server);
  ASSERT_NE(nullptr, handle);
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "second run");
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_close(handle);
  std::vector<trsk::DecodedRecord> records;
  EXPECT_EQ((std::vector<std::string>{"enciphered by the first run", "second run"}),
            ReadBack(dir, server, &records));
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(TRSK_COMPRESS_NONE, records[0].header.compress_type);
  EXPECT_EQ(TRSK_COMPRESS_ZSTD, records[1].header.compress_type);
}

}  // namespace
