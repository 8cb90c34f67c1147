// Runs the trsk_decode program as a person would: a key file and a log folder's files.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_platform.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

// Runs trsk_decode (beside this test) with |args|; its standard output goes to |out|.
DWORD RunDecoder(const std::wstring& args, const std::wstring& out) {
  // The decoder program is looked for in the same folder as the running test executable.
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path = exe;
  path = path.substr(0, path.rfind(L'\\') + 1) + L"trsk_decode.exe";
  // The output handle is made inheritable and the child is created with inheritance on, so both
  // its standard output and its standard error land in |out|.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  veltrin_base::ScopedFileHandle file(CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                  &inherit, CREATE_ALWAYS, 0, nullptr));
  STARTUPINFOW startup = {sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file.get();
  startup.hStdError = file.get();
  PROCESS_INFORMATION process = {};
  // The quoted program path is repeated as the first token because the child parses it as its own
  // argv[0]. CreateProcessW needs a writable command buffer, hence &command[0]; 1000 marks a child
  // that could not be started.
  std::wstring command = L"\"" + path + L"\" " + args;
  if (!CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return 1000;
  veltrin_base::ScopedKernelHandle child(process.hProcess), thread(process.hThread);
  // If the child has not ended within 30 seconds, GetExitCodeProcess reports STILL_ACTIVE. The
  // value 1001 remains only if that call fails, and neither value matches what the test expects.
  WaitForSingleObject(child.get(), 30000);
  DWORD code = 1001;
  GetExitCodeProcess(child.get(), &code);
  return code;
}

TEST(TrskDecodeMainTest, PrintsTheLinesOfLogAndBlockFiles) {
  trsk_test::ScratchDir dir;
  trsk_test::KeyPair server = trsk_test::KeyPair::Make(TRSK_CURVE_SECP256K1);
  std::string key = server.PublicHex();
  trsk_handle* handle = nullptr;
  ASSERT_EQ(TRSK_OK, trsk_open(&handle, 0, 0, L"default", L"app", dir.Sub(L"log").c_str(),
                               1 << 20, 1 << 20, 1, dir.Sub(L"cache").c_str(), 65536, 196608,
                               "1.0", 1, 0, 1, TRSK_COMPRESS_ZSTD, 1, TRSK_CURVE_SECP256K1,
                               key.c_str()));
  // The first line is flushed into the log folder. The second is written after the flush, and the
  // test expects to find it in a cache block file, so both decode paths of the program get run.
  trsk_write_text(handle, TRSK_LEVEL_INFO, "tag", "in the log file");
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_write_text(handle, TRSK_LEVEL_INFO, "tag", "still in a cache block");
  trsk_close(handle);

  std::string private_hex;
  for (uint8_t b : server.private_key) {
    char two[3];
    snprintf(two, sizeof(two), "%02x", b);
    private_hex += two;
  }
  std::wstring key_file = dir.Sub(L"server.key");
  {
    veltrin_base::ScopedFileHandle file(
        CreateFileW(key_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD wrote = 0;
    // The trailing "\r\n" exercises the program's stripping of whitespace from the key file.
    std::string text = private_hex + "\r\n";
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  }
  // Each path is quoted so that a space in the scratch folder cannot split an argument.
  std::wstring args = L"--key-file=\"" + key_file + L"\"";
  for (const std::wstring& name : trsk_test::ListFiles(dir.Sub(L"log"), L"*.trsk.hot"))
    args += L" \"" + dir.Sub(L"log") + L"\\" + name + L"\"";
  for (const std::wstring& name : trsk_test::ListFiles(dir.Sub(L"cache"), L"*.trsk.cache"))
    args += L" \"" + dir.Sub(L"cache") + L"\\" + name + L"\"";
  std::wstring out = dir.Sub(L"out.txt");
  EXPECT_EQ(0u, RunDecoder(args, out));
  std::vector<uint8_t> printed;
  ASSERT_TRUE(trsk::ReadWholeFile(out, &printed));
  std::string text(printed.begin(), printed.end());
  EXPECT_NE(std::string::npos, text.find("[I][tag][, , ]in the log file\n")) << text;
  EXPECT_NE(std::string::npos, text.find("[I][tag][, , ]still in a cache block\n")) << text;

  // Without the key the lines stay hidden and the program says why.
  args = args.substr(args.find(L" "));
  // Cutting at the first space drops the --key-file argument and keeps the file list. The records
  // are enciphered, so decoding reports "no private key" and the exit code is 1.
  EXPECT_EQ(1u, RunDecoder(args, out));
  ASSERT_TRUE(trsk::ReadWholeFile(out, &printed));
  text.assign(printed.begin(), printed.end());
  EXPECT_EQ(std::string::npos, text.find("in the log file")) << text;
  EXPECT_NE(std::string::npos, text.find("no private key")) << text;
}

}  // namespace
