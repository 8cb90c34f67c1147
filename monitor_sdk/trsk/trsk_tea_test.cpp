/*
 * Tests the TEA routines: a fixed 32-cycle result for a zeroed block and key, the cycle count each
 * mode selects, and that only whole 8-byte units change, each on its own, with deciphering
 * restoring the input.
 */
#include "monitor_sdk/trsk/trsk_tea.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads four bytes as a little-endian word; p[3] is widened to uint32_t first because shifting an
// int-promoted byte of 0x80 or more by 24 would overflow int.
uint32_t Word(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(TrskTeaTest, PublishedVectorOf32Cycles) {
  trsk::TeaKey key;
  key.mode = 2;
  uint8_t block[8] = {};
  EXPECT_EQ(0u, trsk::TeaEncipher(key, block, sizeof(block)));
  EXPECT_EQ(0x41ea3a0au, Word(block));
  EXPECT_EQ(0x94baa940u, Word(block + 4));
  trsk::TeaDecipher(key, block, sizeof(block));
  EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(block, block + 8));
}

TEST(TrskTeaTest, CyclesByMode) {
  EXPECT_EQ(16, trsk::TeaCycles(1));
  EXPECT_EQ(32, trsk::TeaCycles(2));
  EXPECT_EQ(64, trsk::TeaCycles(3));
  EXPECT_EQ(64, trsk::TeaCycles(0));
  // Modes differ in their output, and 64 cycles of 2x32 are not the same as 32.
  uint8_t out[4][8] = {};
  // Results land in out[mode], so out[0] stays unused; mode 0 also gives 64 cycles, like 3, so
  // comparing modes 1, 2 and 3 covers every cycle count.
  for (uint8_t mode = 1; mode <= 3; ++mode) {
    trsk::TeaKey key;
    key.mode = mode;
    trsk::TeaEncipher(key, out[mode], 8);
  }
  EXPECT_NE(Word(out[1]), Word(out[2]));
  EXPECT_NE(Word(out[2]), Word(out[3]));
}

TEST(TrskTeaTest, WholeUnitsOnlyAndEachOnItsOwn) {
  trsk::TeaKey key;
  key.mode = 1;
  for (int i = 0; i < 16; ++i) key.key[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> data(21);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> original = data;
  // 13 bytes are one whole unit plus 5 trailing bytes, so 13 mod 8 = 5 comes back; bytes 8 to 12
  // stay plain, and so do bytes 13 to 20, which lie past the length.
  EXPECT_EQ(5u, trsk::TeaEncipher(key, data.data(), 13));
  EXPECT_NE(std::vector<uint8_t>(original.begin(), original.begin() + 8),
            std::vector<uint8_t>(data.begin(), data.begin() + 8));
  EXPECT_EQ(std::vector<uint8_t>(original.begin() + 8, original.end()),
            std::vector<uint8_t>(data.begin() + 8, data.end()));
  // Electronic code book: the same unit enciphers the same wherever it stands.
  std::vector<uint8_t> again(original.begin(), original.begin() + 8);
  trsk::TeaEncipher(key, again.data(), 8);
  EXPECT_EQ(again, std::vector<uint8_t>(data.begin(), data.begin() + 8));
  EXPECT_EQ(5u, trsk::TeaDecipher(key, data.data(), 13));
  EXPECT_EQ(original, data);
}

}  // namespace
