/*
 * Tests for reading the system handle table and for its users: naming a handle's object, finding
 * the visible window of another process that holds a global mutex, listing processes that hold a
 * file open, and ending a process by id. Each test starts a helper child with steps, then waits on
 * a named ready event so the child has opened its objects before the search runs. Object names
 * carry the test's pid and tick count, so runs do not meet each other's objects.
 */
#include "framework/system/system_handles.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/files/file_utils.h"
#include "framework/testing/test_child_process.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/string_utils.h"

namespace {

// Pid plus tick count keeps names apart between test processes and between runs.
std::wstring UniqueName(const wchar_t* what) {
  return std::wstring(L"Orvel") + what + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(GetTickCount64());
}

// Starts the helper with steps and waits until it has done them (it sets the ready
// event last).
bool StartAndWaitReady(CTestChildProcess* child, const std::wstring& steps) {
  const std::wstring ready = UniqueName(L"Ready");
  // Created before the child starts, so the child's set cannot happen before anyone waits; the
  // child opens it by name.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, ready.c_str());
  // The ready step comes after the given steps, so a signal means they are done; "wait x" keeps
  // the child alive afterwards.
  bool ok = child->Start(steps + L" set " + ready + L" wait x") &&
            WaitForSingleObject(event, 10000) == WAIT_OBJECT_0;
  CloseHandle(event);
  return ok;
}

std::wstring WindowText(HWND window) {
  wchar_t text[64] = {};
  // Titles longer than 63 characters are cut; the titles compared here are short.
  GetWindowTextW(window, text, 64);
  return text;
}

TEST(SystemHandlesTest, TableListsOwnHandlesAndNamesNamedObjects) {
  const std::wstring name = UniqueName(L"Event");
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, (L"Global\\" + name).c_str());
  ASSERT_NE(nullptr, event);
  SystemHandleTablePtr table = QuerySystemHandles();
  ASSERT_NE(nullptr, table);
  bool found = false;
  for (ULONG i = 0; i < table->count && !found; ++i) {
    found = table->entries[i].process_id == GetCurrentProcessId() &&
            table->entries[i].handle == static_cast<USHORT>(reinterpret_cast<ULONG_PTR>(event));
  }
  EXPECT_TRUE(found);

  std::wstring object_name;
  ASSERT_TRUE(GetHandleObjectName(event, &object_name));
  EXPECT_NE(std::wstring::npos, object_name.find(L"\\BaseNamedObjects\\" + name))
      << "Global\\ objects live in \\BaseNamedObjects";
  HANDLE unnamed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // An unnamed object yields an empty name, which GetHandleObjectName reports as false.
  EXPECT_FALSE(GetHandleObjectName(unnamed, &object_name));
  // An event's name query returns at once, so it must not be taken as hanging.
  EXPECT_FALSE(IsHandleQueryHanging(event));
  CloseHandle(unnamed);
  CloseHandle(event);
}

TEST(SystemHandlesTest, FindsTheVisibleWindowOfTheMutexOwner) {
  const struct {
    const wchar_t* windows;
    const wchar_t* expected_title;
  } cases[] = {
      {L"window visible", L"helper visible"},
      // Hidden behind an invisible top-level window: its visible child is found.
      {L"window child", L"helper child"},
  };
  for (const auto& c : cases) {
    const std::wstring mutex = L"Global\\" + UniqueName(L"Mutex");
    CTestChildProcess child;
    // The child takes the mutex and makes the windows named in the case before signalling ready.
    ASSERT_TRUE(StartAndWaitReady(&child, L"mutex " + mutex + L" " + c.windows));
    HWND window = FindMutexOwnerWindow(mutex.c_str());
    ASSERT_NE(nullptr, window) << c.windows;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    EXPECT_EQ(child.pid(), pid);
    EXPECT_EQ(c.expected_title, WindowText(window));
  }
}

TEST(SystemHandlesTest, NoWindowWhenNobodyElseHoldsTheMutexOrHasAWindow) {
  // The owner holds the mutex but shows no window.
  const std::wstring windowless = L"Global\\" + UniqueName(L"Mutex");
  CTestChildProcess child;
  ASSERT_TRUE(StartAndWaitReady(&child, L"mutex " + windowless));
  // The child holds the mutex but has no window to find, so the result is null.
  EXPECT_EQ(nullptr, FindMutexOwnerWindow(windowless.c_str()));

  // The first holder ended meanwhile.
  const std::wstring ended = L"Global\\" + UniqueName(L"Mutex");
  CTestChildProcess gone;
  ASSERT_TRUE(StartAndWaitReady(&gone, L"mutex " + ended + L" window visible"));
  ASSERT_TRUE(TerminateProcessById(gone.pid()));
  DWORD code = 99;
  ASSERT_TRUE(gone.WaitExit(5000, &code));
  // TerminateProcessById ends the process with exit code 0.
  EXPECT_EQ(0u, code);
  // The search opens the mutex itself, but with the child gone no other process holds it.
  EXPECT_EQ(nullptr, FindMutexOwnerWindow(ended.c_str()));

  EXPECT_EQ(nullptr, FindMutexOwnerWindow(nullptr));
  EXPECT_EQ(nullptr, FindMutexOwnerWindow(L"Local\\NotGlobal"));
}

TEST(SystemHandlesTest, FindFileLockersNamesTheProcessThatHoldsAFile) {
  CTestScratchDir dir;
  const std::wstring file = dir.Join(L"Locked File.txt");
  ASSERT_GE(Utils::WriteStringToFile(file, "x", false), 0);
  ASSERT_GE(Utils::WriteStringToFile(dir.Join(L"free.txt"), "x", false), 0);
  CTestChildProcess child;
  ASSERT_TRUE(StartAndWaitReady(&child, L"open \"" + file + L"\""));

  std::vector<FileLocker> lockers;
  // A lowercased directory still matches, because paths are compared without case. free.txt is no
  // longer held, and this process's own handles are skipped, so only the child appears.
  ASSERT_TRUE(FindFileLockers(Utils::ToLower(dir.path()), &lockers));
  ASSERT_EQ(1u, lockers.size()) << "our own handles are not listed";
  EXPECT_EQ(child.pid(), lockers[0].pid);
  // The path comes back in drive-letter form, so it matches the path the test wrote.
  EXPECT_EQ(0, _wcsicmp(file.c_str(), lockers[0].file_path.c_str())) << lockers[0].file_path;

  lockers.clear();
  ASSERT_TRUE(FindFileLockers(dir.Join(L"free.txt"), &lockers));
  EXPECT_TRUE(lockers.empty());

  ASSERT_TRUE(TerminateProcessById(child.pid()));
  DWORD code = 99;
  ASSERT_TRUE(child.WaitExit(5000, &code));
  // lockers is still empty from the previous check; with the child gone, nothing holds the file.
  ASSERT_TRUE(FindFileLockers(file, &lockers));
  EXPECT_TRUE(lockers.empty());
  // An empty path is refused before the table is read.
  EXPECT_FALSE(FindFileLockers(L"", &lockers));
}

TEST(SystemHandlesTest, TerminateProcessByIdOfAnUnknownProcessFails) {
  // The id cannot be opened for termination, so the call fails without ending anything.
  EXPECT_FALSE(TerminateProcessById(0xFFFFFFF0));
}

}  // namespace
