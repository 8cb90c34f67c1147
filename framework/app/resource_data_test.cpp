/*
 * Loads resources embedded in the test program itself, with and without the byte-order mark, and
 * checks how many bytes SkipUtf8Bom needs before it strips the mark.
 */
#include "framework/app/resource_data.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceData, LoadsWithAndWithoutTheByteOrderMark) {
  struct {
    int id;
    bool skip_bom;
    int expected_result;
    std::string expected_bytes;
  } cases[] = {
      {10, true, 0, ""},
      {10, false, 3, "\xef\xbb\xbf"},
      {11, true, 7, "{\"a\":1}"},
      {11, false, 10, "\xef\xbb\xbf{\"a\":1}"},
      {12, true, 7, "no mark"},
      {99, true, 0, ""},
  };
  for (const auto& c : cases) {
    // Starting from "stale" shows the output is cleared even when 0 is returned: for id 10 with
    // the mark skipped, nothing remains; id 99 is missing.
    std::string out = "stale";
    EXPECT_EQ(c.expected_result, Utils::LoadResourceData(GetModuleHandleW(nullptr), c.id, L"BIN", &out, c.skip_bom))
        << c.id << " skip=" << c.skip_bom;
    EXPECT_EQ(c.expected_bytes, out) << c.id << " skip=" << c.skip_bom;
  }
}

TEST(ResourceData, SkipUtf8BomNeedsMoreThanTwoBytes) {
  const char two[] = "\xef\xbb";
  size_t length = 2;
  EXPECT_EQ(two, Utils::SkipUtf8Bom(two, &length));
  EXPECT_EQ(2u, length);
  const char three[] = "\xef\xbb\xbf";
  length = 3;
  // Exactly three bytes are enough: the returned pointer is three past the start and the length
  // drops to 0.
  EXPECT_EQ(three + 3, Utils::SkipUtf8Bom(three, &length));
  EXPECT_EQ(0u, length);
}

}  // namespace
