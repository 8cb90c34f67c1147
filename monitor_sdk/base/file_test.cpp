/*
 * Tests File, its error mapping and MemoryMappedFile, including behaviour seen from a second
 * process. main runs this same executable as a child when a mode is set in its environment.
 * StartChild sets the mode, target path and event name before CreateProcessW so the child inherits
 * them, and the child reports its findings through its exit code. RunChildToEnd waits for that
 * code, while the mapping test keeps its child alive until an event says the data is written.
 */
#include "monitor_sdk/base/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "monitor_sdk/base/memory_mapped_file.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/scoped_temp_dir.h"

namespace veltrin_base {
namespace {

// This program re-launches itself as the other process of the cross-process tests.
constexpr wchar_t kChildModeVar[] = L"VLT_FILE_TEST_CHILD";
constexpr wchar_t kChildPathVar[] = L"VLT_FILE_TEST_PATH";
constexpr wchar_t kChildEventVar[] = L"VLT_FILE_TEST_EVENT";
constexpr char kMappedText[] = "survives the writer";

// Returns empty both for a missing variable and for a value that does not fit, since
// GetEnvironmentVariableW then returns the size needed, 1024 or more.
std::wstring GetEnv(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

// Bits of the exit code of the "probe" child.
constexpr DWORD kOpenInUse = 1;
constexpr DWORD kDeleteFailed = 2;
constexpr DWORD kMoveFailed = 4;

int RunChild(const std::wstring& mode) {
  const FilePath path(GetEnv(kChildPathVar));
  // The probe closes its own read handle before deleting, so a failed delete or move reflects the
  // other process's handle and not this one.
  if (mode == L"probe") {
    DWORD result = 0;
    File file(path, File::kFileOpen | File::kFileRead);
    if (file.error_details() == FILE_ERROR_IN_USE) result |= kOpenInUse;
    file.Close();
    if (!::DeleteFileW(path.value().c_str())) result |= kDeleteFailed;
    if (!::MoveFileExW(path.value().c_str(), (path.value() + L".moved").c_str(), 0))
      result |= kMoveFailed;
    return static_cast<int>(result);
  }
  if (mode == L"lock") {
    File file(path, File::kFileOpen | File::kFileRead | File::kFileWrite);
    if (!file.IsValid()) return 100;
    // Lock's result is negated for the exit code, so the parent compares against
    // -FILE_ERROR_ACCESS_DENIED cast to DWORD; 100 to 103 are this child's own failure codes.
    return -file.Lock(File::kLockExclusive);
  }
  if (mode == L"map_writer") {
    File file(path, File::kFileCreateAlways | File::kFileRead | File::kFileWrite);
    if (!file.SetLength(4096)) return 101;
    MemoryMappedFile mapped;
    if (!mapped.Initialize(std::move(file), MemoryMappedFile::kReadWrite)) return 102;
    // sizeof counts the closing NUL, so the parent can read both copies with EXPECT_STREQ; offset
    // 4000 puts the second near the end of the 4096-byte view.
    std::memcpy(mapped.data(), kMappedText, sizeof(kMappedText));
    std::memcpy(mapped.data() + 4000, kMappedText, sizeof(kMappedText));
    // The event is set only after both copies are in the view, which is when the parent kills this
    // process.
    ScopedKernelHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, GetEnv(kChildEventVar).c_str()));
    ::SetEvent(ready.get());
    ::Sleep(120000);  // killed by the parent with the view still mapped; a bound all the same
  }
  return 103;
}

ScopedKernelHandle StartChild(const std::wstring& mode, const FilePath& path,
                              const std::wstring& event_name = L"") {
  wchar_t exe[MAX_PATH];
  ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ::SetEnvironmentVariableW(kChildModeVar, mode.c_str());
  ::SetEnvironmentVariableW(kChildPathVar, path.value().c_str());
  ::SetEnvironmentVariableW(kChildEventVar, event_name.c_str());
  // The executable path is quoted, and the string is passed as &command[0] because CreateProcessW
  // may write to its command line.
  std::wstring command = L"\"" + std::wstring(exe) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // With no environment block given, the child inherits the variables just set; handles are not
  // inherited.
  const BOOL ok = ::CreateProcessW(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info);
  ::SetEnvironmentVariableW(kChildModeVar, nullptr);
  // Only the mode is cleared; path and event stay set, but a process reads them only when a mode
  // is present.
  if (!ok) return ScopedKernelHandle();
  ::CloseHandle(info.hThread);
  return ScopedKernelHandle(info.hProcess);
}

DWORD RunChildToEnd(const std::wstring& mode, const FilePath& path) {
  ScopedKernelHandle process = StartChild(mode, path);
  EXPECT_TRUE(process.is_valid());
  // 0xFFFFFFFF marks a child that could not be started, and stays in code if GetExitCodeProcess
  // fails.
  if (!process.is_valid()) return 0xFFFFFFFF;
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 30000));
  DWORD code = 0xFFFFFFFF;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

