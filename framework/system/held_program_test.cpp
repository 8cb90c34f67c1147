// A held program is what starts: while held nobody can write, replace, rename or delete
// it. Shown with copies of the helper program, whose exit code says which one ran.
#include "framework/system/held_program.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

std::wstring Helper() { return Utils::GetModuleDirectory() + L"fixture_process_helper.exe"; }

// Every way of changing the file at path that the hold must refuse; the failures, one
// per line, empty when each was refused.
std::string ChangesLetThrough(const std::wstring& path, const std::wstring& other) {
  std::string through;
  const std::wstring aside = path + L".aside";
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
    through += "opened for writing\n";
  } else if (GetLastError() != ERROR_SHARING_VIOLATION) {
    through += "open for writing failed with " + std::to_string(GetLastError()) + "\n";
  }
  if (CopyFileW(other.c_str(), path.c_str(), FALSE)) through += "copied over\n";
  if (DeleteFileW(path.c_str())) through += "deleted\n";
  if (MoveFileW(path.c_str(), aside.c_str())) through += "moved aside\n";
  if (MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) through += "replaced\n";
  return through;
}

int RunToEnd(CHeldProgram* program, const std::wstring& arguments) {
  CScopedKernelHandle process;
  if (!program->Start(L"\"" + program->path() + L"\" " + arguments, L"", &process)) return -1;
  if (WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0) return -2;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

TEST(HeldProgram, ACopyIsHeldFromItsWritingUntilItStarts) {
  CTestScratchDir scratch;
  const std::wstring copy = scratch.Join(L"copy.exe");
  const std::wstring other = scratch.Join(L"other.exe");
  ASSERT_TRUE(Utils::WriteStringToFile(other, "not the helper", false) > 0);

  CHeldProgram program;
  ASSERT_TRUE(program.HoldCopy(Helper(), copy)) << GetLastError();
  EXPECT_EQ("", ChangesLetThrough(copy, other));
  EXPECT_EQ(7, RunToEnd(&program, L"exit 7"));
  // Released once started.
  EXPECT_TRUE(MoveFileW(copy.c_str(), (copy + L".aside").c_str())) << GetLastError();
}

TEST(HeldProgram, AnExistingFileIsHeldUntilItStarts) {
  CTestScratchDir scratch;
  const std::wstring program_path = scratch.Join(L"update.exe");
  const std::wstring other = scratch.Join(L"other.exe");
  ASSERT_TRUE(CopyFileW(Helper().c_str(), program_path.c_str(), FALSE));
  ASSERT_TRUE(Utils::WriteStringToFile(other, "not the helper", false) > 0);

  CHeldProgram program;
  ASSERT_TRUE(program.Hold(program_path)) << GetLastError();
  EXPECT_EQ("", ChangesLetThrough(program_path, other));
  EXPECT_EQ(3, RunToEnd(&program, L"exit 3"));

  CHeldProgram missing;
  EXPECT_FALSE(missing.Hold(scratch.Join(L"missing.exe")));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// A file already at the target was put there by someone else: it is neither overwritten
// nor held nor started.
TEST(HeldProgram, ACopyOverAnExistingFileFails) {
  CTestScratchDir scratch;
  const std::wstring planted = scratch.Join(L"copy.exe");
  ASSERT_TRUE(Utils::WriteStringToFile(planted, "planted", false) > 0);
  CHeldProgram program;
  EXPECT_FALSE(program.HoldCopy(Helper(), planted));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
  std::string content;
  Utils::ReadFileToString(planted, &content);
  EXPECT_EQ("planted", content);
  EXPECT_TRUE(DeleteFileW(planted.c_str()));

  EXPECT_FALSE(program.HoldCopy(scratch.Join(L"missing.exe"), scratch.Join(L"copy2.exe")));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(scratch.Join(L"copy2.exe").c_str()));
}

// A start that fails lets go of the file, so the caller can delete it.
TEST(HeldProgram, AFailedStartReleasesTheFile) {
  CTestScratchDir scratch;
  const std::wstring text = scratch.Join(L"text.exe");
  ASSERT_TRUE(Utils::WriteStringToFile(text, "no program", false) > 0);
  CHeldProgram program;
  ASSERT_TRUE(program.Hold(text));
  CScopedKernelHandle process;
  EXPECT_FALSE(program.Start(L"\"" + text + L"\"", L"", &process));
  EXPECT_FALSE(process.valid());
  EXPECT_TRUE(DeleteFileW(text.c_str())) << GetLastError();
}

}  // namespace
