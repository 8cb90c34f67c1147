#include "uninstaller/shell_extension.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_pending_renames.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// The elevated uninstaller removes the extension's folder from the user's temporary
// folder: a file there that the user holds open stays, and nothing is left for the
// restart, when the same path may lead through a link planted in the meantime.
TEST(ShellExtension, FolderFileInUseStaysAndNothingWaitsForTheRestart) {
  CTestOrvelApp app;
  app.MutableProductInfo().name_en = L"Mivo";
  CTestScratchDir scratch;
  const std::wstring temp = scratch.Join(L"temp");
  Utils::EnsureDirectory(temp, false);
  CScopedEnvVar temp_var(L"TEMP", temp);
  const std::wstring folder = Utils::JoinPath(temp, L"mivo_ext");
  const std::wstring busy = Utils::JoinPath(folder, L"mivo_ext_busy.dll");
  Utils::EnsureDirectory(Utils::JoinPath(folder, L"sub"), false);
  ASSERT_EQ(1, Utils::WriteStringToFile(busy, "x", false));
  ASSERT_EQ(1, Utils::WriteStringToFile(Utils::JoinPath(folder, L"sub\\free.txt"), "x", false));
  {
    // Held as Explorer holds a loaded extension: without delete sharing.
    CScopedKernelHandle held(CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    UninstallUtils::RemoveShellExtension(scratch.Join(L"Mivo\\"), HKEY_CURRENT_USER);
    EXPECT_TRUE(Exists(busy));
    EXPECT_FALSE(Exists(Utils::JoinPath(folder, L"sub")));
    EXPECT_EQ(std::wstring::npos, PendingFileRenames().find(L"mivo_ext_busy.dll"));
  }
}

}  // namespace