TEST(FileTest, OpenDispositionsAndCreatedFlag) {
  ScopedTempDir dir;
  const FilePath path = dir.path().Append(L"f");
  {
    File missing(path, File::kFileOpen | File::kFileRead);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(FILE_ERROR_NOT_FOUND, missing.error_details());
  }
  {
    File fresh(path, File::kFileOpenAlways | File::kFileWrite);
    EXPECT_TRUE(fresh.IsValid());
    EXPECT_TRUE(fresh.created());
  }
  {
    File existing(path, File::kFileOpenAlways | File::kFileWrite);
    EXPECT_TRUE(existing.IsValid());
    EXPECT_FALSE(existing.created());
    EXPECT_EQ(FILE_OK, existing.error_details());
  }
  {
    File again(path, File::kFileCreate | File::kFileWrite);
    EXPECT_EQ(FILE_ERROR_EXISTS, again.error_details());
  }
  {
    File no_disposition(path, File::kFileRead);
    // With no disposition flag the open fails with system error 87, which the mapping table below
    // turns into FILE_ERROR_FAILED.
    EXPECT_EQ(87u, ::GetLastError());
    EXPECT_FALSE(no_disposition.IsValid());
    EXPECT_EQ(FILE_ERROR_FAILED, no_disposition.error_details());
  }
}

TEST(FileTest, PositionalReadWriteAndLength) {
  ScopedTempDir dir;
  File file(dir.path().Append(L"rw"), File::kFileCreate | File::kFileRead | File::kFileWrite);
  ASSERT_TRUE(file.IsValid());
  // Writing at offset 10 of an empty file extends it to 15 bytes; reading 8 from offset 12 then
  // gets the 3 that exist, and reading at the end gets 0.
  EXPECT_EQ(5, file.Write(10, "hello", 5));
  EXPECT_EQ(15, file.GetLength());
  char buffer[8] = {};
  EXPECT_EQ(3, file.Read(12, buffer, 8));
  EXPECT_EQ("llo", std::string(buffer, 3));
  EXPECT_EQ(0, file.Read(15, buffer, 8));
  EXPECT_EQ(-1, file.Read(-1, buffer, 8));
  EXPECT_TRUE(file.SetLength(4));
  EXPECT_EQ(4, file.GetLength());

  File moved(std::move(file));
  // A moved-from File is invalid, and every call on it reports failure: -1, false or
  // FILE_ERROR_FAILED.
  EXPECT_FALSE(file.IsValid());
  EXPECT_TRUE(moved.IsValid());
  EXPECT_EQ(-1, file.GetLength());
  EXPECT_FALSE(file.SetLength(1));
  EXPECT_EQ(-1, file.Write(0, "x", 1));
  EXPECT_EQ(-1, file.Read(0, buffer, 1));
  EXPECT_EQ(FILE_ERROR_FAILED, file.Lock(File::kLockShared));
  EXPECT_EQ(FILE_ERROR_FAILED, file.Unlock());
}

TEST(FileTest, ErrorNamesAndMapping) {
  EXPECT_EQ("FILE_OK", FileErrorToString(FILE_OK));
  EXPECT_EQ("FILE_ERROR_IN_USE", FileErrorToString(FILE_ERROR_IN_USE));
  EXPECT_EQ("FILE_ERROR_IO", FileErrorToString(FILE_ERROR_IO));
  EXPECT_EQ("", FileErrorToString(-17));
  EXPECT_EQ("-18", FileErrorToString(-18));
  EXPECT_EQ("5", FileErrorToString(5));
  struct Case {
    DWORD os;
    int file;
  } cases[] = {{0, FILE_OK},           {32, FILE_ERROR_IN_USE},       {1177, FILE_ERROR_IN_USE},
               {80, FILE_ERROR_EXISTS}, {3, FILE_ERROR_NOT_FOUND},    {33, FILE_ERROR_ACCESS_DENIED},
               {4, FILE_ERROR_TOO_MANY_OPENED}, {14, FILE_ERROR_NO_MEMORY}, {314, FILE_ERROR_NO_SPACE},
               {1224, FILE_ERROR_INVALID_OPERATION}, {1393, FILE_ERROR_IO}, {87, FILE_ERROR_FAILED}};
  for (const Case& c : cases) EXPECT_EQ(c.file, OsErrorToFileError(c.os)) << c.os;
}

