/*
 * Tests the packed-resource reader against a fixture the packer made from generated bytes. The
 * whole resource must unpack to those bytes. Damaged or extended data must be refused without
 * touching the output. Two slices of one shared resource must load and release as their own files.
 * A slice record is accepted only at its exact size and magic.
 */
#include "installer/sevenzip/packed_resource.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "framework/files/walked_folder.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

// testdata/packed.bin holds these bytes packed by tools/pack-resource.py: pseudo-random,
// with a call opcode every 7th byte for the branch filter to convert.
std::string Original() {
  std::string bytes;
  unsigned int x = 12345;
  for (int i = 0; i < 20000; ++i) {
    // The fixture was packed from exactly this sequence, so any change to the generator makes the
    // unpacking test fail.
    x = x * 1103515245u + 12345u;
    // Indices 0, 7, 14 and so on get 0xE8; the others take bits 16 to 23 of the state.
    bytes += static_cast<char>(i % 7 == 0 ? 0xE8 : (x >> 16) & 0xff);
  }
  return bytes;
}

std::string ReadBytes(const wchar_t* path) {
  std::string bytes;
  FILE* file = _wfopen(path, L"rb");
  if (!file) return bytes;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

// The empty wide literal joins the macro's narrow path into one wide string.
std::string Packed() { return ReadBytes(L"" ORVEL_PACKED_FIXTURE); }

TEST(PackedResource, UnpacksWhatThePackerMade) {
  const std::string packed = Packed();
  ASSERT_FALSE(packed.empty());
  std::string out;
  ASSERT_TRUE(UnpackResource(packed.data(), packed.size(), &out));
  EXPECT_EQ(Original().size(), out.size());
  EXPECT_TRUE(Original() == out);
}

TEST(PackedResource, RefusesDataThatIsNotOneWholePackedResource) {
  const std::string packed = Packed();
  ASSERT_GT(packed.size(), 13u);
  std::string bigger = packed;
  // Byte 5 is the low byte of the size field, so the output is no longer filled exactly.
  bigger[5] = static_cast<char>(bigger[5] + 1);  // one more byte than the stream holds
  std::string huge = packed;
  // Byte 12 is the top byte of the size field; the size then passes kMaxUnpackedSize and is
  // refused before any buffer is made.
  huge[12] = 1;  // an unpacked size of petabytes
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"header only", packed.substr(0, 13)},
      {"cut short", packed.substr(0, packed.size() / 2)},
      {"followed by a byte", packed + "x"},
      {"size too big", bigger},
      {"size absurd", huge},
      {"not packed", Original()},
  };
  for (const auto& c : cases) {
    // A failure must leave the output as it was.
    std::string out = "kept";
    EXPECT_FALSE(UnpackResource(c.data.data(), c.data.size(), &out)) << c.name;
    EXPECT_EQ("kept", out) << c.name;
  }
}

// Resources 300 and 301 are slices of 302, which packs packed_resource.cpp and
// testdata/packed.bin together (CMakeLists.txt).
TEST(PackedResource, EachSliceOfOnePackedWholeComesOutAsItsOwnFile) {
  const std::string first_file = ReadBytes(L"" ORVEL_SLICE_FIRST);
  const std::string second_file = Packed();
  ASSERT_FALSE(first_file.empty() || second_file.empty());

  std::string first;
  std::string second;
  ASSERT_TRUE(LoadPackedResource(nullptr, 300, L"BIN", &first));
  ASSERT_TRUE(LoadPackedResource(nullptr, 301, L"BIN", &second));
  EXPECT_TRUE(first == first_file);
  EXPECT_TRUE(second == second_file);

  CTestScratchDir scratch;
  Utils::CWalkedFolder folder;
  ASSERT_EQ(Utils::WalkResult::kOpened, Utils::CWalkedFolder::Open(scratch.path(), L"", false, &folder));
  EXPECT_EQ(0, ReleasePackedResourceToFolder(nullptr, 301, L"BIN", folder, L"second.bin"));
  EXPECT_TRUE(ReadBytes(scratch.Join(L"second.bin").c_str()) == second_file);
}

TEST(PackedResource, ASliceIsExactlyItsRecord) {
  // The id 0x012e is 302; the offset is 16 and the length 32, all little-endian.
  std::string record = std::string("ORVSLICE") + std::string("\x2e\x01", 2) +
                       std::string("\x10\0\0\0\0\0\0\0", 8) + std::string("\x20\0\0\0\0\0\0\0", 8);
  PackedSlice slice;
  ASSERT_TRUE(ReadPackedSlice(record.data(), record.size(), &slice));
  EXPECT_EQ(302, slice.shared_id);
  EXPECT_EQ(16u, slice.offset);
  EXPECT_EQ(32u, slice.length);
  std::string other_magic = record;
  other_magic[0] = 'X';
  // The record one byte short, the record with one byte extra, a wrong magic, and nothing at all.
  const std::string cases[] = {record.substr(0, record.size() - 1), record + "x", other_magic, ""};
  for (const std::string& data : cases) EXPECT_FALSE(ReadPackedSlice(data.data(), data.size(), &slice));
}

}  // namespace
