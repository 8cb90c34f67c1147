// The decoder as a reader of damaged logs: every whole record comes out, every problem
// is named, and no record makes it hold more than its bound.
#include "monitor_sdk/trsk/trsk_decoder.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one whole record: a header left at its defaults apart from compress type and payload
// length, then the payload, then the trailer. Type 0 keeps the payload as plain text.
Bytes Record(const std::string& payload, uint8_t compress_type = 0) {
  trsk::BlockHeader header;
  header.compress_type = compress_type;
  header.payload_length = static_cast<uint32_t>(payload.size());
  Bytes bytes(trsk::kFixedHeaderSize);
  trsk::WriteHeader(header, bytes.data());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  bytes.push_back(trsk::kTrailer);
  return bytes;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> Lines(const std::vector<trsk::DecodedRecord>& records) {
  std::vector<std::string> lines;
  for (const trsk::DecodedRecord& record : records)
    lines.insert(lines.end(), record.lines.begin(), record.lines.end());
  return lines;
}

TEST(TrskDecoderTest, DamageIsSkippedToTheNextWholeRecord) {
  const Bytes one = Record("one\n"), two = Record("two\n"), three = Record("three\n");
  // These are the offsets of the second and third records within the joined data.
  const size_t second = one.size(), third = one.size() + two.size();
  Bytes bad_magic = Join({one, two, three});
  // Zeroing the first byte of the second record makes its header unreadable. The scan then finds
  // the third record, so the skip equals the second record's size.
  bad_magic[second] = 0x00;
  Bytes bad_trailer = Join({one, two, three});
  // Only the second record's trailer is broken; its header still reads, so the error names the
  // trailer.
  bad_trailer[third - 1] = 0x00;
  Bytes garbage_between = Join({one, Bytes(50, 0xA1), three});
  Bytes cut = Join({one, two, three});
  // Drops the third record's trailer and its last two payload bytes. Its header still reads, so
  // the record counts as truncated, and because nothing whole follows, no skip count is given.
  cut.resize(cut.size() - 3);
  Bytes cut_in_header = Join({one, two});
  // Only the first 10 bytes of the third record are kept.
  cut_in_header.insert(cut_in_header.end(), three.begin(), three.begin() + 10);
  struct Case {
    const char* name;
    Bytes data;
    std::vector<std::string> lines;
    std::string error;
  } cases[] = {
      {"whole", Join({one, two, three}), {"one", "two", "three"}, ""},
      {"bad magic", bad_magic, {"one", "three"},
       "bad record header at offset " + std::to_string(second) + ", skipped " +
           std::to_string(two.size()) + " bytes"},
      {"bad trailer", bad_trailer, {"one", "three"},
       "bad record trailer at offset " + std::to_string(second)},
      {"garbage between", garbage_between, {"one", "three"},
       "bad record header at offset " + std::to_string(second) + ", skipped 50 bytes"},
      {"last record cut", cut, {"one", "two"},
       "truncated record at offset " + std::to_string(third)},
      {"cut inside a header", cut_in_header, {"one", "two"},
       "truncated record at offset " + std::to_string(third)},
      {"empty", Bytes(), {}, "empty log file"},
  };
  trsk::CTrskDecoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<trsk::DecodedRecord> records;
    std::string error;
    // The result is true exactly when no error is expected.
    EXPECT_EQ(c.error.empty(), decoder.DecodeLog(c.data.data(), c.data.size(), &records, &error));
    EXPECT_EQ(c.lines, Lines(records));
    // find(...) == 0 checks that the error starts with the expected text, so extra text such as a
    // skip count may follow.
    EXPECT_EQ(0u, error.find(c.error)) << error;
  }
}

// A few bytes of zstd may stand for gigabytes of one byte.
TEST(TrskDecoderTest, RecordPastTheTextBoundIsRefusedAndTheRestIsRead) {
  // 4 MiB of zero bytes compress to under 1 KiB, four times the 1 MiB bound set below.
  const std::string zeros(4 << 20, '\0');
  std::string bomb(ZSTD_compressBound(zeros.size()), '\0');
  bomb.resize(ZSTD_compress(&bomb[0], bomb.size(), zeros.data(), zeros.size(), 3));
  ASSERT_LT(bomb.size(), 1024u);
  const Bytes data = Join({Record(bomb, 2), Record("after\n")});
  trsk::CTrskDecoder decoder;
  decoder.SetMaxRecordText(1 << 20);
  std::vector<trsk::DecodedRecord> records;
  std::string error;
  // The oversized record is refused but stepped over, so the record after it is still read, and
  // the message gives offset 0.
  EXPECT_FALSE(decoder.DecodeLog(data.data(), data.size(), &records, &error));
  EXPECT_EQ(std::vector<std::string>{"after"}, Lines(records));
  EXPECT_EQ("decompressed text passes 1048576 bytes, record refused (record at offset 0)", error);

  decoder.SetMaxRecordText(zeros.size());  // exactly at the bound it is read
  records.clear();
  // DecodeLog clears |error| itself, so the earlier message does not carry over.
  EXPECT_TRUE(decoder.DecodeLog(data.data(), data.size(), &records, &error)) << error;
  ASSERT_EQ(2u, records.size());
}

}  // namespace
