/*
 * Checks SettingsCacheFile against exact on-disk bytes: a write read back, damaged files passed
 * through Read, exclusive opening and the size limit on Write. Files are built by hand with Framed
 * and WriteTestFile, and TestLogCapture checks which warning each failure logs.
 */
#include "monitor_sdk/settings/settings_cache_file.h"

#include <gtest/gtest.h>

#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

// Builds the layout Read expects: the 14-byte header with its NUL, the length field padded with
// NULs to 8 bytes, then the body.
std::string Framed(const std::string& length_field, const std::string& body) {
  std::string bytes("vltconfig_001\0", 14);
  std::string field = length_field;
  field.resize(8, '\0');
  return bytes + field + body;
}

TEST(SettingsCacheFileTest, WrittenTextReadsBackAndTheFileIsExact) {
  TestTempDir dir;
  const FilePath path = dir.path().Append(L"device.vltconfig");
  const std::string text = "{\n\t\"settings\" : {}\n}\n";
  {
    SettingsCacheFile file(path);
    ASSERT_TRUE(file.Open(true));
    // A longer first write is followed by a shorter one, so the exact-file check below passes only
    // if Write truncates before it writes.
    ASSERT_TRUE(file.Write("a much longer text that the next write must not leave behind"));
    ASSERT_TRUE(file.Write(text));
  }
  // 21 is the byte count of text, with each \n and \t counted as one byte.
  EXPECT_EQ(Framed("21", text), veltrin_base::ReadFileToString(path));
  SettingsCacheFile file(path);
  ASSERT_TRUE(file.Open(false));
  std::string out;
  ASSERT_TRUE(file.Read(&out));
  EXPECT_EQ(text, out);
}

TEST(SettingsCacheFileTest, DamagedFilesFailWithTheirLine) {
  struct Case {
    const char* name;
    std::string bytes;
    bool result;
    std::string out;
    const char* line;  // nullptr: no line expected
  } cases[] = {
      {"wrong header digit", std::string("vltconfig_002\0" "2\0\0\0\0\0\0\0{}", 24), false, "",
       "[Veltrin] invalid config header."},
      {"short header", "vltconf", false, "", "[Veltrin] Failed to read header."},
      {"header only", std::string("vltconfig_001\0", 14), false, "",
       "[Veltrin] Failed to read config len."},
      {"zero length", Framed("0", "{}"), false, "", nullptr},
      {"letters as length", Framed("ab", "{}"), false, "", nullptr},
      {"truncated body", Framed("40", "{\"settings\""), true, "{\"settings\"", nullptr},
      {"eight digits", Framed("99999999", "{}"), true, "{}", nullptr},
      {"no body", Framed("5", ""), true, "", "[Veltrin] Failed to read content."},
      {"NUL inside", Framed("5", std::string("ab\0cd", 5)), true, "ab", nullptr},
  };
  // The first case's 24 bytes are 14 of header, 8 of length field and "{}". "truncated body"
  // claims 40 bytes but holds 11 and gets those 11. "eight digits" is sized by the file, not by
  // the field. "no body" reads nothing yet still returns true.
  TestLogCapture log;
  for (const Case& c : cases) {
    TestTempDir dir;
    const FilePath path = dir.path().Append(L"d.vltconfig");
    ASSERT_TRUE(WriteTestFile(path, c.bytes));
    // The log is cleared for each case, so Contains sees only this file's warnings.
    TestLogCapture::Clear();
    SettingsCacheFile file(path);
    ASSERT_TRUE(file.Open(false)) << c.name;
    // out is compared only when Read returns true, so each true case must overwrite this value.
    std::string out = "untouched";
    EXPECT_EQ(c.result, file.Read(&out)) << c.name;
    if (c.result) {
      EXPECT_EQ(c.out, out) << c.name;
    }
    if (c.line) {
      EXPECT_TRUE(TestLogCapture::Contains(c.line)) << c.name;
    }
  }
}

TEST(SettingsCacheFileTest, OpenFailsWhileAnotherHolderHasTheFile) {
  TestLogCapture log;
  TestTempDir dir;
  const FilePath path = dir.path().Append(L"d.vltconfig");
  SettingsCacheFile first(path);
  ASSERT_TRUE(first.Open(true));
  SettingsCacheFile second(path);
  // first still holds the file's exclusive share, so this open fails with FILE_ERROR_IN_USE and
  // leaves second unopened.
  EXPECT_FALSE(second.Open(false));
  EXPECT_TRUE(TestLogCapture::Contains("[Veltrin] Failed to open cache: " + path.AsUTF8() +
                                       ", err_msg:FILE_ERROR_IN_USE"));
  std::string out;
  EXPECT_FALSE(second.Read(&out));
  EXPECT_FALSE(second.Write("{}"));

  SettingsCacheFile missing(dir.path().Append(L"none.vltconfig"));
  EXPECT_FALSE(missing.Open(false));
}

TEST(SettingsCacheFileTest, TextTooLongForTheLengthFieldIsRefused) {
  TestTempDir dir;
  const FilePath path = dir.path().Append(L"d.vltconfig");
  SettingsCacheFile file(path);
  ASSERT_TRUE(file.Open(true));
  ASSERT_TRUE(file.Write("{}"));
  // Ten million bytes is one more than kMaxBodySize allows. The text is refused before Reset, so
  // "{}" still reads back.
  EXPECT_FALSE(file.Write(std::string(10000000, ' ')));
  std::string out;
  ASSERT_TRUE(file.Read(&out));
  EXPECT_EQ("{}", out);
}

}  // namespace
}  // namespace veltrin
