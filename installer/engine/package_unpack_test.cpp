// A package and the 7-Zip library that something tries to swap between their writing and
// their use (a seam run there): the file replaced, or its folder renamed and a link to a
// folder of planted files put in its place. The unpack uses the bytes written or fails
// cleanly; the planted library never loads and the planted folder stays as it was.
#include "installer/engine/package_unpack.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "framework/files/elevated_work_folder.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/string_utils.h"
#include "installer/engine/package_file.h"
#include "installer/engine/run_work_folder.h"
#include "tests/e2e/e2e_support.h"

namespace {

const std::wstring kPackages = Utils::Utf8ToWide(ORVEL_TEST_PACKAGES);
const std::wstring kPlantedDll = Utils::Utf8ToWide(ORVEL_PLANTED_DLL);
constexpr wchar_t kLibraryName[] = L"7z_dll.dll";

// What the seam does, to the path whose file name ends with suffix: replace the file
// (rename_up 0), or rename the folder that many levels up and put a link in its place.
struct SwapPlan {
  std::wstring suffix;
  int rename_up;
  std::wstring planted;  // the bytes put in the file's place
  std::wstring victim;   // the folder a link leads to
  bool swapped = false;
  std::wstring moved;    // where the renamed folder went
  std::wstring link;
  std::wstring planted_copy;  // in the victim folder, under the file's name
};
SwapPlan* g_plan = nullptr;

void SwapBeforeUse(const std::wstring& path) {
  if (!g_plan || !Utils::EndsWith(path, g_plan->suffix)) return;
  SwapPlan& plan = *g_plan;
  if (plan.rename_up == 0) {
    const std::wstring aside = path + L".aside";
    plan.swapped = (MoveFileExW(path.c_str(), aside.c_str(), 0) || DeleteFileW(path.c_str())) &&
                   CopyFileW(plan.planted.c_str(), path.c_str(), FALSE);
    return;
  }
  std::wstring folder = path;
  for (int up = 0; up < plan.rename_up; ++up) {
    folder = Utils::GetDirectoryPart(folder);
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  }
  plan.planted_copy = Utils::JoinPath(plan.victim, path.substr(folder.size() + 1));
  e2e::WriteTextFile(plan.planted_copy, "");
  CopyFileW(plan.planted.c_str(), plan.planted_copy.c_str(), FALSE);
  plan.moved = folder + L".moved";
  if (MoveFileW(folder.c_str(), plan.moved.c_str())) {
    plan.link = folder;
    // The link is made by a shell whose files go to the temporary folder, which may be
    // the one just renamed.
    CScopedEnvVar tmp(L"TMP", Utils::GetDirectoryPart(plan.victim));
    CScopedEnvVar temp(L"TEMP", Utils::GetDirectoryPart(plan.victim));
    plan.swapped = e2e::MakeLink(folder, plan.victim);
  }
}

std::vector<std::wstring> Matching(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  Utils::ForEachFile(pattern, [&names](const WIN32_FIND_DATAW& data) {
    names.push_back(data.cFileName);
    return true;
  });
  return names;
}

std::string Read(const std::wstring& path) {
  std::string bytes;
  Utils::ReadFileToString(path, &bytes);
  return bytes;
}

TEST(PackageUnpackTest, SwapsBetweenWritingAndUseChangeNothingThatIsUnpackedOrLoaded) {
  CTestScratchDir scratch;
  // The library's folders go to a temporary folder of the test's own: the user's, and
  // the system's for the work folder of an elevated run (every run under Wine).
  const std::wstring temp = scratch.Join(L"temp");
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  CScopedEnvVar tmp(L"TMP", temp);
  CScopedEnvVar temp_var(L"TEMP", temp);
  Utils::SetSystemTempRootForTesting(temp);
  const std::wstring work = InstallUtils::RunWorkDir();
  ASSERT_FALSE(work.empty());
  SetBeforeUseHookForTesting(SwapBeforeUse);

  const std::wstring other_package = Utils::JoinPath(kPackages, L"2.0.0.7z");
  const struct {
    const char* name;
    const wchar_t* suffix;
    int rename_up;
    std::wstring planted;
  } cases[] = {
      {"package replaced", L".zip", 0, other_package},
      {"package folder renamed, link in its place", L".zip", 1, other_package},
      {"library replaced", kLibraryName, 0, kPlantedDll},
      {"library folder renamed, link in its place", kLibraryName, 1, kPlantedDll},
      // Wine renames a folder while files below it are open (Windows does not); the run's
      // own folder it does not, held as it is.
      {"the folder above renamed, link in its place", kLibraryName, 2, kPlantedDll},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring dir = scratch.Join(L"case" + std::to_wstring(index++));
    const std::wstring drop = Utils::JoinPath(dir, L"drop");
    const std::wstring victim = Utils::JoinPath(dir, L"victim");
    const std::wstring destination = Utils::JoinPath(dir, L"app");
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(drop.c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteTextFile(Utils::JoinPath(victim, L"keep.txt"), "keep"));
    SwapPlan plan{c.suffix, c.rename_up, c.planted, victim};
    g_plan = &plan;

    CPackageFile package;
    ASSERT_TRUE(package.CreateUnique(drop, L"orvel-package-"));
    const std::string bytes = e2e::ReadWholeFile(Utils::JoinPath(kPackages, L"1.0.0.7z"));
    ASSERT_TRUE(package.Write(bytes.data(), static_cast<DWORD>(bytes.size())));
    const int result = UnzipPackageFile(package.get(), package.path(), destination, nullptr, 0, 100);
    package.Discard();
    g_plan = nullptr;

    std::cout << c.name << ": swap " << (plan.swapped ? "made" : "refused") << ", result " << result << "\n";
    if (result == 0) {
      EXPECT_EQ("Mivo 1.0.0\n", Read(Utils::JoinPath(destination, L"resources\\app.txt")));
    } else {
      EXPECT_EQ(-7, result);
    }
    if (!plan.swapped) {
      EXPECT_EQ(0, result);
    }
    // The planted library never ran, and the planted folder holds what it held.
    for (const std::wstring& library_dir : Matching(Utils::JoinPath(work, L"orvel-7z-*"))) {
      EXPECT_TRUE(Matching(Utils::JoinPath(work, library_dir + L"\\*.loaded")).empty());
    }
    EXPECT_FALSE(e2e::PathExists(Utils::JoinPath(victim, std::wstring(kLibraryName) + L".loaded")));
    EXPECT_EQ("keep", Read(Utils::JoinPath(victim, L"keep.txt")));
    if (!plan.planted_copy.empty()) {
      EXPECT_EQ(e2e::ReadWholeFile(c.planted), e2e::ReadWholeFile(plan.planted_copy));
    }
    if (!plan.link.empty()) {
      {
        CScopedEnvVar shell_tmp(L"TMP", dir);
        CScopedEnvVar shell_temp(L"TEMP", dir);
        EXPECT_TRUE(e2e::RemoveLink(plan.link));
      }
      if (plan.link == work || plan.link == temp) {
        // The library stays where the rename took it, not deleted by its name.
        EXPECT_EQ(1u, Matching(Utils::JoinPath(plan.moved, L"orvel-7z-*")).size());
        ASSERT_TRUE(MoveFileW(plan.moved.c_str(), plan.link.c_str()));
        continue;
      }
    }
    // What was written went with its holds; a package whose folder was renamed is left
    // where the rename took it, rather than deleted by a name that leads elsewhere now.
    EXPECT_TRUE(Matching(Utils::JoinPath(drop, L"orvel-package-*")).empty());
    EXPECT_TRUE(Matching(Utils::JoinPath(work, L"orvel-7z-*")).empty());
    EXPECT_TRUE(Matching(Utils::JoinPath(temp, L"orvel-7z-*")).empty());
  }
  SetBeforeUseHookForTesting(nullptr);
  InstallUtils::EndRunWorkDir();
  Utils::SetSystemTempRootForTesting(L"");
}

}  // namespace
