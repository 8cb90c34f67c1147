/*
 * Moves ready files into a folder that belongs to this process, so that a batch in flight cannot
 * be sent by anyone else, and puts them back or marks them afterwards. The folder and its sibling
 * lock file are taken lazily on the first Claim, with a name from the pid text and a counter
 * shared by every instance in the process. Return and _ReturnFrom keep the path below the folder,
 * so a file goes back to the same place under ready. ReturnEnded scans the sibling folders and
 * hands each ended one to _ReturnFolder. _ReturnFolder gives back unmarked files, deletes marked
 * ones, then drops orphan markers and empty folders.
 */
#include "monitor_sdk/records/batch_claims.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/number_text.h"

namespace veltrin {

using veltrin_base::FileEnumerator;
using veltrin_base::FilePath;
using veltrin_base::kLogInfo;
using veltrin_base::kLogWarning;

namespace {

// Appended to the whole file name: "a.json" gets the marker "a.json.sent".
const wchar_t kSentSuffix[] = L".sent";
// Appended to the folder path, so the lock is a sibling of the folder, not inside it: "1234_0"
// gets "1234_0.lock".
const wchar_t kLockSuffix[] = L".lock";
// Names held by live processes of the same pid text are passed over.
const int kFolderAttempts = 64;

// Two managers of one aid in one process each take files into a folder of their own.
std::atomic<int> g_claim_folder_counter{0};

FilePath LockOf(const FilePath& folder) { return FilePath(folder.value() + kLockSuffix); }

// The folder's subfolders, deepest first, then the folder; what still holds a file stays.
void RemoveEmptyFolders(const FilePath& folder) {
  // Every subfolder is collected before any is removed, so the sort below can see all levels.
  std::vector<FilePath> dirs;
  FileEnumerator dir_enumerator(folder, true, FileEnumerator::kDirectories);
  for (FilePath path = dir_enumerator.Next(); !path.empty(); path = dir_enumerator.Next()) {
    dirs.push_back(std::move(path));
  }
  // A subfolder's path is its parent's path plus a separator and a name, so it is longer. Sorting
  // by length, longest first, puts each child before its parent: "x\a\b" (5) comes before "x\a"
  // (3).
  std::sort(dirs.begin(), dirs.end(), [](const FilePath& a, const FilePath& b) {
    return a.value().size() > b.value().size();
  });
  for (const FilePath& dir : dirs) veltrin_base::RemoveDirectory(dir);
  veltrin_base::RemoveDirectory(folder);
}

// The lock file goes only with its folder: a folder left without one would be judged by
// its pid alone.
void ReleaseFolderLock(ProcessLock* lock, const FilePath& folder) {
  // The lock is given up before its file is deleted. A folder that still exists keeps its lock
  // file, so ReturnEnded judges it by the lock and not by its pid.
  lock->Unlock();
  if (!veltrin_base::DirectoryExists(folder)) veltrin_base::DeleteFile(lock->lock_file());
}

bool HasSentSuffix(const std::wstring& path) {
  // The path must be longer than the suffix, so a name that is exactly ".sent" is not taken for a
  // marker.
  const size_t length = std::wcslen(kSentSuffix);
  return path.size() > length && path.compare(path.size() - length, length, kSentSuffix) == 0;
}

FilePath MarkerOf(const FilePath& path) { return FilePath(path.value() + kSentSuffix); }

// The part of path below root; empty when path is not below it.
std::wstring RelativePath(const FilePath& root, const FilePath& path) {
  const std::wstring& base = root.value();
  const std::wstring& full = path.value();
  // The root must be followed by a separator: root "C:\r" does not match "C:\rx\f". A path equal
  // to the root, or to the root plus a separator, gives empty. Root "C:\r" with "C:\r\a\b.json"
  // gives "a\b.json".
  if (full.size() <= base.size() + 1 || full.compare(0, base.size(), base) != 0 ||
      !FilePath::IsSeparator(full[base.size()])) {
    return std::wstring();
  }
  return full.substr(base.size() + 1);
}

bool MoveBelow(const FilePath& from, const FilePath& to) {
  // The relative path may hold subfolders, so the destination's parent is made first. Only the
  // move's result counts.
  veltrin_base::CreateDirectory(to.DirName());
  return veltrin_base::Move(from, to);
}

}  // namespace

// Nothing is made on disk here. With aid 42, root_ is "<work_dir>\sending\42".
BatchClaims::BatchClaims(const FilePath& work_dir, int64_t aid, const FilePath& ready_dir,
                         const std::wstring& pid_text)
    : root_(work_dir.Append(L"sending").Append(std::to_wstring(aid))),
      ready_dir_(ready_dir),
      pid_text_(pid_text) {}

BatchClaims::~BatchClaims() {
  // own_lock_ is set only once a folder was taken, so an instance that never claimed anything
  // touches nothing. Empty folders go first, so that ReleaseFolderLock can delete the lock file
  // when the folder is gone.
  if (!own_lock_) return;
  const FilePath dir = root_.Append(own_name_);
  RemoveEmptyFolders(dir);
  ReleaseFolderLock(own_lock_.get(), dir);
}

FilePath BatchClaims::_OwnDir() {
  // When taking a folder fails, each later call tries again with 64 fresh counter values.
  if (!own_lock_ && !_TakeOwnFolder()) return FilePath();
  return root_.Append(own_name_);
}

bool BatchClaims::_TakeOwnFolder() {
  veltrin_base::CreateDirectory(root_);
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    // The atomic counter keeps two instances of this process off the same name. The lock keeps out
    // another process that has the same pid text.
    const std::wstring name = pid_text_ + L"_" + std::to_wstring(g_claim_folder_counter.fetch_add(1));
    const FilePath dir = root_.Append(name);
    auto lock = std::make_unique<ProcessLock>(LockOf(dir));
    if (!lock->TryLock(false)) continue;
    own_name_ = name;
    own_lock_ = std::move(lock);
    // Under a lock no one held: an ended process's, of the same pid text.
    if (veltrin_base::DirectoryExists(dir)) _ReturnFolder(dir);
    return true;
  }
  VLT_LOG(kLogWarning) << "[Veltrin] No batch folder could be locked below " << root_;
  return false;
}

