#pragma once

#include <string>
#include <vector>

// The installed uninstaller lets a copy of itself in the temporary folder (an elevated
// run's work folder) do the work, so that the install directory, its own file included,
// can be removed.
namespace Utils {
class CElevatedWorkFolder;
}  // namespace Utils

namespace ProjUtils {

// Ends in "-copied.exe" (case-sensitive): the running uninstaller is the copy.
bool IsTempUninstallerPath(const std::wstring& path);

// Copies the running uninstaller into a fresh folder of its own, as "<name>-copied.exe",
// and starts it with this process's arguments and source_path. The folder is
// "<name>-<GUID>": below the temporary folder when work_folder is null (an unelevated
// run), else work_folder (made with that prefix unless it is already), which is kept for
// the copy once it runs and left to the caller otherwise. Returns the running program's
// path when the copy started; empty when this process must do the work itself (it is the
// copy, or the copy failed, which is logged and, unless quiet, shown).
std::wstring EnsureRunAsTempUninstaller(const std::wstring& name, bool quiet,
                                       Utils::CElevatedWorkFolder* work_folder);

// "<name>-": what the copy's folder name starts with, the GUID following.
std::wstring GetCopyFolderPrefix(const std::wstring& name);

// The copy's command line: source_path naming own first, then the arguments of this
// process (argv[0] left out when it names own's file, any source_path left out), each
// quoted so that it arrives unchanged.
std::wstring BuildTempUninstallerParams(const std::vector<std::wstring>& argv,
                                        const std::wstring& own);

}  // namespace ProjUtils
