#include "monitor_sdk/trsk/trsk_compressor.h"

#include <gtest/gtest.h>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"

namespace {

// Two lines flushed one by one, then the end of the frame: the size stays unknown.
std::string Frame(trsk::Compressor* compressor, const std::string& text) {
  std::vector<char> out(2 * compressor->Bound(text.size()));
  size_t half = text.size() / 2, first = 0, second = 0;
  EXPECT_EQ(TRSK_OK, compressor->Compress(text.data(), half, out.data(), out.size(), &first,
                                          false));
  EXPECT_EQ(TRSK_OK, compressor->Compress(text.data() + half, text.size() - half,
                                          out.data() + first, out.size() - first, &second, true));
  return std::string(out.data(), first + second);
}

// A block reused after its write-out starts a new frame with level 6 and a 64 KiB window,
// byte for byte what a new compressor makes, whatever the block held before.
TEST(TrskCompressorTest, ResetStartsTheSameFrameAsANewCompressor) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 37) + " of the block\n";
  trsk::Compressor fresh;
  ASSERT_EQ(TRSK_OK, fresh.Create(TRSK_COMPRESS_ZSTD));
  const std::string expected = Frame(&fresh, text);

  trsk::Compressor reused;
  ASSERT_EQ(TRSK_OK, reused.Create(TRSK_COMPRESS_ZSTD));
  std::vector<char> scratch(reused.Bound(text.size()));
  for (int round = 0; round < 3; ++round) {
    size_t produced = 0;
    // Left open, as a stream-mode block is at its write-out.
    ASSERT_EQ(TRSK_OK, reused.Compress(text.data(), text.size() / 2 + round, scratch.data(),
                                       scratch.size(), &produced, false));
    ASSERT_EQ(TRSK_OK, reused.Reset());
    EXPECT_EQ(expected, Frame(&reused, text)) << round;
    ASSERT_EQ(TRSK_OK, reused.Reset());
  }

  ZSTD_frameHeader header;
  ASSERT_EQ(0u, ZSTD_getFrameHeader(&header, expected.data(), expected.size()));
  EXPECT_EQ(65536u, header.windowSize);
  EXPECT_EQ(ZSTD_CONTENTSIZE_UNKNOWN, header.frameContentSize);
  std::string back(text.size(), '\0');
  EXPECT_EQ(text.size(), ZSTD_decompress(&back[0], back.size(), expected.data(), expected.size()));
  EXPECT_EQ(text, back);
}

}  // namespace
