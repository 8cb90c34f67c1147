/*
 * Checks RecordFile against its on-disk format from both sides: files written through Create,
 * Append and Close are compared byte by byte with the layout, and hand-built or damaged bytes
 * written with WriteTestFile are read back through Open, HasNext and ReadRecord by way of ReadAll.
 * FileBytes builds a file as a closed writer leaves it, with no config record, so the expected
 * records are plain to see. The fixture's log capture lets a case check which warning line a
 * damaged file produced.
 */
#include "monitor_sdk/records/record_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

// The bytes are in native order, the same way RecordFile's memcpy reads and writes them.
std::string Int32Bytes(int32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &value, 4);
  return bytes;
}

int32_t Int32At(const std::string& bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The bytes of a record file as a writer leaves them; pad_to > 0 adds the zeros of a file
// whose writer died before closing it.
std::string FileBytes(const std::vector<std::string>& records, size_t pad_to = 0) {
  std::string data;
  for (const std::string& record : records)
    data += Int32Bytes(static_cast<int32_t>(record.size())) + record;
  // Magic, version 1, three zero bytes, then the data length and a first offset of 16. For
  // example, two 7-byte records give data of 2 × (4 + 7) = 22 bytes and a 38-byte file.
  std::string bytes = std::string("vrcd\x01\0\0\0", 8) +
                      Int32Bytes(static_cast<int32_t>(data.size())) + Int32Bytes(16) + data;
  if (bytes.size() < pad_to) bytes.resize(pad_to, '\0');
  return bytes;
}

// A corrupt record yields one empty string and ends reading, so the expected vectors of damaged
// cases end in "".
std::vector<std::string> ReadAll(const FilePath& path, bool* opened = nullptr) {
  std::vector<std::string> records;
  RecordFile file(path);
  const bool ok = file.Open();
  if (opened) *opened = ok;
  while (ok && file.HasNext()) records.push_back(file.ReadRecord());
  return records;
}

class RecordFileTest : public ::testing::Test {
 protected:
  FilePath File(const wchar_t* name) const { return dir_.path().Append(name); }

  TestLogCapture log_;
  TestTempDir dir_;
};

TEST_F(RecordFileTest, ClosedFileHasTheExactLayoutAndReadsBack) {
  const std::string header(100, 'h');
  const std::string config =
      "{\"is_veltrin_config\":true,\"veltrin_config_content\":\"" + header + "\"}";
  const std::vector<std::string> records = {std::string(10, 'a'), std::string(20, 'b'),
                                            std::string(30, 'c')};
  const FilePath path = File(L"1000_1765000000_2_4242_0");
  {
    RecordFile file(path);
    // Create writes all 1048576 bytes up front; only Close cuts the file to its used length.
    ASSERT_TRUE(file.Create(1048576, header));
    EXPECT_EQ(veltrin_base::FileSizeOf(path), 1048576);
    for (const std::string& record : records)
      EXPECT_EQ(file.Append(record.data(), record.size()), RecordFile::kAppended);
    // HasNext also requires the file not to be writable, so a file opened with Create never reads.
    EXPECT_FALSE(file.HasNext());  // a writer never reads
    file.Close();
    EXPECT_EQ(file.Append("x", 1), RecordFile::kRefused);
  }
  const std::string bytes = veltrin_base::ReadFileToString(path);
  const size_t config_end = 16 + 4 + config.size();
  // Each record costs 4 + its length: 14, 24 and 34 bytes. The closed file ends exactly at the
  // last record because Close truncates it to index_.
  ASSERT_EQ(bytes.size(), config_end + 14 + 24 + 34);
  EXPECT_EQ(bytes.substr(0, 8), std::string("vrcd\x01\0\0\0", 8));
  EXPECT_EQ(Int32At(bytes, 8), static_cast<int32_t>(bytes.size() - 16));
  // With a config record, the first record offset points past it rather than at 16.
  EXPECT_EQ(Int32At(bytes, 12), static_cast<int32_t>(config_end));
  EXPECT_EQ(Int32At(bytes, 16), static_cast<int32_t>(config.size()));
  EXPECT_EQ(bytes.substr(20, config.size()), config);
  EXPECT_EQ(Int32At(bytes, config_end), 10);

  RecordFile file(path);
  ASSERT_TRUE(file.Open());
  EXPECT_EQ(file.config_content(), header);
  EXPECT_EQ(file.total(), bytes.size());
  EXPECT_EQ(file.Append("x", 1), RecordFile::kRefused);  // a reader never writes
  std::vector<std::string> read;
  while (file.HasNext()) read.push_back(file.ReadRecord());
  EXPECT_EQ(read, records);
}

TEST_F(RecordFileTest, FirstRecordIsCutToTheFileAndTheNextIsFull) {
  const FilePath path = File(L"1_1_1_1_0");
  const std::string big(2000000, 'z');
  {
    RecordFile file(path);
    ASSERT_TRUE(file.Create(1048576, std::string()));
    // Only the first Append may be cut to fit. It stores 1048576 − 16 header − 4 length = 1048556
    // bytes, and every later record that does not fit returns kFull.
    EXPECT_EQ(file.Append(big.data(), big.size()), RecordFile::kAppended);
    EXPECT_EQ(file.Append("{}", 2), RecordFile::kFull);
    // A null or empty record is refused before any room check.
    EXPECT_EQ(file.Append(nullptr, 0), RecordFile::kRefused);
  }
  const std::vector<std::string> read = ReadAll(path);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], big.substr(0, 1048576 - 20));
}

