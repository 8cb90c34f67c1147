/*
 * Checks each head form against exact strings for a fixed time, pid and thread. It also checks how
 * both line builders clip long text and collapse trailing newlines.
 */
#include "monitor_sdk/trsk/trsk_line.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "monitor_sdk/trsk/trsk.h"

namespace {

// A pid and zone text fixed so that plain heads can be compared as whole strings.
trsk::Config HeadConfig(int readable_time, int bracket_head) {
  trsk::Config config;
  config.pid = 4321;
  config.tz_text = "+0800";
  config.readable_time = readable_time;
  config.bracket_head = bracket_head;
  return config;
}

// A fixed time of 1700000000.123 makes the plain time fields exact.
std::string Head(const trsk::Config& config, int level, const char* tag, uint32_t thread) {
  trsk::LineTime time;
  time.seconds = 1700000000;
  time.milliseconds = 123;
  char buffer[trsk::kLineBufferSize];
  int n = trsk::FormatLineHead(config, level, tag, time, thread, buffer, sizeof(buffer));
  return std::string(buffer, n);
}

TEST(TrskLineTest, HeadForms) {
  EXPECT_EQ("1700000000.123+0800 4321-5678 I veltrin: ",
            Head(HeadConfig(0, 0), TRSK_LEVEL_INFO, "veltrin", 5678));
  EXPECT_EQ("1700000000.123+0800 [4321:5678][W][veltrin][, , ]",
            Head(HeadConfig(0, 1), TRSK_LEVEL_WARNING, "veltrin", 5678));
  // The marker tells the process's first thread.
  EXPECT_EQ("1700000000.123+0800 [4321:4321*][F][t][, , ]",
            Head(HeadConfig(0, 1), TRSK_LEVEL_FATAL, "t", 4321));
  // The last six characters of each plain head are " <letter> t: ", one letter per level 0..5.
  const char kLetters[] = "VDIWEF";
  for (int level = 0; level <= 5; ++level) {
    std::string head = Head(HeadConfig(0, 0), level, "t", 1);
    EXPECT_EQ(std::string(" ") + kLetters[level] + " t: ", head.substr(head.size() - 6));
  }
  // A 200-byte tag is cut to 128 bytes by the head's %.128s.
  std::string long_tag(200, 'g');
  EXPECT_EQ("1700000000.123+0800 [4321:5678][D][" + std::string(128, 'g') + "][, , ]",
            Head(HeadConfig(0, 1), TRSK_LEVEL_DEBUG, long_tag.c_str(), 5678));

  // Readable heads depend on the machine's local zone, so they are parsed rather than compared.
  // Only the year, the milliseconds and a zero minutes part of the zone are checked, and the rest
  // after %n is compared whole.
  for (int bracket = 0; bracket <= 1; ++bracket) {
    std::string head = Head(HeadConfig(1, bracket), TRSK_LEVEL_INFO, "tag", 5678);
    int year, month, day, hour, minute, second, ms, zone, consumed = 0;
    char sign;
    ASSERT_EQ(9, sscanf(head.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%4d%n", &year, &month, &day,
                        &hour, &minute, &second, &ms, &sign, &zone, &consumed))
        << head;
    EXPECT_EQ(2023, year);
    EXPECT_EQ(123, ms);
    EXPECT_EQ(0, zone % 100);
    EXPECT_EQ(bracket ? " [4321:5678][I][tag][, , ]" : " 4321-5678 I tag: ",
              head.substr(consumed));
  }
}

// Variadic wrapper so that the test can hand BuildFormattedLine a real va_list.
int Formatted(const trsk::Config& config, char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  uint64_t stamp = 0;
  int n = trsk::BuildFormattedLine(config, TRSK_LEVEL_INFO, "tag", format, args, buffer, &stamp);
  va_end(args);
  return n;
}

TEST(TrskLineTest, TextLimitsAndNewlines) {
  trsk::Config config = HeadConfig(0, 1);
  char line[trsk::kLineBufferSize];
  uint64_t stamp = 0;
  std::string big(5000, 'x');

  int n = trsk::BuildTextLine(config, TRSK_LEVEL_INFO, "tag", big.c_str(), line, &stamp);
  std::string text(line, n);
  size_t head = text.find("[, , ]") + 6;
  // 5000 bytes of text keep only 4096, followed by the single newline.
  EXPECT_EQ(head + 4096 + 1, text.size());
  EXPECT_EQ('\n', text.back());
  EXPECT_NE(0u, stamp);

  n = Formatted(config, line, "%s", big.c_str());
  // The formatted path is bounded only by the buffer room, so it keeps more text than the 4096 of
  // the plain path.
  EXPECT_EQ(4223, n);
  EXPECT_EQ('\n', line[n - 1]);
  EXPECT_EQ('x', line[n - 2]);
  EXPECT_EQ('\0', line[n]);

  struct Case {
    const char* text;
    const char* ending;
  } cases[] = {{"abc\n\n\n", "][, , ]abc\n"}, {"", "][, , ]\n"}, {"a\nb", "][, , ]a\nb\n"}};
  for (const Case& c : cases) {
    n = trsk::BuildTextLine(config, TRSK_LEVEL_INFO, "tag", c.text, line, &stamp);
    std::string built(line, n);
    std::string ending = c.ending;
    EXPECT_EQ(ending, built.substr(built.size() - ending.size())) << c.text;
    n = Formatted(config, line, "%s", c.text);
    // Compared from the first ']' on, because the time and thread in front of it may differ
    // between the two calls.
    EXPECT_EQ(built.substr(built.find(']')), std::string(line, n).substr(built.find(']')));
  }
}

}  // namespace
