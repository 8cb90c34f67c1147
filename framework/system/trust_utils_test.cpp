/*
 * Exercises the signature checks on fixtures beside the test module: a signed executable, an
 * unsigned one, and a copy of the signed one with one byte flipped. It checks status codes, the
 * signer name and its verified flag, and that LoadMicrosoftSystem32Dll logs and refuses unsigned
 * DLLs until a hook decides trust, recording each path it was asked about.
 */
#include "framework/system/trust_utils.h"

#include <softpub.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

std::wstring Fixture(const wchar_t* name) {
  return Utils::JoinPath(Utils::GetModuleDirectory(), name);
}

// A copy of the signed fixture with one byte of its code changed.
std::wstring TamperedCopy(const CTestScratchDir& dir) {
  const std::wstring path = dir.Join(L"tampered.exe");
  if (!CopyFileW(Fixture(L"fixture_signed.exe").c_str(), path.c_str(), FALSE)) return L"";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  // The middle byte, e.g. byte 5000 of a 10000-byte file; the tests expect the signature's digest
  // to cover it.
  const DWORD middle = GetFileSize(file, nullptr) / 2;
  BYTE byte = 0;
  DWORD done = 0;
  SetFilePointer(file, middle, nullptr, FILE_BEGIN);
  ReadFile(file, &byte, 1, &done, nullptr);
  // XOR with a nonzero mask changes the byte whatever its value.
  byte ^= 0x5A;
  SetFilePointer(file, middle, nullptr, FILE_BEGIN);
  WriteFile(file, &byte, 1, &done, nullptr);
  // Closed before returning so the checks, which open the file by path, see the change.
  CloseHandle(file);
  return path;
}

TEST(TrustUtilsTest, SignedFileVerifiesAndNamesItsSigner) {
  Utils::SignerName signer;
  EXPECT_EQ(ERROR_SUCCESS, Utils::VerifyFileSignature(Fixture(L"fixture_signed.exe"), &signer));
  EXPECT_EQ(L"Orvel Test Signer", signer.name);
  EXPECT_TRUE(signer.verified);
  EXPECT_TRUE(Utils::VerifyEmbeddedSignature(Fixture(L"fixture_signed.exe")));
}

TEST(TrustUtilsTest, ChangedFileGivesBadDigestAndAnUnverifiedName) {
  CTestScratchDir dir;
  const std::wstring tampered = TamperedCopy(dir);
  ASSERT_FALSE(tampered.empty());
  // Starts with verified true to show the call clears it.
  Utils::SignerName signer{L"", true};
  EXPECT_EQ(TRUST_E_BAD_DIGEST, Utils::VerifyFileSignature(tampered, &signer));
  // Windows still names the signer here (for the log); Wine stops reading the signature
  // at the bad digest and gives no name.
  if (!signer.name.empty()) {
    EXPECT_EQ(L"Orvel Test Signer", signer.name);
  }
  EXPECT_FALSE(signer.verified);
  EXPECT_FALSE(Utils::VerifyEmbeddedSignature(tampered));
}

TEST(TrustUtilsTest, UnsignedFileLeavesTheSignerUntouched) {
  // Once with an empty and once with a non-empty earlier name: neither is overwritten, yet
  // verified is still reset.
  for (const wchar_t* before : {L"", L"previous"}) {
    Utils::SignerName signer{before, true};
    EXPECT_EQ(TRUST_E_NOSIGNATURE, Utils::VerifyFileSignature(Fixture(L"fixture_plain.exe"),
                                                              &signer));
    EXPECT_EQ(before, signer.name);
    EXPECT_FALSE(signer.verified);
  }
  EXPECT_FALSE(Utils::VerifyEmbeddedSignature(Fixture(L"fixture_plain.exe")));
  // The unsigned fixture is in no system catalog, so the catalog check refuses it as well.
  EXPECT_FALSE(Utils::VerifyCatalogSignature(Fixture(L"fixture_plain.exe")));
}

// Every path the hook is asked about, in call order.
std::vector<std::wstring> g_asked;
bool TrustOnlyKernel32(const std::wstring& path) {
  g_asked.push_back(path);
  return path == Utils::GetSystem32Path(L"kernel32.dll");
}

TEST(TrustUtilsTest, System32DllIsLoadedOnlyFromSystem32AndOnlyWhenTrusted) {
  CTestScratchDir dir;
  OpenLogFile(dir.path(), L"trust.log");
  SetLogEncodeDisabled(true);
  // Wine's own System32 DLLs are unsigned: the real check refuses them all.
  EXPECT_EQ(nullptr, Utils::LoadMicrosoftSystem32Dll(L"orvel_no_such.dll"));
  EXPECT_EQ(nullptr, Utils::LoadMicrosoftSystem32Dll(L"version.dll"));
  std::string log;
  Utils::ReadFileToString(dir.Join(L"trust.log"), &log);
  EXPECT_NE(std::string::npos,
            log.find("Utils::LoadMicrosoftSystem32Dll, dll 'orvel_no_such.dll' not signed"))
      << log;

  Utils::SetSystemFileTrustForTesting(&TrustOnlyKernel32);
  // kernel32.dll is already loaded in the process, so the load returns the same module handle.
  EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), Utils::LoadMicrosoftSystem32Dll(L"kernel32.dll"));
  EXPECT_EQ(nullptr, Utils::LoadMicrosoftSystem32Dll(L"version.dll"));
  Utils::SetSystemFileTrustForTesting(nullptr);
  // Exactly two questions, in order: the hook replaced both real checks and was asked once per
  // load.
  EXPECT_EQ(
      (std::vector<std::wstring>{Utils::GetSystem32Path(L"kernel32.dll"),
                                 Utils::GetSystem32Path(L"version.dll")}),
      g_asked);
}

}  // namespace