TEST_F(RecordFileTest, ConfigLargerThanTheFileIsLeftOut) {
  const FilePath path = File(L"1_1_1_2_0");
  {
    RecordFile file(path);
    // The config text alone exceeds 64 bytes, so _WriteConfig skips it: config_content stays empty
    // and records start at 16.
    ASSERT_TRUE(file.Create(64, std::string(100, 'h')));
    EXPECT_EQ(file.config_content(), "");
    EXPECT_EQ(file.Append("{}", 2), RecordFile::kAppended);
  }
  EXPECT_EQ(ReadAll(path), std::vector<std::string>{"{}"});
}

TEST_F(RecordFileTest, CreateRefusesAnExistingFile) {
  const FilePath path = File(L"1_1_1_3_0");
  ASSERT_TRUE(WriteTestFile(path, "taken"));
  RecordFile file(path);
  // The create flags fail on a path that already exists, so the file is neither set up nor
  // deleted.
  EXPECT_FALSE(file.Create(1024, std::string()));
  EXPECT_TRUE(log_.Contains("Failed to create record file"));
  EXPECT_EQ(veltrin_base::ReadFileToString(path), "taken");
}

TEST_F(RecordFileTest, FileThatCannotBeSetUpIsRemoved) {
  const FilePath path = File(L"1_1_1_4_0");
  RecordFile file(path);
  // A size below the 16-byte header fails the size check; Create then deletes the file it just
  // made.
  EXPECT_FALSE(file.Create(8, std::string()));
  EXPECT_TRUE(log_.Contains("Failed to create mmap file"));
  EXPECT_FALSE(veltrin_base::PathExists(path));
}

// Files from disk: every length is checked against the file.
TEST_F(RecordFileTest, DamagedFilesYieldTheRecordsBeforeTheDamage) {
  const std::vector<std::string> two = {"{\"a\":1}", "{\"b\":2}"};
  const std::string good = FileBytes(two);
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
    std::vector<std::string> records;
    const char* line;
  };
  std::string long_claim = good;
  // Data length 1000 is past the 38 mapped bytes, so total_ falls back to the mapping length and
  // both records still read.
  std::memcpy(&long_claim[8], Int32Bytes(1000).data(), 4);
  std::string negative_claim = good;
  // Logged as 16 + (−20) = −4; total_ becomes the mapping length.
  std::memcpy(&negative_claim[8], Int32Bytes(-20).data(), 4);
  std::string negative_died = FileBytes(two, 4096);
  // Padded to 4096, the mapping covers the zeros too. After two records the reader meets a zero
  // length at offset 38, which yields "" and the corruption line.
  std::memcpy(&negative_died[8], Int32Bytes(-20).data(), 4);
  // A record whose bytes were written when its writer died, before the data length was.
  std::string unpublished = FileBytes(two, 4096);
  const std::string third = Int32Bytes(7) + "{\"c\":3}";
  // The third record's bytes lie past the published data length of 22, so reading stops at 38
  // without it.
  unpublished.replace(good.size(), third.size(), third);
  std::string zero_length = good;
  // Offset 16 + 4 + 7 = 27 is the second record's length field.
  std::memcpy(&zero_length[16 + 4 + 7], Int32Bytes(0).data(), 4);
  std::string negative_length = good;
  std::memcpy(&negative_length[16 + 4 + 7], Int32Bytes(-3).data(), 4);
  std::string huge_length = good;
  std::memcpy(&huge_length[16 + 4 + 7], Int32Bytes(0x7FFFFFFF).data(), 4);
  std::string offset_past_end = good;
  // A first offset past the end makes the file read as empty rather than guessing where records
  // start.
  std::memcpy(&offset_past_end[12], Int32Bytes(5000).data(), 4);
  std::string offset_in_header = good;
  std::memcpy(&offset_in_header[12], Int32Bytes(4).data(), 4);
  std::string zero_offset = good;
  // Zero is the one first offset treated as 16 instead of as damage.
  std::memcpy(&zero_offset[12], Int32Bytes(0).data(), 4);
  std::string bad_config = FileBytes({"xx"});
  // With no config record, offset 16 is the first record's own length. A length of −100 skips the
  // config parse, and ReadRecord returns "".
  std::memcpy(&bad_config[16], Int32Bytes(-100).data(), 4);
  const Case cases[] = {
      {"whole", good, true, two, nullptr},
      {"writer died", FileBytes(two, 4096), true, two, nullptr},
      {"writer died before publishing its last record", unpublished, true, two, nullptr},
      {"last record cut", good.substr(0, good.size() - 3), true, {two[0], ""},
       "Corrput record file"},
      {"data length past the file", long_claim, true, two, "Bad length data"},
      {"negative data length", negative_claim, true, two, "Bad length data: -4"},
      {"negative data length, writer died", negative_died, true, {two[0], two[1], ""},
       "Corrput record file"},
      {"zero record length", zero_length, true, {two[0], ""}, "Corrput record file"},
      {"negative record length", negative_length, true, {two[0], ""}, "Corrput record file"},
      {"record length past the end", huge_length, true, {two[0], ""}, "Corrput record file"},
      {"first offset past the end", offset_past_end, true, {}, "Bad first record offset"},
      {"first offset inside the header", offset_in_header, true, {}, "Bad first record offset"},
      {"first offset 0 reads as 16", zero_offset, true, two, nullptr},
      {"negative config length", bad_config, true, {""}, "Corrput record file"},
      {"ten bytes", good.substr(0, 10), false, {}, "File too small"},
      {"other magic", "vrcx" + good.substr(4), false, {}, nullptr},
      {"empty", std::string(), false, {}, "Failed to init mmap file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLogCapture::Clear();
    // Every case reuses one path. The reader is not writable, so closing it never truncates the
    // bytes written here.
    const FilePath path = File(L"1_1_1_4_0");
    ASSERT_TRUE(WriteTestFile(path, c.bytes));
    bool opened = false;
    EXPECT_EQ(ReadAll(path, &opened), c.records);
    EXPECT_EQ(opened, c.opens);
    if (c.line) {
      EXPECT_TRUE(TestLogCapture::Contains(c.line));
    }
  }
}

