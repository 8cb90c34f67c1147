#include "framework/system/process_finders.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_process_copies.h"
#include "framework/text/text_conversion.h"

namespace {

// Copies of the helper program, started from a fake install tree and ended afterwards.
class ProcessFinders : public ::testing::Test {
 protected:
  DWORD Start(const std::wstring& relative) {
    const DWORD pid = copies_.Start(relative);
    EXPECT_NE(0u, pid) << Utils::WideToUtf8(relative);
    return pid;
  }
  std::vector<DWORD> Pids(const std::vector<CFoundProcess>& processes) const { return copies_.Pids(processes); }
  static std::vector<DWORD> Sorted(std::vector<DWORD> pids) {
    std::sort(pids.begin(), pids.end());
    return pids;
  }

  CTestProcessCopies copies_;
  const CTestScratchDir& scratch_ = copies_.scratch();
};

TEST_F(ProcessFinders, EnumProcessesFillsRecordsAndHonoursTheFlags) {
  const DWORD pid = Start(L"inst\\app\\Mivo.exe");
  ASSERT_NE(0u, pid);

  std::vector<CFoundProcess> found;
  int calls = 0;
  const int count = Utils::EnumProcesses(
      [&](const CFoundProcess& process, bool* match, bool* stop) {
        ++calls;
        EXPECT_FALSE(*match);
        EXPECT_FALSE(*stop);
        *match = process.pid == pid || process.pid == GetCurrentProcessId();
      },
      &found);
  EXPECT_EQ(2, count);
  EXPECT_GT(calls, 2);
  ASSERT_EQ(2u, found.size());
  const CFoundProcess& helper = found[0].pid == pid ? found[0] : found[1];
  EXPECT_EQ(pid, helper.pid);
  EXPECT_EQ(GetCurrentProcessId(), helper.parent_pid);
  EXPECT_EQ(L"Mivo.exe", helper.exe_name);
  EXPECT_EQ(scratch_.Join(L"inst\\app\\Mivo.exe"), helper.image_path);
  EXPECT_EQ(scratch_.Join(L"inst\\app\\"), helper.image_dir);

  calls = 0;
  EXPECT_EQ(1, Utils::EnumProcesses(
                   [&](const CFoundProcess&, bool* match, bool* stop) {
                     ++calls;
                     *match = *stop = true;
                   },
                   nullptr));
  EXPECT_EQ(1, calls);
}

TEST_F(ProcessFinders, DirectoryFinderTakesOnlyWhatLiesBelowTheDirectory) {
  const DWORD launcher = Start(L"A\\Mivo.exe");
  const DWORD main_exe = Start(L"A\\app\\Mivo.exe");
  const DWORD neighbour = Start(L"AB\\Mivo.exe");

  std::vector<CFoundProcess> found;
  EXPECT_TRUE(Utils::FindProcessesInDirectory(scratch_.Join(L"A\\"), &found));
  EXPECT_EQ(Sorted({launcher, main_exe}), Pids(found));

  // Without its backslash A is still no prefix of its neighbour AB; the list is appended to.
  EXPECT_TRUE(Utils::FindProcessesInDirectory(scratch_.Join(L"a"), &found));
  EXPECT_EQ(Sorted({launcher, main_exe, launcher, main_exe}), Pids(found));
  found.clear();
  EXPECT_TRUE(Utils::FindProcessesInDirectory(scratch_.Join(L"AB"), &found));
  EXPECT_EQ(std::vector<DWORD>{neighbour}, Pids(found));

  // The own process never matches, wherever it runs from.
  found.clear();
  Utils::FindProcessesInDirectory(Utils::GetModuleDirectory(), &found);
  for (const CFoundProcess& process : found) EXPECT_NE(GetCurrentProcessId(), process.pid);

  // One walk over two directories lists them in turn; a process under both, twice.
  found.clear();
  EXPECT_TRUE(Utils::FindProcessesInDirectories({scratch_.Join(L"A\\app"), scratch_.Join(L"A")}, &found));
  ASSERT_EQ(3u, found.size());
  EXPECT_EQ(main_exe, found[0].pid);
  EXPECT_EQ(Sorted({launcher, main_exe}), Pids(std::vector<CFoundProcess>(found.begin() + 1, found.end())));

  found.clear();
  EXPECT_FALSE(Utils::FindProcessesInDirectory(scratch_.Join(L"C\\"), &found));
  EXPECT_FALSE(Utils::FindProcessesInDirectory(L"", &found));
  EXPECT_TRUE(found.empty());
}

// Only processes of the name asked for are read; the name's case does not matter, and the
// record still carries the name as it is.
TEST_F(ProcessFinders, ANamePrefixLimitsTheWalk) {
  const DWORD update = Start(L"inst\\UpdateHelper.exe");
  const DWORD main_exe = Start(L"inst\\app\\Mivo.exe");
  ASSERT_NE(0u, update);
  ASSERT_NE(0u, main_exe);

  std::vector<CFoundProcess> found;
  EXPECT_TRUE(Utils::FindProcessesInDirectory(scratch_.Join(L"inst\\"), &found, L"update"));
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(update, found[0].pid);
  EXPECT_EQ(L"UpdateHelper.exe", found[0].exe_name);

  int offered = 0;
  Utils::EnumProcesses([&](const CFoundProcess&, bool*, bool*) { ++offered; }, nullptr, L"mivo");
  EXPECT_GE(offered, 1);
  found.clear();
  Utils::EnumProcesses([&](const CFoundProcess& process, bool* match, bool*) {
    *match = _wcsnicmp(process.exe_name.c_str(), L"mivo", 4) != 0;
  }, &found, L"mivo");
  EXPECT_TRUE(found.empty());
}

TEST_F(ProcessFinders, ProductFinderFindsMainExecutablesOfInstallDirs) {
  ProductInfo info;
  info.exe_file_name = L"mivo.EXE";
  const DWORD main_exe = Start(L"inst\\app\\Mivo.exe");
  ASSERT_GE(Utils::WriteStringToFile(scratch_.Join(L"inst\\Mivo.ini"), "app", false), 0);
  Start(L"inst\\Mivo.exe");            // the launcher: not a main executable
  Start(L"inst\\app\\Helper.exe");     // another name
  Start(L"noini\\app\\Mivo.exe");      // no launcher ini above it

  ProductProcesses results;
  EXPECT_TRUE(ProjUtils::FindProductProcesses(info, &results, L""));
  EXPECT_TRUE(results.old_install.empty());
  EXPECT_EQ(std::vector<DWORD>{main_exe}, Pids(results.running));

  results = ProductProcesses();
  EXPECT_TRUE(ProjUtils::FindProductProcesses(info, &results, scratch_.Join(L"INST")));
  EXPECT_EQ(std::vector<DWORD>{main_exe}, Pids(results.running));

  // Neither another folder nor a folder whose name merely begins the same.
  for (const wchar_t* prefix : {L"other\\", L"ins"}) {
    results = ProductProcesses();
    EXPECT_FALSE(ProjUtils::FindProductProcesses(info, &results, scratch_.Join(prefix)));
    EXPECT_TRUE(results.running.empty());
  }
}

// A process whose image path cannot be read (a protected one) carries its bare name.
TEST_F(ProcessFinders, ARecordWithoutImageDirectoryNeverMatches) {
  CFoundProcess bare;
  bare.pid = 4;
  bare.exe_name = bare.image_path = L"Mivo.exe";

  std::vector<CFoundProcess> found;
  CDirectoryProcessFinder directory_finder;
  directory_finder.Find(&found, L"Mivo");
  found.clear();
  bool match = false;
  bool stop = false;
  directory_finder.OnProcess(bare, &match, &stop);
  EXPECT_FALSE(match);

  // Not even when the current directory holds a launcher ini.
  ASSERT_GE(Utils::WriteStringToFile(scratch_.Join(L"Mivo.ini"), "app", false), 0);
  wchar_t old_dir[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, old_dir);
  ASSERT_TRUE(SetCurrentDirectoryW(scratch_.path().c_str()));
  ProductInfo info;
  info.exe_file_name = L"Mivo.exe";
  ProductProcesses results;
  COrvelProcessFinder product_finder;
  product_finder.Find(info, &results, L"");
  results = ProductProcesses();
  product_finder.OnProcess(bare, &match, &stop);
  SetCurrentDirectoryW(old_dir);
  EXPECT_FALSE(match);
  EXPECT_FALSE(stop);
  EXPECT_TRUE(results.running.empty());
  EXPECT_TRUE(found.empty());
}

}  // namespace
