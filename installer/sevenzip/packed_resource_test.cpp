#include "installer/sevenzip/packed_resource.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// testdata/packed.bin holds these bytes packed by tools/pack-resource.py: pseudo-random,
// with a call opcode every 7th byte for the branch filter to convert.
std::string Original() {
  std::string bytes;
  unsigned int x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    bytes += static_cast<char>(i % 7 == 0 ? 0xE8 : (x >> 16) & 0xff);
  }
  return bytes;
}

std::string Packed() {
  std::string bytes;
  FILE* file = _wfopen(L"" ORVEL_PACKED_FIXTURE, L"rb");
  if (!file) return bytes;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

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
  bigger[5] = static_cast<char>(bigger[5] + 1);  // one more byte than the stream holds
  std::string huge = packed;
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
    std::string out = "kept";
    EXPECT_FALSE(UnpackResource(c.data.data(), c.data.size(), &out)) << c.name;
    EXPECT_EQ("kept", out) << c.name;
  }
}

}  // namespace