TEST(MemoryMappedFileTest, MapsWholeFileAndRefusesEmptyOne) {
  ScopedTempDir dir;
  const FilePath empty = dir.path().Append(L"empty");
  File(empty, File::kFileCreate | File::kFileWrite);
  MemoryMappedFile empty_map;
  EXPECT_FALSE(empty_map.Initialize(File(empty, File::kFileOpen | File::kFileRead),
                                    MemoryMappedFile::kReadOnly));
  EXPECT_FALSE(empty_map.IsValid());

  const FilePath data = dir.path().Append(L"data");
  {
    File file(data, File::kFileCreate | File::kFileWrite);
    file.Write(0, "abcdef", 6);
  }
  MemoryMappedFile mapped;
  ASSERT_TRUE(mapped.Initialize(File(data, File::kFileOpen | File::kFileRead),
                                MemoryMappedFile::kReadOnly));
  EXPECT_EQ(6, mapped.length());
  EXPECT_EQ("abcdef", std::string(reinterpret_cast<char*>(mapped.data()), 6));
  // A second Initialize on a mapped object is refused and leaves the first mapping in place.
  EXPECT_FALSE(mapped.Initialize(File(data, File::kFileOpen | File::kFileRead),
                                 MemoryMappedFile::kReadOnly));
  EXPECT_TRUE(mapped.IsValid());
}

TEST(FileCrossProcessTest, ExclusiveOpenWithLockKeepsOtherProcessOut) {
  ScopedTempDir dir;
  const FilePath path = dir.path().Append(L"locked");
  {
    File file(path, File::kFileCreate | File::kFileRead | File::kFileWrite |
                        File::kFileExclusiveRead | File::kFileExclusiveWrite);
    ASSERT_TRUE(file.IsValid());
    ASSERT_EQ(FILE_OK, file.Lock(File::kLockExclusive));
    // With both exclusive-sharing flags and an exclusive lock held, the child can neither open,
    // delete nor move the file.
    EXPECT_EQ(kOpenInUse | kDeleteFailed | kMoveFailed, RunChildToEnd(L"probe", path));
    EXPECT_EQ(FILE_OK, file.Unlock());
  }
  // Closed: the other process may open, delete and (having deleted) not move it.
  EXPECT_EQ(kMoveFailed, RunChildToEnd(L"probe", path));
}

TEST(FileCrossProcessTest, LockFailsAtOnceInOtherProcessUntilUnlocked) {
  ScopedTempDir dir;
  const FilePath path = dir.path().Append(L"lock");
  File file(path, File::kFileCreate | File::kFileRead | File::kFileWrite);
  ASSERT_TRUE(file.IsValid());
  ASSERT_EQ(FILE_OK, file.Lock(File::kLockShared));
  // This process holds a shared lock, so the child's exclusive Lock fails with
  // FILE_ERROR_ACCESS_DENIED; once unlocked, the same child run gets FILE_OK.
  EXPECT_EQ(static_cast<DWORD>(-FILE_ERROR_ACCESS_DENIED), RunChildToEnd(L"lock", path));
  ASSERT_EQ(FILE_OK, file.Unlock());
  EXPECT_EQ(static_cast<DWORD>(FILE_OK), RunChildToEnd(L"lock", path));
}

TEST(FileCrossProcessTest, MappedWritesSurviveKilledWriter) {
  ScopedTempDir dir;
  const FilePath path = dir.path().Append(L"mapped");
  // The process id makes the event name differ between concurrent runs of this program.
  const std::wstring event_name = L"vlt_file_test_" + std::to_wstring(::GetCurrentProcessId());
  // Manual-reset and unsignalled at first, so the child's set stays visible however late the wait
  // begins.
  ScopedKernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(ready.is_valid());
  ScopedKernelHandle writer = StartChild(L"map_writer", path, event_name);
  ASSERT_TRUE(writer.is_valid());
  HANDLE waits[] = {ready.get(), writer.get()};
  // Waiting on the child too means a writer that exits early ends the wait with WAIT_OBJECT_0 + 1
  // and fails here at once instead of after 30 seconds.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 30000));
  ASSERT_TRUE(::TerminateProcess(writer.get(), 9));
  // The file is reopened only once the writer is gone, so the check covers data the writer never
  // flushed or unmapped itself.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(writer.get(), 30000));

  MemoryMappedFile mapped;
  ASSERT_TRUE(mapped.Initialize(File(path, File::kFileOpen | File::kFileRead),
                                MemoryMappedFile::kReadOnly));
  ASSERT_EQ(4096, mapped.length());
  EXPECT_STREQ(kMappedText, reinterpret_cast<const char*>(mapped.data()));
  EXPECT_STREQ(kMappedText, reinterpret_cast<const char*>(mapped.data() + 4000));
}

}  // namespace
}  // namespace veltrin_base

int main(int argc, char** argv) {
  const std::wstring mode = veltrin_base::GetEnv(veltrin_base::kChildModeVar);
  // A child runs its mode and exits with the result before Google Test sees the command line, so
  // it runs no tests.
  if (!mode.empty()) return veltrin_base::RunChild(mode);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
