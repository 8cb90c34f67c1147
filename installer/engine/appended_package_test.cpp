/*
 * Checks ReadAppendedPackageOffset against hand-built files made of a 16-byte program, an optional
 * archive signature and a trailer. The cases cover accepted zip and 7z packages and each way a
 * trailer is rejected. Each case is written to the same scratch file and reopened, then the
 * result, package size, reported message and file position are compared.
 */
#include "installer/engine/appended_package.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/files/file_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

// Encodes value little-endian, the way PackAppendedPackage writes its trailer.
std::string Trailer(uint32_t value) {
  return std::string({static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                      static_cast<char>(value >> 24)});
}

TEST(AppendedPackage, TrailerIsTrustedOnlyWhenItLeavesRoomForAPackage) {
  const std::string program(16, 'x');
  const std::string zip("PK\x03\x04", 4);
  const std::string seven_zip("7z\xBC\xAF\x27\x1C", 6);
  // The zip case is 16 + 4 + 4 + 4 = 28 bytes, leaving a 28 - 4 - 16 = 8-byte package; Trailer(24)
  // claims the whole part before the trailer and is rejected.
  const struct {
    const char* name;
    std::string bytes;
    int result;
    DWORD package_size;
  } cases[] = {
      {"program, zip, trailer", program + zip + "DATA" + Trailer(16), 16, 8},
      {"program, 7z, trailer", program + seven_zip + Trailer(16), 16, 6},
      {"no archive where the trailer points", program + "ZIPDATA" + Trailer(16), -5, 0},
      {"trailer points into the program", program + zip + Trailer(8), -5, 0},
      {"no package byte", program + Trailer(16), -5, 0},
      {"length of the whole file", program + zip + Trailer(24), -5, 0},
      {"beyond the file", program + zip + Trailer(0xFFFFFFF0u), -5, 0},
      {"shipped program ends in zeros", program + Trailer(0), -5, 0},
      {"shorter than 10 bytes", "PK" + Trailer(2), -2, 0},
  };
  CTestScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = dir.Join(L"file.bin");
    ASSERT_EQ(static_cast<int>(c.bytes.size()), Utils::WriteStringToFile(path, c.bytes, false));
    CScopedKernelHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.valid());
    std::wstring message;
    DWORD package_size = 0;
    const int result = InstallUtils::ReadAppendedPackageOffset(
        file.get(), [&](int, const std::wstring& text) { message = text; }, &package_size);
    EXPECT_EQ(c.result, result);
    if (c.result >= 0) {
      EXPECT_EQ(c.package_size, package_size);
      char first = 0;
      DWORD read = 0;
      ASSERT_TRUE(ReadFile(file.get(), &first, 1, &read, nullptr));
      // Byte 16 is the first byte after the program, where every accepted package starts.
      EXPECT_EQ(c.bytes[16], first);  // positioned at the package
    } else {
      // Every failure must also have reported a message through the callback.
      EXPECT_FALSE(message.empty());
    }
  }
}

}  // namespace
