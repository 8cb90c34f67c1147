#pragma once

#include <functional>
#include <string>

// The suite's one tree delete, on handles: every folder is held open while its entries
// are listed and deleted relative to it, so renaming a folder of the tree and putting a
// link in its place cannot send the rest of the delete anywhere else. A link, at the top
// or below, is removed as a link and never entered. What the delete keeps stays small
// whatever the tree: of each level's listing, one batch at a time.
namespace Utils {

class CWalkedFolder;

// Deletes directory, which must lie below root, as far as it can and logs what stays.
// Right before the first delete, the path from root down to directory is walked on
// handles: a link between root and directory, or a folder that leads out of its parent,
// leaves everything alone; directory itself being a link, only the link goes. root
// itself is trusted (a known folder the caller names). in_use_marker, when given, names
// an entry of directory that is deleted first; when it cannot be (another process holds
// it), the tree is in use and stays whole. With delay_until_reboot, files that cannot be
// deleted now are registered for deletion at the next restart: never for a tree another
// user can write, whose path may lead elsewhere by then. True when the tree's folder (or
// the link in its place) was deleted or was not there.
bool DeleteDirectoryUnder(const std::wstring& root, const std::wstring& directory,
                          const std::wstring& in_use_marker = std::wstring(),
                          bool delay_until_reboot = false);

// The same from a root already held (walked_folder.h): below names the tree relative to
// it ("a\b"); no path is opened by its text. Folders deeper than a few hundred levels
// below the tree are left, with one log line.
bool DeleteDirectoryUnder(const CWalkedFolder& root, const std::wstring& below,
                          const std::wstring& in_use_marker = std::wstring(),
                          bool delay_until_reboot = false);

// Test seam: called when a delete starts, before anything is opened (kStarting, with
// the tree's path), after the check of the path from root (kChecked, with the tree's
// path) and after each folder has been listed, before its entries go (kListed, with that
// folder's path), so that a test can swap folders for links at exactly those points.
enum class TreeDeleteStage { kStarting, kChecked, kListed };
using TreeDeleteHook = std::function<void(TreeDeleteStage stage, const std::wstring& folder)>;
void SetTreeDeleteHookForTesting(TreeDeleteHook hook);

}  // namespace Utils
