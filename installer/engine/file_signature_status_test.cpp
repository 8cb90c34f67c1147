/*
 * Checks the printed line for each status against fixed strings. Then runs the printer on fixture
 * programs: a signed one, an unsigned one, and a copy of the signed one with one byte changed. For
 * each, it captures standard output and compares the returned status.
 */
#include "installer/engine/file_signature_status.h"

#include <wintrust.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"

namespace {

// Fixture paths join ORVEL_FRAMEWORK_FIXTURES and the name with a forward slash.
std::string Fixture(const char* name) { return std::string(ORVEL_FRAMEWORK_FIXTURES) + "/" + name; }

TEST(FileSignatureStatus, OneLinePerStatus) {
  const struct {
    LONG status;
    DWORD last_error;
    std::string line;
  } cases[] = {
      {0, 0, "The file \"C:\\a.exe\" is signed and the signature was verified.\n"},
      {TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_NOSIGNATURE), "The file \"C:\\a.exe\" is not signed.\n"},
      {TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN), "The file \"C:\\a.exe\" is not signed.\n"},
      {TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN), "The file \"C:\\a.exe\" is not signed.\n"},
      {TRUST_E_NOSIGNATURE, ERROR_FILE_NOT_FOUND,
       "An unknown error occurred trying to verify the signature of the \"C:\\a.exe\" file.\n"},
      {TRUST_E_EXPLICIT_DISTRUST, 0, "The signature is present, but specifically disallowed.\n"},
      {TRUST_E_SUBJECT_NOT_TRUSTED, 0, "The signature is present, but not trusted.\n"},
      {TRUST_E_BAD_DIGEST, 0, "Error is: 0x80096010. source file: \n"},
  };
  for (const auto& c : cases) {
    // The status is streamed in hex so a failing case can be told apart.
    EXPECT_EQ(c.line, FileSignatureStatusText(c.status, c.last_error, "C:\\a.exe")) << std::hex << c.status;
  }
  // Only the prefix of the long CRYPT_E_SECURITY_SETTINGS text is checked.
  EXPECT_EQ(0u, FileSignatureStatusText(CRYPT_E_SECURITY_SETTINGS, 0, "x").find("CRYPT_E_SECURITY_SETTINGS - "));
}

// What Wine can produce: a verified signature, no signature, and a signature whose
// digest no longer matches.
TEST(FileSignatureStatus, PrintsTheStatusOfRealFiles) {
  CTestScratchDir scratch;
  const std::string tampered = Utils::WideToUtf8(scratch.Join(L"tampered.exe"));
  ASSERT_TRUE(CopyFileA(Fixture("fixture_signed.exe").c_str(), tampered.c_str(), FALSE));
  FILE* file = fopen(tampered.c_str(), "r+b");
  ASSERT_NE(nullptr, file);
  fseek(file, 0, SEEK_END);
  // Seeks to the middle of the copy; changing the byte there keeps the signature present but
  // breaks its digest.
  fseek(file, ftell(file) / 2, SEEK_SET);
  const int byte = fgetc(file);
  // Steps back over the byte fgetc read; C stdio also needs a seek between reading and writing on
  // an update stream.
  fseek(file, -1, SEEK_CUR);
  fputc(byte ^ 0x5A, file);
  fclose(file);

  const struct {
    std::string path;
    LONG status;
    std::string printed;
  } cases[] = {
      {Fixture("fixture_signed.exe"), 0, "is signed and the signature was verified."},
      {Fixture("fixture_plain.exe"), TRUST_E_NOSIGNATURE, "is not signed."},
      {tampered, TRUST_E_BAD_DIGEST, "Error is: 0x80096010. source file: \n"},
  };
  for (const auto& c : cases) {
    // Captures the fputs inside PrintFileSignatureStatus. The match uses find, so a substring of
    // the line is enough.
    testing::internal::CaptureStdout();
    const LONG status = PrintFileSignatureStatus(c.path);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.status, status) << c.path;
    EXPECT_NE(std::string::npos, printed.find(c.printed)) << printed;
  }
}

}  // namespace
