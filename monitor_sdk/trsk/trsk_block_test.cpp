/*
 * Exercises CBlock and the header helpers. The tests cover stream-mode enciphered appends that
 * hold back a plain tail until a whole unit forms, recovery of that tail after a killed append,
 * and header range checks. They also check how OpenFile classifies files left by an earlier run by
 * index, emptiness and size. Each test works in its own ScratchDir. Where a file must outlive its
 * block, the test closes the block by letting its unique_ptr leave scope before reopening.
 */
#include "monitor_sdk/trsk/trsk_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_block_format.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

// Builds a config with three 64 KiB blocks and version "1.2", which gives a 3-byte version field
// in every header; stream_mode decides whether appends go through LineWork.
trsk::Config BlockConfig(const trsk_test::ScratchDir& dir, int stream_mode) {
  trsk::Config config;
  config.name = L"default";
  config.process_name = L"app";
  config.cache_dir = dir.path();
  config.block_size = 65536;
  config.block_count = 3;
  config.version = "1.2";
  config.stream_mode = stream_mode;
  return config;
}

TEST(TrskBlockTest, StreamAppendEnciphersAcrossTheCarry) {
  trsk_test::ScratchDir dir;
  trsk::Config config = BlockConfig(dir, 1);
  config.encrypt_mode = 1;
  config.curve = TRSK_CURVE_SECP256K1;
  config.server_key.assign(64, 1);
  uint8_t client_key[64] = {9};
  trsk::TeaKey tea;
  tea.mode = 1;
  tea.key[0] = 0x5A;
  // This is the work space the cache would own; lines of up to 4000 bytes are encoded through it.
  std::vector<uint8_t> buffer(4232);
  trsk::LineWork work{buffer.data(), buffer.size(), &tea};
  std::unique_ptr<trsk::CBlock> block = trsk::CBlock::InMemory(config, client_key, 0);
  ASSERT_TRUE(block);
  // 30 fixed bytes, 3 for "1.2" and 64 for the client key make 97.
  ASSERT_EQ(trsk::kFixedHeaderSize + 3 + 64, block->header_size());

  const std::string first = "thirteen byte", second = "abc";
  ASSERT_EQ(TRSK_OK, block->Append(first.data(), first.size(), 100, work));
  const uint8_t* payload = block->base() + block->header_size();
  // The payload length counts all 13 bytes at once, though only the first 8 are enciphered so far.
  ASSERT_EQ(13u, trsk::PayloadLength(block->base()));
  // Bytes 8-12 wait in plain text for the next line.
  EXPECT_EQ(first.substr(8), std::string(reinterpret_cast<const char*>(payload) + 8, 5));

  ASSERT_EQ(TRSK_OK, block->Append(second.data(), second.size(), 200, work));
  // 13 + 3 = 16 completes the second 8-byte unit, so the whole payload now matches enciphering the
  // 16 plain bytes in one call.
  ASSERT_EQ(16u, trsk::PayloadLength(block->base()));
  std::vector<uint8_t> expected(first.begin(), first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  trsk::TeaEncipher(tea, expected.data(), expected.size());
  EXPECT_EQ(expected, std::vector<uint8_t>(payload, payload + 16));
  // The first stamp stays at the first append's 100, while the last stamp moves on to 200.
  EXPECT_EQ(100u, trsk::FirstStamp(block->base()));

  trsk::BlockHeader header;
  ASSERT_TRUE(trsk::ReadHeader(block->base(), &header));
  EXPECT_EQ(200u, header.last_stamp);
  EXPECT_EQ(1, header.encrypt_mode);
  EXPECT_EQ(64, header.key_length);
  // The client key's first byte, 9, sits right after the 3-byte version.
  EXPECT_EQ(9, block->base()[trsk::kFixedHeaderSize + 3]);

  // A line that does not fit leaves the stored payload as it was.
  std::string big(4000, 'h');
  uint32_t stored = 0;
  int rc = TRSK_OK;
  // Appends 4000-byte lines until one is refused, remembering the stored length before each try.
  while (rc == TRSK_OK) {
    stored = trsk::PayloadLength(block->base());
    rc = block->Append(big.data(), big.size(), 300, work);
  }
  EXPECT_EQ(TRSK_ERR_BLOCK_FULL, rc);
  EXPECT_EQ(stored, trsk::PayloadLength(block->base()));
  // More than 60000 of the 65536 bytes were used before the refusal.
  EXPECT_GT(stored, 60000u);
  EXPECT_TRUE(block->Reset());
  EXPECT_FALSE(block->HasData());
}

TEST(TrskBlockTest, AppendKilledHalfwayLeavesTheCarryReadable) {
  trsk_test::ScratchDir dir;
  trsk::Config config = BlockConfig(dir, 1);
  config.encrypt_mode = 1;
  config.curve = TRSK_CURVE_SECP256K1;
  config.server_key.assign(64, 1);
  uint8_t client_key[64] = {};
  trsk::TeaKey tea;
  tea.mode = 1;
  std::vector<uint8_t> buffer(4232);
  trsk::LineWork work{buffer.data(), buffer.size(), &tea};
  const std::string first = "thirteen byte", second = "abc";
  std::vector<uint8_t> stored;
  size_t header_size = 0;
  {
    std::unique_ptr<trsk::CBlock> block;
    ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, client_key, 0, true, false, &block));
    ASSERT_EQ(TRSK_OK, block->Append(first.data(), first.size(), 100, work));
    header_size = block->header_size();
    uint8_t* payload = block->base() + header_size;
    stored.assign(payload, payload + 13);
    ASSERT_EQ(TRSK_OK, block->Append(second.data(), second.size(), 200, work));
    // The state of a process killed after the enciphered unit replaced the carry but
    // before the length moved.
    trsk::SetPayloadLength(block->base(), 13);
  }
  std::unique_ptr<trsk::CBlock> block;
  ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, client_key, 0, false, false, &block));
  EXPECT_EQ(trsk::kBlockOld, block->state());
  const uint8_t* payload = block->base() + header_size;
  // Reopening puts the plain tail back, so the 13 bytes match those stored after the first append.
  EXPECT_EQ(stored, std::vector<uint8_t>(payload, payload + 13));
}

