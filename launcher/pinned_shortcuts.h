#pragma once

#include <string>

#include "framework/shell/shortcut_finders.h"

// Taskbar pins of the product that point into a version directory break when the
// directory is switched; the launcher points them back at itself, whose path stays.
namespace LauncherUpkeep {

// ShortcutCallbacks once bound to their last argument; stop is left alone.
// Target path starts with directory (ignoring case, over the directory's length).
void MatchShortcutByTargetDir(const CShortcutInfo& shortcut, bool* match, bool* stop,
                              const std::wstring& directory);
void MatchShortcutByAumid(const CShortcutInfo& shortcut, bool* match, bool* stop,
                          const std::wstring& app_id);

struct PinRedirect {
  std::wstring pin_folder;       // ...\Quick Launch\User Pinned\TaskBar
  std::wstring launcher_path;    // target of a redirected pin
  std::wstring install_dir;      // with a trailing backslash
  std::wstring app_id;           // the product's application user model id
  std::wstring working_dir;      // the started main executable's directory
};

// Pins carrying the product's id whose target is not the launcher are redirected to it
// (pins under the install directory first; by id when none is). Returns how many.
int RedirectPinnedTaskbarShortcuts(const PinRedirect& redirect);

}  // namespace LauncherUpkeep