// Random damage never reads outside the mapping and keeps every record that lies wholly
// before the first damaged byte.
TEST_F(RecordFileTest, FuzzedFilesNeverCrashAndKeepTheRecordsBeforeTheDamage) {
  std::vector<std::string> records;
  // The spaces vary record lengths from 7 to 13 bytes so that damage falls at different points
  // inside records.
  for (int i = 0; i < 40; ++i)
    records.push_back("{\"i\":" + std::to_string(i) + std::string(i % 7, ' ') + "}");
  const std::string good = FileBytes(records);
  std::vector<size_t> record_ends;
  size_t end = 16;
  // record_ends[i] is the offset just past record i; record 0 is 7 bytes, so it ends at 16 + 4 + 7
  // = 27.
  for (const std::string& record : records) record_ends.push_back(end += 4 + record.size());

  // A fixed seed makes every round repeat exactly, so a failing round number can be rerun.
  std::mt19937 random(20261213);
  const FilePath path = File(L"1_1_1_5_0");
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    size_t first_damage = bytes.size();
    // Rounds cycle through truncation, single scattered bytes and whole 4-byte words.
    const int kind = round % 3;
    if (kind == 0) {  // truncation
      first_damage = random() % bytes.size();
      bytes.resize(first_damage);
    } else {  // scattered bytes or a random 32-bit word
      const int count = 1 + random() % 4;
      for (int i = 0; i < count; ++i) {
        // Subtracting 4 keeps even a 4-byte overwrite inside the string.
        const size_t at = random() % (bytes.size() - 4);
        const size_t width = kind == 1 ? 1 : 4;
        for (size_t k = 0; k < width; ++k) bytes[at + k] = static_cast<char>(random());
        if (at < first_damage) first_damage = at;
      }
    }
    ASSERT_TRUE(WriteTestFile(path, bytes));
    const std::vector<std::string> read = ReadAll(path);
    // Damage to the magic, data length or first offset can change where reading starts, so for
    // those rounds only a crash-free read is checked.
    if (first_damage < 16) continue;  // a damaged header may say anything
    size_t intact = 0;
    while (intact < records.size() && record_ends[intact] <= first_damage) ++intact;
    // More records than intact may be read, since a changed byte can still leave a valid record or
    // produce a trailing "".
    ASSERT_GE(read.size(), intact) << "round " << round;
    for (size_t i = 0; i < intact; ++i) ASSERT_EQ(read[i], records[i]) << "round " << round;
  }
}

}  // namespace
}  // namespace veltrin
