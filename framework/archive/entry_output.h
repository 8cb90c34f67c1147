#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/files/no_follow_file.h"
#include "framework/files/walked_folder.h"
#include "framework/system/scoped_handle.h"

// Where an extraction writes the entries of an archive, in a destination a user may have
// prepared: a link at an entry's name, or at a folder on the way, must not send the
// entry's bytes (nor a delete, nor an empty folder) outside the destination. Every folder
// is made on a walk of handles from the destination, the folder the caller chose (links
// above it, a profile moved behind a junction, are the system's), and every file is made
// relative to its held folder and checked there. Each name is the one a path gives it (a
// trailing dot or blank dropped: "dot." makes "dot"), as when entries were made by path.
// The zip and the 7-Zip extraction both write through this.
namespace Utils {

class CEntryOutput {
 public:
  CEntryOutput() = default;
  explicit CEntryOutput(std::wstring destination);
  CEntryOutput(CEntryOutput&&) = default;
  CEntryOutput& operator=(CEntryOutput&&) = default;

  // The folder below the destination ("a\b", '/' too; empty: the destination itself),
  // the levels that are missing made; a link at any level refuses it (kLinked). On
  // success *folder (when given) stays valid until the next call.
  WalkResult MakeFolder(const std::wstring& below, const CWalkedFolder** folder = nullptr);

  // The entry's file made new at below, its folders made first. A file of the
  // destination's own at the name goes, so that the entry replaces it; a link there (or a
  // file with a second name elsewhere) is neither written through nor deleted: kLinked or
  // kHardLinked. The handle may write, set times and attributes, and delete (a failed
  // entry deletes only the file made here). kFailed leaves the failing call's error as the
  // last error; *not_cleared tells whether that was the delete of the file at the name.
  NoFollowOpen CreateFile(const std::wstring& below, CScopedKernelHandle* file, bool* not_cleared = nullptr);

  // A folder's attributes, set through its held handle.
  bool SetFolderAttributes(const std::wstring& below, DWORD attributes);

  // The level that the last call reached or stopped at, for log lines.
  const std::wstring& last_path() const { return last_path_; }

 private:
  struct HeldFolder {
    std::wstring below;
    CWalkedFolder folder;
    uint64_t used = 0;
  };

  HeldFolder* Find(const std::wstring& below);
  HeldFolder& Keep(std::wstring below, CWalkedFolder folder);

  std::wstring destination_;
  CWalkedFolder root_;
  // Entries of one folder follow each other, and a walk costs a few calls a level: the
  // folders reached lately stay held, each checked once, when it was reached.
  std::vector<HeldFolder> held_;
  uint64_t uses_ = 0;
  std::wstring last_path_;
};

}  // namespace Utils
