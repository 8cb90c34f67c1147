#include "framework/system/directory_process_ender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/test_process_copies.h"
#include "framework/text/text_conversion.h"

namespace {

// A data folder and its neighbour whose name it begins: however the folder is written,
// only what runs from below it is ended.
TEST(DirectoryProcessEnder, EndsWhatRunsBelowTheFolderAndNothingBeside) {
  const wchar_t* const written[] = {L"User Data", L"User Data\\", L"user data"};
  for (const wchar_t* folder : written) {
    SCOPED_TRACE(Utils::WideToUtf8(folder));
    CTestProcessCopies copies;
    const DWORD top = copies.Start(L"User Data\\x.exe");
    const DWORD deeper = copies.Start(L"User Data\\sub\\y.exe");
    const DWORD neighbour = copies.Start(L"User Data2\\x.exe");
    ASSERT_TRUE(top && deeper && neighbour);

    const std::vector<CFoundProcess> ended =
        Utils::EndProcessesInDirectories({copies.scratch().Join(folder)}, 5000);

    EXPECT_EQ(copies.Pids({CFoundProcess{top}, CFoundProcess{deeper}}), copies.Pids(ended));
    // Waited for: gone by the time the call returns.
    EXPECT_FALSE(copies.Running(top));
    EXPECT_FALSE(copies.Running(deeper));
    EXPECT_TRUE(copies.Running(neighbour));
  }
}

// The id the walk saw names a stranger by the time of the end (Windows and Wine reuse
// ids): the process found is ended through the handle held since the walk, the stranger
// is left alone.
TEST(DirectoryProcessEnder, AnIdReusedAfterTheWalkDoesNotReachAStranger) {
  CTestProcessCopies copies;
  const DWORD found = copies.Start(L"Mivo\\Mivo.exe");
  const DWORD stranger = copies.Start(L"Elsewhere\\stranger.exe");
  ASSERT_TRUE(found && stranger);

  int hook_calls = 0;
  CDirectoryProcessEnder ender([&](std::vector<CFoundProcess>* walked) {
    ++hook_calls;
    for (CFoundProcess& process : *walked) {
      if (process.pid == found) process.pid = stranger;
    }
  });
  ender.End({copies.scratch().Join(L"Mivo")}, 5000);

  EXPECT_EQ(1, hook_calls);
  EXPECT_FALSE(copies.Running(found));
  EXPECT_TRUE(copies.Running(stranger));
}

}  // namespace
