/*
 * Tests the tag that WriteTag puts into a signed fixture's certificate table, and which trailing
 * lengths the reader accepts. The first test writes a tag, reads it back through ReadPeTag, and
 * checks the appended bytes, the signature and the format check. The second appends hand-built
 * tails to the fixture's bytes and checks which ones ReadPeTag takes.
 */
#include "installer/engine/pe_tag.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/system/trust_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "tests/servers/test_server.h"

namespace {

const std::string kPrefix = "Sollentra-PE-Tag=";

std::wstring Fixture(const wchar_t* name) {
  return Utils::JoinPath(Utils::Utf8ToWide(ORVEL_FRAMEWORK_FIXTURES), name);
}

std::string Read(const std::wstring& path) {
  std::string bytes;
  CTestServer::ReadAll(path, &bytes);
  return bytes;
}

// Four bytes, lowest first, which is how the tag's trailing length is stored: U32(32) is 0x20
// followed by three zero bytes.
std::string U32(uint32_t value) {
  return std::string({static_cast<char>(value), static_cast<char>(value >> 8),
                      static_cast<char>(value >> 16), static_cast<char>(value >> 24)});
}

TEST(PeTag, WrittenIntoTheCertificateTableAndReadBack) {
  CTestScratchDir scratch;
  const std::wstring signed_exe = Fixture(L"fixture_signed.exe");
  const std::string original = Read(signed_exe);
  ASSERT_FALSE(original.empty());
  struct Case {
    const wchar_t* value;
    std::string block;
  };
  // The 17-byte prefix plus "301" makes 20 bytes, padded with four zeros to 24, then the zero word
  // and N. The prefix plus "1234567" is already 24 bytes and needs no padding. Both blocks are 32
  // bytes.
  const Case cases[] = {
      {L"301", kPrefix + "301" + std::string(4, '\0') + std::string(4, '\0') + U32(32)},
      {L"1234567", kPrefix + "1234567" + std::string(4, '\0') + U32(32)},
  };
  for (const Case& c : cases) {
    const std::wstring tagged = scratch.Join(std::wstring(c.value) + L".exe");
    ASSERT_EQ(0, CPeTag(kPrefix).WriteTag(signed_exe, tagged, c.value));
    const std::string bytes = Read(tagged);
    // The output is the input plus exactly one 32-byte block.
    ASSERT_EQ(original.size() + 32, bytes.size());
    EXPECT_EQ(c.block, bytes.substr(original.size()));
    std::string value;
    ASSERT_TRUE(ReadPeTag(tagged, &value));
    EXPECT_EQ(Utils::WideToUtf8(c.value), value);
    // The table grew with the tag, so the signature still covers the file.
    EXPECT_TRUE(Utils::VerifyEmbeddedSignature(tagged));
    // The tagged file still passes the format check, so the grown certificate table still ends the
    // file.
    EXPECT_EQ(0, CPeTag(kPrefix).CheckPeFormat(tagged));
  }
  // No certificate table to grow: nothing is written.
  EXPECT_EQ(-1, CPeTag(kPrefix).WriteTag(Fixture(L"fixture_plain.exe"), scratch.Join(L"plain.exe"), L"301"));
  // A failed check leaves no output file behind.
  EXPECT_FALSE(PathFileExistsW(scratch.Join(L"plain.exe").c_str()));
}

// The last four bytes lie outside the signature: only a length that describes a whole
// block inside the file is taken, and the value never runs into the trailer.
TEST(PeTag, ReaderTrustsOnlyAWholeBlock) {
  CTestScratchDir scratch;
  const std::string body = Read(Fixture(L"fixture_signed.exe"));
  // This is 28 bytes, so with the length word the good tail is a 32-byte block.
  const std::string good = kPrefix + "301" + std::string(8, '\0');
  struct Case {
    const char* name;
    std::string tail;
    bool ok;
    const char* value;
  };
  // A length of 16 is below the prefix's 17 bytes plus the two trailing words. 36 is not a
  // multiple of 8. 40 starts the block eight bytes back inside the fixture, before the prefix. In
  // the last case the zero word is "WXYZ", yet the value still stops before it.
  const Case cases[] = {
      {"good", good + U32(32), true, "301"},
      {"no tag", good + U32(0), false, ""},
      {"longer than the file", good + U32(static_cast<uint32_t>(body.size() + 64)), false, ""},
      {"shorter than prefix and trailer", good + U32(16), false, ""},
      {"not a multiple of 8", good + U32(36), false, ""},
      {"prefix not at the start", good + U32(40), false, ""},
      {"trailer not zero", kPrefix + "1234567" + "WXYZ" + U32(32), true, "1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = scratch.Join(L"tagged.exe");
    ASSERT_GE(Utils::WriteStringToFile(path, body + c.tail, false), 1);
    std::string value;
    EXPECT_EQ(c.ok, ReadPeTag(path, &value));
    EXPECT_EQ(c.value, value);
  }
  const std::wstring tiny = scratch.Join(L"tiny.exe");
  ASSERT_EQ(3, Utils::WriteStringToFile(tiny, "MZ!", false));
  std::string value;
  EXPECT_FALSE(ReadPeTag(tiny, &value));
  EXPECT_FALSE(ReadPeTag(scratch.Join(L"missing.exe"), &value));
}

}  // namespace