FilePath BatchClaims::Claim(const FilePath& ready_path) {
  // A path that is not below ready_dir_ is refused before anything on disk is touched.
  const std::wstring relative = RelativePath(ready_dir_, ready_path);
  if (relative.empty()) return FilePath();
  const FilePath own = _OwnDir();
  if (own.empty()) return FilePath();
  const FilePath claimed = own.Append(relative);
  // The rename fails when another process renamed the file first.
  if (!MoveBelow(ready_path, claimed)) return FilePath();
  return claimed;
}

bool BatchClaims::Return(const FilePath& claimed_path) {
  // claimed_path must lie below the own folder; otherwise RelativePath is empty and the failure is
  // logged.
  return _ReturnFrom(root_.Append(own_name_), claimed_path);
}

bool BatchClaims::_ReturnFrom(const FilePath& folder, const FilePath& path) {
  const std::wstring relative = RelativePath(folder, path);
  // Folder "…\1234_0" and path "…\1234_0\a\b.json" give "ready_dir_\a\b.json".
  if (!relative.empty() && MoveBelow(path, ready_dir_.Append(relative))) return true;
  VLT_LOG(kLogWarning) << "[Veltrin] Failed to return file " << path << " to ready";
  return false;
}

bool BatchClaims::MarkSent(const FilePath& claimed_path) {
  // Only the marker's existence is read later, so it stays empty. Create-always lets a second mark
  // of the same file succeed.
  veltrin_base::File marker(MarkerOf(claimed_path), veltrin_base::File::kFileCreateAlways |
                                                        veltrin_base::File::kFileWrite);
  if (!marker.IsValid()) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to mark sent file " << claimed_path;
    return false;
  }
  VLT_LOG(kLogInfo) << "[Veltrin] Marked sent file " << claimed_path;
  return true;
}

void BatchClaims::ReturnEnded(const std::vector<int64_t>& live_pids) {
  for (const std::wstring& name :
       veltrin_base::ListDirectoryNames(root_, veltrin_base::kListDirectories)) {
    // The own folder is skipped only while this instance holds its lock.
    if (own_lock_ && name == own_name_) continue;
    int64_t numbers[2] = {};  // <pid>_<counter>
    // Only names of the form "<pid>_<counter>" are judged, for example "1234_7" gives {1234, 7};
    // any other folder is left alone.
    if (veltrin_base::ReadUnderscoreNumbers(name, numbers, 2, nullptr) != 2) continue;
    const FilePath folder = root_.Append(name);
    const FilePath lock_path = LockOf(folder);
    // When a lock file exists, the lock alone decides, whatever the pid.
    if (veltrin_base::PathExists(lock_path)) {
      ProcessLock lock(lock_path);
      if (!lock.TryLock(false)) continue;  // its process lives, whatever its pid text
      _ReturnFolder(folder);
      // The lock file is deleted only if returning the files emptied the folder away.
      ReleaseFolderLock(&lock, folder);
      continue;
    }
    // A folder without a lock is kept only when its pid is live and is not this process's. This
    // process always locks its own folder, so a lockless folder of its own pid is a leftover. With
    // live_pids {1234, 5678} and pid text "1234", "5678_0" is kept while "1234_0" and "999_0" are
    // returned.
    const bool live = std::find(live_pids.begin(), live_pids.end(), numbers[0]) != live_pids.end();
    if (live && std::to_wstring(numbers[0]) != pid_text_) continue;
    _ReturnFolder(folder);
  }
}

void BatchClaims::_ReturnFolder(const FilePath& folder) {
  // All paths are gathered first, because the walk below moves and deletes files.
  std::vector<FilePath> files;
  FileEnumerator enumerator(folder, true, FileEnumerator::kFiles);
  for (FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
    files.push_back(std::move(path));
  }
  for (const FilePath& path : files) {
    // Markers are handled in the second pass, after the files they mark.
    if (HasSentSuffix(path.value())) continue;
    const FilePath marker = MarkerOf(path);
    // No marker means the file was never answered 204, so it goes back to ready.
    if (!veltrin_base::PathExists(marker)) {
      if (_ReturnFrom(folder, path)) {
        VLT_LOG(kLogInfo) << "[Veltrin] Returned file " << path << " of an ended process to ready";
      }
      continue;
    }
    // A file whose delete fails keeps its marker, so a later pass tries again and never sends it.
    if (veltrin_base::DeleteFile(path)) {
      VLT_LOG(kLogInfo) << "[Veltrin] Deleted sent file " << path;
    } else {
      VLT_LOG(kLogWarning) << "[Veltrin] Failed to delete sent file " << path;
    }
  }
  // Markers whose file is gone, then the folders, deepest first; what still holds a file
  // stays for the next process.
  for (const FilePath& path : files) {
    // The suffix is cut off to find the marked file. A marker is deleted only when its file is
    // gone, whether it was deleted just now or earlier.
    if (HasSentSuffix(path.value()) &&
        !veltrin_base::PathExists(FilePath(path.value().substr(
            0, path.value().size() - std::wcslen(kSentSuffix))))) {
      veltrin_base::DeleteFile(path);
    }
  }
  RemoveEmptyFolders(folder);
}

}  // namespace veltrin
