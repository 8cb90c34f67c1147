// Lines on a nearly full disk: every line is kept or counted in a summary line, never the
// process lost; a flush that could not write says why; what was kept is written once
// space returns.
#include <errno.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "monitor_sdk/testing/small_disk.h"
#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

using veltrin::SmallDisk;

// Digits that do not compress, so that a burst fills every block.
std::string LineFor(int n) {
  char text[160];
  unsigned value = static_cast<unsigned>(n) * 2654435761u;
  int at = snprintf(text, sizeof(text), "line %d ", n);
  while (at < 120) {
    value = value * 1103515245u + 12345u;
    at += snprintf(text + at, sizeof(text) - at, "%08x", value);
  }
  return text;
}

struct NearlyFull {
  const char* name;
  uint64_t free_at_open;  // the cache blocks are made with this much free; then none
};

TEST(TrskSmallDiskTest, LinesAreKeptOrCountedAndTheKeptOnesReadBack) {
  const NearlyFull kCases[] = {
      {"no space", 0},
      {"room for one block", 100 * 1024},
      {"every block made", 1 << 20},
  };
  const int kLines = 5000;
  SmallDisk disk;
  ASSERT_TRUE(disk.ok()) << "runs on a small disk of its own (tools/small-disk.sh)";
  int round = 0;
  for (const NearlyFull& nearly : kCases) {
    SCOPED_TRACE(nearly.name);
    const std::wstring dir = disk.Sub((L"round" + std::to_wstring(++round)).c_str()).value();
    ASSERT_TRUE(disk.LeaveFree(nearly.free_at_open)) << disk.FreeBytes();
    trsk_handle* handle = nullptr;
    ASSERT_EQ(TRSK_OK, trsk_open(&handle, 0, 0, L"default", L"app", (dir + L"\\log").c_str(),
                                 4 << 20, 64 << 20, 7, (dir + L"\\cache").c_str(), 65536,
                                 3 * 65536, "1.0", 1, 0, 1, TRSK_COMPRESS_NONE, 0, 0, nullptr));
    const int guard = trsk_guard_open(handle);
    EXPECT_TRUE(guard == TRSK_OK || guard == ENOSPC) << guard;
    ASSERT_TRUE(disk.LeaveFree(0)) << disk.FreeBytes();

    for (int n = 0; n < kLines; ++n)
      trsk_write_text(handle, TRSK_LEVEL_INFO, "t", LineFor(n).c_str());
    EXPECT_EQ(ENOSPC, trsk_flush(handle, 10000));

    ASSERT_TRUE(disk.Release());
    EXPECT_EQ(TRSK_OK, trsk_flush(handle, 10000));
    trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "after");
    EXPECT_EQ(TRSK_OK, trsk_flush(handle, 10000));
    trsk_close(handle);

    long long dropped = 0;
    std::vector<int> kept;
    std::vector<std::string> lines = trsk_test::ReadPlainLines(dir + L"\\log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("after", trsk_test::LineText(lines.back()));
    lines.pop_back();
    for (const std::string& line : lines) {
      const long long count = trsk_test::DroppedCount(line);
      if (count >= 0) {
        dropped += count;
        continue;
      }
      const std::string text = trsk_test::LineText(line);
      ASSERT_EQ(0u, text.find("line ")) << line;
      const int n = atoi(text.c_str() + 5);
      EXPECT_EQ(LineFor(n), text);
      // In order, each once.
      if (!kept.empty()) {
        EXPECT_LT(kept.back(), n);
      }
      kept.push_back(n);
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(kLines, static_cast<long long>(kept.size()) + dropped);
  }
}

}  // namespace
