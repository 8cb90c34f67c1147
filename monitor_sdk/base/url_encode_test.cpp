/*
 * Checks UrlEncode against a table of inputs and their expected outputs.
 */
#include "monitor_sdk/base/url_encode.h"

#include <gtest/gtest.h>

namespace veltrin_base {
namespace {

TEST(UrlEncodeTest, Table) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"a=b&c", "a=b&c"},
      {"a b/c", "a%20b%2Fc"},
      {"\xC3\xA9", "%C3%A9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"+%?#\x01\xFF", "%2B%25%3F%23%01%FF"},
      {std::string("\0x", 2), "%00x"},
  };
  // Each failure prints its input. The NUL case is built with an explicit length of 2, because a
  // plain literal would end at the NUL.
  for (const Case& c : cases) EXPECT_EQ(c.out, UrlEncode(c.in)) << c.in;
}

}  // namespace
}  // namespace veltrin_base
