/*
 * Finds the product's taskbar pins and points them back at the launcher. Pins are first matched by
 * a target inside the install directory, and the search is repeated by application user model id
 * only when that finds none. Each match is rewritten only when it carries the product's id and
 * does not already target the launcher; its arguments and id are kept.
 */
#include "launcher/pinned_shortcuts.h"

#include <windows.h>

#include <vector>

#include "framework/log/log.h"
#include "framework/shell/shortcut_utils.h"

namespace LauncherUpkeep {

void MatchShortcutByTargetDir(const CShortcutInfo& shortcut, bool* match, bool*,
                              const std::wstring& directory) {
  *match = _wcsnicmp(shortcut.target_path.c_str(), directory.c_str(), directory.size()) == 0;
}

void MatchShortcutByAumid(const CShortcutInfo& shortcut, bool* match, bool*,
                          const std::wstring& app_id) {
  *match = _wcsicmp(shortcut.app_user_model_id.c_str(), app_id.c_str()) == 0;
}

int RedirectPinnedTaskbarShortcuts(const PinRedirect& redirect) {
  // Without the launcher file a redirect would leave pins pointing at nothing, so nothing is
  // changed and 0 is returned.
  if (GetFileAttributesW(redirect.launcher_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    LogError(L"%s not exist, ", redirect.launcher_path.c_str());
    return 0;
  }
  std::vector<CShortcutInfo> pins;
  Utils::EnumShortcuts(
      redirect.pin_folder,
      [&](const CShortcutInfo& s, bool* match, bool* stop) {
        MatchShortcutByTargetDir(s, match, stop, redirect.install_dir);
      },
      &pins);
  // The search by id picks up pins left at an old install location, and it runs only when the
  // search by directory matched nothing.
  if (pins.empty()) {
    Utils::EnumShortcuts(
        redirect.pin_folder,
        [&](const CShortcutInfo& s, bool* match, bool* stop) {
          MatchShortcutByAumid(s, match, stop, redirect.app_id);
        },
        &pins);
  }
  int redirected = 0;
  for (const CShortcutInfo& pin : pins) {
    LogInfo(L"Matched shortcut, lnkpath = %s, exePath = %s", pin.shortcut_path.c_str(),
            pin.target_path.c_str());
    // A pin under the install directory with another id belongs to something else the
    // user pinned there; rewriting it would change what the pin starts.
    if (_wcsicmp(pin.app_user_model_id.c_str(), redirect.app_id.c_str()) != 0 ||
        _wcsicmp(pin.target_path.c_str(), redirect.launcher_path.c_str()) == 0) {
      LogInfo(L"PinnedTaskBar Lnked_exe do nothing");
      continue;
    }
    // The icon (index 0) comes from the launcher and the working directory from redirect, while
    // the arguments and the id stay the pin's.
    Utils::UpdateShortcut(pin.shortcut_path, redirect.launcher_path, pin.arguments,
                          redirect.working_dir, redirect.launcher_path, 0, pin.app_user_model_id);
    LogInfo(L"PinnedTaskBar Lnked_exe redirect => %s", redirect.launcher_path.c_str());
    ++redirected;
  }
  return redirected;
}

}  // namespace LauncherUpkeep