TEST(TrskBlockTest, HeaderValidity) {
  trsk::BlockHeader header;
  header.version_length = 5;
  header.payload_length = 100;
  // 30 + 5 + 0 + 100 + 1 = 136 bytes is the least size that holds header, version, payload and
  // trailer.
  EXPECT_TRUE(trsk::HeaderValid(header, 136));
  EXPECT_FALSE(trsk::HeaderValid(header, 135));
  header.compress_type = 3;
  EXPECT_FALSE(trsk::HeaderValid(header, 4096));
  header.compress_type = 2;
  header.encrypt_mode = 4;
  EXPECT_FALSE(trsk::HeaderValid(header, 4096));
  header.encrypt_mode = 0;
  header.curve = 3;
  EXPECT_FALSE(trsk::HeaderValid(header, 4096));
  header.curve = 0;
  // A payload length near 4 GiB must not wrap the size check.
  header.payload_length = 0xFFFFFFF0u;
  EXPECT_FALSE(trsk::HeaderValid(header, 65536));
}

TEST(TrskBlockTest, FilesOfAnEarlierRun) {
  trsk_test::ScratchDir dir;
  trsk::Config config = BlockConfig(dir, 0);
  trsk::LineWork work;
  const std::string line = "kept line\n";
  {
    std::unique_ptr<trsk::CBlock> block;
    ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, nullptr, 0, true, false, &block));
    ASSERT_EQ(TRSK_OK, block->Append(line.data(), line.size(), 5, work));
  }
  // Each case reopens index 0 with the file left by the block above; extra changes only the state
  // reported.
  struct Case {
    const char* what;
    bool extra;
    uint8_t state;
    bool data;
  } cases[] = {
      {"in range", false, trsk::kBlockOld, true},
      {"extra", true, trsk::kBlockOldExtra, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<trsk::CBlock> block;
    ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, nullptr, 0, false, c.extra, &block));
    EXPECT_EQ(c.state, block->state()) << c.what;
    EXPECT_EQ(c.data, block->HasData()) << c.what;
  }
  std::unique_ptr<trsk::CBlock> block;
  // Opening with must_not_exist on a file that is already there is refused.
  EXPECT_EQ(TRSK_ERR_BLOCK_EXISTS, trsk::CBlock::OpenFile(config, nullptr, 0, true, false, &block));

  // Written out, an extra block goes away with its file.
  ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, nullptr, 0, false, true, &block));
  // Reset on an extra block drops it and deletes its file, so it returns false.
  EXPECT_FALSE(block->Reset());
  block.reset();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(trsk::BlockFilePath(config, 0).c_str()));

  // An extra file with nothing in it is deleted when it is found.
  ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, nullptr, 1, true, false, &block));
  // Closing leaves an empty file at index 1, which the extra open below deletes, returning
  // TRSK_ERR_BLOCK_EMPTY.
  block.reset();
  EXPECT_EQ(TRSK_ERR_BLOCK_EMPTY, trsk::CBlock::OpenFile(config, nullptr, 1, false, true, &block));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(trsk::BlockFilePath(config, 1).c_str()));
}

TEST(TrskBlockTest, SmallOrLargeFiles) {
  trsk_test::ScratchDir dir;
  trsk::Config config = BlockConfig(dir, 0);
  config.block_size = 4096;
  trsk::LineWork work;
  const std::string line = "small block line\n";
  {
    std::unique_ptr<trsk::CBlock> block;
    ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, nullptr, 0, true, false, &block));
    ASSERT_EQ(TRSK_OK, block->Append(line.data(), line.size(), 5, work));
  }
  // Under 16 KiB a file counts as fresh, whatever it holds.
  std::unique_ptr<trsk::CBlock> block;
  ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, nullptr, 0, false, false, &block));
  EXPECT_EQ(trsk::kBlockFresh, block->state());
  // Fresh means its payload length reads zero, so the line written above is not kept.
  EXPECT_FALSE(block->HasData());
  block.reset();

  // A 64 KiB file with data and a 16 KiB block size: written out, then cut back.
  config.block_size = 65536;
  {
    std::unique_ptr<trsk::CBlock> big;
    ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, nullptr, 2, true, false, &big));
    ASSERT_EQ(TRSK_OK, big->Append(line.data(), line.size(), 5, work));
  }
  // Reopening with a block size smaller than the 65536-byte file gives kBlockOldLarge and keeps
  // the file's full size until Reset.
  config.block_size = 16384;
  ASSERT_EQ(TRSK_OK, trsk::CBlock::OpenFile(config, nullptr, 2, false, false, &block));
  EXPECT_EQ(trsk::kBlockOldLarge, block->state());
  EXPECT_EQ(65536u, block->size());
  EXPECT_TRUE(block->Reset());
  // After Reset the block shrinks to the configured 16384 bytes and becomes fresh.
  EXPECT_EQ(16384u, block->size());
  EXPECT_EQ(trsk::kBlockFresh, block->state());
}

}  // namespace
