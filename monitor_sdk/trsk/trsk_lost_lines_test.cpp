// Lines dropped for want of a cache block with room: the log tells how many, right where
// they are missing.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_lost_lines.h"
#include "monitor_sdk/trsk/trsk_serializer.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

using trsk_test::ScratchDir;

TEST(TrskLostLinesTest, CountAndSummaryText) {
  trsk::LostLines lost;
  lost.Count(100, 1700000000123456);
  lost.Count(50, 1700000000100000);  // threads stamp their lines before they take the lock
  trsk::LostLines earlier;
  earlier.Count(7, 1700000002999000);
  lost.Merge(earlier);
  lost.Merge(trsk::LostLines());
  char text[256];
  const int length = trsk::FormatLostSummary(lost, text, sizeof(text));
  EXPECT_EQ(
      "dropped 3 lines (157 bytes) written from 1700000000.100 to 1700000002.999: no cache "
      "block had room",
      std::string(text, static_cast<size_t>(length)));
  lost.Clear();
  EXPECT_EQ(0u, lost.lines);
}

TEST(TrskLostLinesTest, LineThatFitsNoBlockIsCountedBeforeTheNextLine) {
  ScratchDir dir;
  trsk_handle* handle = trsk_test::OpenTwoPageCache(dir, TRSK_COMPRESS_ZSTD);
  ASSERT_NE(nullptr, handle);
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", std::string(4000, 'x').c_str());
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "after");
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_close(handle);
  const std::vector<std::string> lines = trsk_test::ReadPlainLines(dir.Sub(L"log"));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(1, trsk_test::DroppedCount(lines[0])) << lines[0];
  EXPECT_EQ("after", trsk_test::LineText(lines[1]));
}

// A log closed with lines dropped says so in its file at once, after the lines kept before
// them, not at the next open of the same log, which may never come.
TEST(TrskLostLinesTest, DroppedLinesAreToldInTheLogBeforeItCloses) {
  for (int compress : {TRSK_COMPRESS_NONE, TRSK_COMPRESS_ZSTD}) {
    SCOPED_TRACE(compress);
    ScratchDir dir;
    trsk_handle* handle = trsk_test::OpenTwoPageCache(dir, static_cast<uint8_t>(compress));
    ASSERT_NE(nullptr, handle);
    trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "before");
    trsk_write_text(handle, TRSK_LEVEL_INFO, "t", std::string(4000, 'x').c_str());
    trsk_close(handle);
    const std::vector<std::string> lines = trsk_test::ReadPlainLines(dir.Sub(L"log"));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("before", trsk_test::LineText(lines[0]));
    EXPECT_EQ(1, trsk_test::DroppedCount(lines[1])) << lines[1];
  }
}

// A block that cannot be serialised loses its lines; they are counted with the dropped ones.
TEST(TrskLostLinesTest, LinesOfABlockThatCannotBeSerialisedAreCounted) {
  ScratchDir dir;
  trsk_handle* handle = trsk_test::OpenTwoPageCache(dir, TRSK_COMPRESS_ZSTD);
  ASSERT_NE(nullptr, handle);
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "lost 1");
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "lost 2");
  trsk::FailSerializationsForTesting(1);
  trsk_flush(handle, 10000);
  trsk::FailSerializationsForTesting(0);
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "kept");
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_close(handle);
  const std::vector<std::string> lines = trsk_test::ReadPlainLines(dir.Sub(L"log"));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(2, trsk_test::DroppedCount(lines[0])) << lines[0];
  EXPECT_EQ("kept", trsk_test::LineText(lines[1]));
}

TEST(TrskLostLinesTest, BurstThatFillsEveryBlockToldLineForLine) {
  ScratchDir dir;
  trsk_handle* handle = trsk_test::OpenTwoPageCache(dir, TRSK_COMPRESS_ZSTD);
  ASSERT_NE(nullptr, handle);
  const int kLines = 20000;
  for (int i = 0; i < kLines; ++i)
    trsk_write(handle, TRSK_LEVEL_INFO, "b", "k%d %s", i, "abcdefghijklmnopqrstuvwxyz0123456789");
  // A free block for the last line, which the count of the burst's tail goes before.
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_write(handle, TRSK_LEVEL_INFO, "b", "k%d end", kLines);
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_close(handle);

  long long dropped = 0, pending = 0;
  int next = 0;
  for (const std::string& line : trsk_test::ReadPlainLines(dir.Sub(L"log"))) {
    const long long count = trsk_test::DroppedCount(line);
    if (count >= 0) {
      pending += count;
      continue;
    }
    int index = -1;
    ASSERT_EQ(1, sscanf(trsk_test::LineText(line).c_str(), "k%d", &index)) << line;
    // Every gap is told of before the first line after it, and nothing else is.
    ASSERT_EQ(index - next, pending) << line;
    dropped += pending;
    pending = 0;
    next = index + 1;
  }
  EXPECT_EQ(kLines + 1, next);
  EXPECT_EQ(0, pending);
  // Two pages of cache cannot take a burst of this size.
  EXPECT_GT(dropped, 0);
}

}  // namespace
