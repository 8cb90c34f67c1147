/*
 * Tests the ZIP side of the resource source against fixture archives. Lookups ignore case and
 * separator and return exact bytes, including for empty, binary, non-ASCII-named and large stored
 * or deflated entries. Missing, damaged and encrypted entries fail without writing output, while
 * sound entries beside them still read. Only readable archives open, and a later one replaces the
 * last.
 */
#include "uikit/resource_source.h"

#include <gtest/gtest.h>

#include "tests/archive_test_support.h"

namespace uikit {
namespace {

// A run of count consecutive byte values starting at from, repeated times times. Bytes(0, 256, 64)
// is 16384 bytes cycling from 0 to 255.
std::string Bytes(int from, int count, int times) {
  std::string one;
  for (int i = 0; i < count; ++i) one += static_cast<char>(from + i);
  std::string all;
  for (int i = 0; i < times; ++i) all += one;
  return all;
}

// An unreadable fixture is reported, but the open is still tried, so the caller's ASSERT fails.
bool OpenFixture(CResourceSource* source, const wchar_t* archive) {
  const std::string bytes = ReadWholeFile(ArchiveFixture(archive));
  EXPECT_FALSE(bytes.empty()) << archive;
  return source->OpenZip(bytes);
}

TEST(ResourceSource, ReadsEntriesByNameWithoutCaseWithEitherSeparator) {
  struct Case {
    const wchar_t* archive;
    const wchar_t* path;
    std::string expected;
  } cases[] = {
      {L"tree.zip", L"dir/sub/file.txt", "nested file\n"},
      {L"tree.zip", L"DIR\\Sub\\FILE.TXT", "nested file\n"},
      {L"tree.zip", L"dir/empty.txt", ""},
      {L"tree.zip", L"top.bin", Bytes(0, 256, 64)},
      {L"tree.zip", L"\u65e5\u672c\u8a9e.txt", "utf-8 name"},
      // Stored and deflated entries larger than the reader's windows of a file.
      {L"large.zip", L"a.bin", ReadWholeFile(ArchiveFixture(L"large/a.bin"))},
      {L"large.zip", L"b.bin", ReadWholeFile(ArchiveFixture(L"large/b.bin"))},
      {L"large.zip", L"d.bin", ReadWholeFile(ArchiveFixture(L"large/d.bin"))},
  };
  for (const Case& c : cases) {
    CResourceSource source;
    ASSERT_TRUE(OpenFixture(&source, c.archive)) << c.archive;
    // Starts non-empty so the test sees that Read replaces the output rather than appending to it.
    std::string bytes = "old";
    ASSERT_TRUE(source.Read(c.path, &bytes)) << c.path;
    EXPECT_EQ(bytes.size(), c.expected.size()) << c.path;
    // Compared with == so that a mismatch reports the path without printing large buffers.
    EXPECT_TRUE(bytes == c.expected) << c.path;
  }
}

// A damaged entry fails alone: the archive's other entries still read.
TEST(ResourceSource, MissingAndDamagedEntriesFail) {
  struct Case {
    const wchar_t* archive;
    const wchar_t* path;
  } cases[] = {
      {L"tree.zip", L"missing.txt"},
      {L"tree.zip", L"dir/sub"},
      {L"crc.zip", L"data.bin"},     // stored, data changed after the CRC
      {L"badcrc.zip", L"data.bin"},  // deflated, wrong CRC
      {L"short.zip", L"data.bin"},   // declares more bytes than it holds
      {L"encrypted.zip", L"secret.txt"},
  };
  for (const Case& c : cases) {
    CResourceSource source;
    ASSERT_TRUE(OpenFixture(&source, c.archive)) << c.archive;
    std::string bytes;
    EXPECT_FALSE(source.Read(c.path, &bytes)) << c.archive << " " << c.path;
    // A failed read must leave the output empty.
    EXPECT_TRUE(bytes.empty()) << c.archive << " " << c.path;
  }
  CResourceSource source;
  ASSERT_TRUE(OpenFixture(&source, L"badcrc.zip"));
  std::string bytes;
  ASSERT_TRUE(source.Read(L"first.txt", &bytes));
  EXPECT_EQ(bytes, "first");
}

TEST(ResourceSource, OpensOnlyArchives) {
  CResourceSource source;
  EXPECT_FALSE(OpenFixture(&source, L"notzip.zip"));
  // Empty bytes and a four-byte fragment both fail to open.
  EXPECT_FALSE(source.OpenZip(std::string()));
  EXPECT_FALSE(source.OpenZip(std::string("PK\x05\x06", 4)));
  std::string bytes;
  EXPECT_FALSE(source.Read(L"a.txt", &bytes));

  // An archive with no entries opens, yet every read from it fails.
  ASSERT_TRUE(OpenFixture(&source, L"empty.zip"));
  EXPECT_FALSE(source.Read(L"a.txt", &bytes));
  // A later archive replaces the earlier one.
  ASSERT_TRUE(OpenFixture(&source, L"four.zip"));
  ASSERT_TRUE(source.Read(L"c.txt", &bytes));
  EXPECT_EQ(bytes, std::string(100, 'c'));
}

}  // namespace
}  // namespace uikit
