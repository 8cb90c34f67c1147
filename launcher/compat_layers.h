#pragma once

#include <string>

// Windows, or a user, may put old-Windows compatibility layers on the launcher (after a
// crash, or by the Properties dialog); under them the application it starts inherits a
// false Windows version. The launcher strips them before anything else.
namespace LauncherUpkeep {

// HKCU's AppCompatFlags\Layers value named by exe_path loses the old-Windows layers;
// other tokens (RUNASADMIN, ~) stay in their order. True when the value was rewritten
// or deleted.
bool RemoveAppCompatFlagsEntry(const std::wstring& exe_path);

}  // namespace LauncherUpkeep
