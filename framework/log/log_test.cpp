#include "framework/log/log.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <mbedtls/base64.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log_cipher.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/time_utils.h"

namespace {

// The private half of the embedded log key; it exists only here.
const char kLogPrivateKey[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIBNwIBAAJBAPgEDpF2UxJdCRkwwpxpAQfy7SE7+kAzM0o9UhF9ziieqFiUeZym\n"
    "GxhxVHSU9RDHwjCU/7ULehGNT8gs7Uu2hnECARECQFeI9hU40gZ7MGM+Ys3KtRHd\n"
    "RKJRZ2Hz8/wVpH6k31mgtrg273OpaiIm2f9201rVwB+I9u9QDKz7T2Ts0MoWIPEC\n"
    "IQD+TPU+l3x6dHiYBz4oJNTOTbdZuyInyC84tJxjUZf28QIhAPmsWOnoHvPt3/1u\n"
    "23YVP/40LupT29kJ62DK8Y+9ioeBAiA71d9aBYazZrL2mErcRObHIVhRWTU2iXSF\n"
    "0CTMEzLQsQIgZs5+9ucbzdprSjy0uCbeHWDIBiKHs7jKVQhFWU4L3XECIFcOh5x4\n"
    "5P5hEPmezDtyTZTS9MUqImhVkO1gu7wgl22m\n"
    "-----END RSA PRIVATE KEY-----\n";

mbedtls_rsa_context* LogKey() {
  static mbedtls_pk_context pk = [] {
    mbedtls_pk_context context;
    mbedtls_pk_init(&context);
    mbedtls_pk_parse_key(&context, reinterpret_cast<const unsigned char*>(kLogPrivateKey),
                         sizeof(kLogPrivateKey), nullptr, 0);
    return context;
  }();
  return mbedtls_pk_rsa(pk);
}

// Raw RSA as CNG does it with BCRYPT_PAD_NONE: mbedtls refuses a block that is not
// below the modulus, as CNG does.
long MbedEncryptBlock(void*, const unsigned char* block, unsigned long size, unsigned char* out) {
  if (size != mbedtls_rsa_get_len(LogKey())) return static_cast<long>(0xC000000D);
  return mbedtls_rsa_public(LogKey(), block, out) == 0 ? 0 : static_cast<long>(0xC000000D);
}

int g_blocks_before_failure = 0;
long FailingEncryptBlock(void* key, const unsigned char* block, unsigned long size, unsigned char* out) {
  if (g_blocks_before_failure-- <= 0) return static_cast<long>(0xC0000002);
  return MbedEncryptBlock(key, block, size, out);
}

std::string Base64Decode(const std::string& text) {
  std::vector<unsigned char> out(text.size());
  size_t length = 0;
  if (mbedtls_base64_decode(out.data(), out.size(), &length,
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 0) {
    return "<bad base64>";
  }
  return std::string(out.begin(), out.begin() + length);
}

// Deciphers a logged span back to its text (the trailing zero padding removed).
std::wstring DecryptSpan(const std::wstring& span) {
  const std::string cipher = Base64Decode(Utils::WideToUtf8(span));
  const size_t k = mbedtls_rsa_get_len(LogKey());
  if (cipher.empty() || cipher.size() % k != 0) return L"<bad size>";
  std::string plain(cipher.size(), '\0');
  for (size_t offset = 0; offset < cipher.size(); offset += k) {
    if (mbedtls_rsa_private(LogKey(), nullptr, nullptr,
                            reinterpret_cast<const unsigned char*>(cipher.data()) + offset,
                            reinterpret_cast<unsigned char*>(&plain[offset])) != 0) {
      return L"<bad block>";
    }
  }
  plain.resize(plain.find_last_not_of('\0') + 1);
  return Utils::Utf8ToWide(plain);
}

std::vector<std::string> ReadLines(const std::wstring& path) {
  std::string bytes;
  Utils::ReadFileToString(path, &bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(bytes.size(), start) << "every line ends in CR LF";
  return lines;
}

// The message part of a written line: what follows "] [tag] ".
std::string MessageOf(const std::string& line) {
  const size_t tag = line.find("] [");
  const size_t end = line.find("] ", tag + 3);
  return end == std::string::npos ? line : line.substr(end + 2);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogBlockEncryptorForTesting(MbedEncryptBlock);
    SetLogEncodeDisabled(false);
    SetLogTag(L"");
  }
  void TearDown() override { SetLogEncodeDisabled(false); }
  CTestScratchDir dir_;
};

// The two protections in the order LogWrite applies them, with encipherment replaced by
// the span's size.
TEST_F(LogTest, MasksTheUserNameThenReplacesThePathSpan) {
  SetLogEncodeDisabled(true);
  const struct {
    const wchar_t* line;
    const wchar_t* masked;
    const wchar_t* replaced;
  } cases[] = {
      {L"C:\\Users\\alice\\AppData", L"C:\\Users\\*\\AppData", L"str size:18"},
      {L"C:\\Users\\alice", L"C:\\Users\\alice", L"str size:14"},
      {L"C:\\users\\alice\\x", L"C:\\users\\alice\\x", L"str size:16"},
      {L"C:\\Users\\\\alice\\x", L"C:\\Users\\\\*\\x", L"str size:13"},
      {L"\\Users\\Users\\x\\y", L"\\Users\\*\\x\\y", L"str size:12"},
      {L"ends in \\Users\\", L"ends in \\Users\\", L"ends in str size:7"},
      {L"open C:\\Users\\bob\\a.txt and D:\\x", L"open C:\\Users\\*\\a.txt and D:\\x",
       L"open str size:25"},
      {L"a C:\\Users\\\x5c71\x7530\\x y", L"a C:\\Users\\*\\x y", L"a str size:12 y"},
      {L"x \x65e5\\\x672c y", L"x \x65e5\\\x672c y", L"x str size:7 y"},
      {L"x \\ y", L"x \\ y", L"x str size:1 y"},
      {L"no backslash / here", L"no backslash / here", L"no backslash / here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.masked, MaskUserName(c.line)) << c.line;
    EXPECT_EQ(c.replaced, EncryptPathSpan(c.masked)) << c.line;
  }
}

TEST_F(LogTest, WritesFormattedLines) {
  const std::wstring file = dir_.Join(L"Mivo-test.log");
  Utils::WriteStringToFile(file, "earlier run\r\n", false);
  OpenLogFile(dir_.Join(L"sub\\dir"), L"Mivo-test.log");  // the directory is made
  OpenLogFile(dir_.path(), L"Mivo-test.log");
  LogDebug(L"CTest::Run, %s %d%%", L"\x65e5\x672c", 42);
  SetLogTag(L"install");
  LogWarn(L"no path here");
  LogError(L"CTest::Run, failed, error=%d", 5);

  const std::vector<std::string> lines = ReadLines(file);
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("earlier run", lines[0]);
  char header[64];
  snprintf(header, sizeof(header), "[INFO][%5d][%5d] [] ", static_cast<int>(GetCurrentProcessId()),
           static_cast<int>(GetCurrentThreadId()));
  // "YYYY-MM-DD hh:mm:ss.mmm " then the level, ids and tag.
  ASSERT_GT(lines[1].size(), 24u);
  EXPECT_EQ(' ', lines[1][23]);
  EXPECT_EQ('-', lines[1][4]);
  EXPECT_EQ('.', lines[1][19]);
  EXPECT_EQ(header, lines[1].substr(24, strlen(header)));
  EXPECT_EQ("------------ Log start -------------", MessageOf(lines[1]));
  EXPECT_NE(std::string::npos, lines[2].find("[DEBG]"));
  EXPECT_EQ("CTest::Run, \xe6\x97\xa5\xe6\x9c\xac 42%", MessageOf(lines[2]));
  EXPECT_NE(std::string::npos, lines[3].find("[WARN]"));
  EXPECT_NE(std::string::npos, lines[3].find("] [install] no path here"));
  EXPECT_NE(std::string::npos, lines[4].find("[ERRO]"));
  EXPECT_EQ("CTest::Run, failed, error=5", MessageOf(lines[4]));
}

TEST_F(LogTest, CutsLongMessagesAndLines) {
  OpenLogFile(dir_.path(), L"long.log");
  SetLogEncodeDisabled(true);
  LogInfo(L"%s", std::wstring(3000, L'm').c_str());
  // The line is cut before masking, so the backslash past 2048 characters is gone.
  LogInfo(L"%s\\tail", std::wstring(2040, L'x').c_str());
  const std::vector<std::string> lines = ReadLines(dir_.Join(L"long.log"));
  ASSERT_EQ(3u, lines.size());
  const size_t header = lines[1].size() - MessageOf(lines[1]).size();
  EXPECT_EQ(2048u - header, MessageOf(lines[1]).size());
  EXPECT_EQ(2048u, lines[1].size());
  EXPECT_EQ(2048u, lines[2].size());
  EXPECT_EQ(std::string::npos, lines[2].find('\\'));
}

// The UI thread and the install thread log at the same time.
TEST_F(LogTest, LinesOfTwoThreadsDoNotMix) {
  OpenLogFile(dir_.path(), L"threads.log");
  SetLogEncodeDisabled(true);
  auto write = [](wchar_t mark) {
    const std::wstring text(300, mark);
    for (int i = 0; i < 200; ++i) LogInfo(L"%s %d C:\\%s", text.c_str(), i, text.c_str());
  };
  std::thread first(write, L'a');
  std::thread second(write, L'b');
  first.join();
  second.join();
  const std::vector<std::string> lines = ReadLines(dir_.Join(L"threads.log"));
  ASSERT_EQ(401u, lines.size());
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string message = MessageOf(lines[i]);
    const char mark = message[0];
    ASSERT_EQ(std::string(300, mark), message.substr(0, 300)) << i;
    ASSERT_EQ(" str size:303", message.substr(message.size() - 13)) << i;
  }
}

TEST_F(LogTest, EnciphersTheSpanSoThatTheKeyHolderCanReadIt) {
  OpenLogFile(dir_.path(), L"cipher.log");
  SetLogTag(L"install");
  // Japanese and Chinese names start UTF-8 blocks with bytes up to 0xE9.
  const std::wstring path =
      L"C:\\Users\\\x5c71\x7530\\AppData\\Local\\\x30c6\x30b9\x30c8\\\x4e2d\x6587 "
      L"and D:\\" + std::wstring(100, L'\x9fa5');
  LogInfo(L"CInstallApp::Run, open %s now", path.c_str());
  const std::vector<std::string> lines = ReadLines(dir_.Join(L"cipher.log"));
  ASSERT_EQ(2u, lines.size()) << lines[1] << "\n" << lines[2];
  const std::string message = MessageOf(lines[1]);
  ASSERT_EQ(0u, message.find("CInstallApp::Run, open "));
  ASSERT_EQ(message.size() - 4, message.rfind(" now"));
  const std::string span = message.substr(23, message.size() - 27);
  EXPECT_EQ(std::string::npos, span.find('\\'));
  EXPECT_EQ(MaskUserName(path), DecryptSpan(Utils::Utf8ToWide(span)));
  EXPECT_EQ(0u, span.size() % 4);
}

TEST_F(LogTest, AFailedBlockSwitchesEnciphermentOffForTheRun) {
  OpenLogFile(dir_.path(), L"fail.log");
  g_blocks_before_failure = 1;
  SetLogBlockEncryptorForTesting(FailingEncryptBlock);
  const std::wstring span = std::wstring(70, L'a') + L"\\b";  // two blocks
  const std::wstring first = EncryptLogText(span);
  EXPECT_EQ(L"str size:4", EncryptLogText(L"C:\\x"));
  LogInfo(L"later %s", L"C:\\y\\z");

  // The first block is there, the second is zero bytes.
  const std::string cipher = Base64Decode(Utils::WideToUtf8(first));
  ASSERT_EQ(128u, cipher.size());
  EXPECT_EQ(std::string(64, '\0'), cipher.substr(64));
  EXPECT_NE(std::string(64, '\0'), cipher.substr(0, 64));

  const std::vector<std::string> lines = ReadLines(dir_.Join(L"fail.log"));
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[1].find("[ERRO]"));
  EXPECT_EQ("Failed encrypt data..status:c0000002", MessageOf(lines[1]));
  EXPECT_EQ("later str size:6", MessageOf(lines[2]));
}

// Held lines reach the file only at the release, in their order; the line that a failing
// encipherment logs during the release comes before the line it failed on, as unheld.
TEST_F(LogTest, HeldLinesAreWrittenAtTheRelease) {
  OpenLogFile(dir_.path(), L"hold.log");
  g_blocks_before_failure = 0;
  SetLogBlockEncryptorForTesting(FailingEncryptBlock);
  HoldLogLines();
  LogInfo(L"first");
  LogWarn(L"found %s", L"C:\\x\\y");
  EXPECT_EQ(1u, ReadLines(dir_.Join(L"hold.log")).size());

  ReleaseLogLines();
  LogInfo(L"after");
  const std::vector<std::string> lines = ReadLines(dir_.Join(L"hold.log"));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("first", MessageOf(lines[1]));
  EXPECT_EQ("Failed encrypt data..status:c0000002", MessageOf(lines[2]));
  EXPECT_NE(std::string::npos, lines[3].find("[WARN]"));
  EXPECT_EQ(0u, MessageOf(lines[3]).find("found "));
  EXPECT_EQ(std::string::npos, lines[3].find("x\\y"));
  EXPECT_EQ("after", MessageOf(lines[4]));
}

int g_blocks_enciphered = 0;
long CountingEncryptBlock(void* key, const unsigned char* block, unsigned long size, unsigned char* out) {
  ++g_blocks_enciphered;
  return MbedEncryptBlock(key, block, size, out);
}

// The log asked for at the release: its folder is not reached before it, the lines wait
// without a file, and each is written in its order, after the "Log start" line, with the
// time it was logged at. A folder that cannot be reached then takes no line and costs no
// encipherment.
TEST_F(LogTest, ALogOpenedAtTheReleaseWritesItsHeldLinesWithTheirTimes) {
  OpenLogFile(Utils::WalkResult::kFailed, Utils::CWalkedFolder(), L"");
  g_blocks_enciphered = 0;
  SetLogBlockEncryptorForTesting(CountingEncryptBlock);
  int walks = 0;
  bool reachable = true;
  const LogFolderWalk walk = [&](Utils::CWalkedFolder* folder) {
    ++walks;
    return reachable ? Utils::CWalkedFolder::Open(dir_.path(), L"later", true, folder) : Utils::WalkResult::kFailed;
  };
  const std::wstring file = dir_.Join(L"later\\later.log");

  const int64_t before = Utils::GetCurrentTimeMs();
  OpenLogFileAtRelease(walk, L"later.log");
  LogInfo(L"first");
  LogWarn(L"found %s", L"C:\\x\\y");
  const int64_t logged = Utils::GetCurrentTimeMs();
  Sleep(300);
  EXPECT_EQ(0, walks);
  EXPECT_FALSE(Utils::IsExistingDirectory(dir_.Join(L"later")));
  ReleaseLogLines();
  LogInfo(L"after");
  ReleaseLogLines();
  EXPECT_EQ(1, walks);

  const std::vector<std::string> lines = ReadLines(file);
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("------------ Log start -------------", MessageOf(lines[0]));
  EXPECT_EQ("first", MessageOf(lines[1]));
  EXPECT_NE(std::string::npos, lines[2].find("[WARN]"));
  EXPECT_EQ(0u, MessageOf(lines[2]).find("found "));
  EXPECT_EQ(std::string::npos, lines[2].find("x\\y"));
  EXPECT_EQ("after", MessageOf(lines[3]));
  // Local time, as an unheld line has it: the time text sorts as the time does.
  const std::string from = Utils::WideToUtf8(Utils::FormatTime(before, true, true));
  const std::string to = Utils::WideToUtf8(Utils::FormatTime(logged, true, true));
  for (size_t i = 0; i < 3; ++i) {
    const std::string time = lines[i].substr(0, from.size());
    EXPECT_LE(from, time) << lines[i];
    EXPECT_GE(to, time) << lines[i];
  }
  EXPECT_LT(to, lines[3].substr(0, to.size()));

  reachable = false;
  g_blocks_enciphered = 0;
  OpenLogFileAtRelease(walk, L"later.log");
  LogInfo(L"nowhere %s", L"C:\\x\\y");
  ReleaseLogLines();
  LogInfo(L"nowhere either %s", L"C:\\x\\y");
  EXPECT_EQ(2, walks);
  EXPECT_EQ(0, g_blocks_enciphered);
  EXPECT_EQ(4u, ReadLines(file).size());
}

// The shipped call. Windows enciphers with CNG's raw RSA, which must match; Wine's CNG
// decodes and imports the key but has no raw RSA, so there the block fails, the span
// holds zero bytes and the run falls back to sizes.
TEST_F(LogTest, CngEncipherment) {
  OpenLogFile(dir_.path(), L"cng.log");
  SetLogBlockEncryptorForTesting(nullptr);
  const std::wstring span = L"C:\\Program Files\\\x30c6\x30b9\x30c8";
  const std::wstring result = EncryptLogText(span);
  const std::vector<std::string> lines = ReadLines(dir_.Join(L"cng.log"));
  if (lines.size() > 1) {
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Failed encrypt data..status:c0000002", MessageOf(lines[1]));
    EXPECT_EQ(std::string(64, '\0'), Base64Decode(Utils::WideToUtf8(result)));
    EXPECT_EQ(L"str size:4", EncryptLogText(L"C:\\x"));
    GTEST_SKIP() << "no raw RSA in this CNG";
  }
  EXPECT_EQ(span, DecryptSpan(result)) << result;
}

}  // namespace
