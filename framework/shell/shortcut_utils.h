#pragma once

#include <string>

namespace Utils {

// Creates the shortcut anew (an existing file is replaced). The working directory is the
// target's folder. A null or empty id leaves the shortcut without one; a failed id write
// is not reported. Initialises COM for itself, so any thread may call it.
bool CreateShortcut(const std::wstring& target_path, const std::wstring& arguments,
                    const std::wstring& shortcut_path, const wchar_t* icon_path,
                    const wchar_t* app_id);

// Edits an existing shortcut in place; only the non-empty arguments are applied.
bool UpdateShortcut(const std::wstring& shortcut_path, const std::wstring& target_path,
                    const std::wstring& arguments, const std::wstring& working_directory,
                    const std::wstring& icon_path, int icon_index, const std::wstring& app_id);

// Deletes Explorer's icon caches and tells it that file associations changed, so that
// changed icons show; Explorer rebuilds the caches.
bool RefreshIconCache();

}  // namespace Utils
