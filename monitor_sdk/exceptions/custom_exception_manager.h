#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "monitor_sdk/base/file_path.h"

namespace veltrin {

class VeltrinEnv;

// A stored exception as the uploader takes it from the store.
struct CachedCustomException {
  std::string guid;
  bool delete_file = false;
  veltrin_base::FilePath cache_path;
  veltrin_base::FilePath details_path;
  std::string app_version;
  std::string app_minor_version;
  std::string build_id;
  std::string session_id;
  std::string channel;
  std::string process_name;
  std::string arch;
  std::string timestamp;
  bool loaded = false;
};

// Custom exceptions kept on disk until they are uploaded, so that they survive the
// process: per exception a details file (the JSON text to upload) and a cache file (a
// record file whose one record holds the upload's header values and the details path),
// both in <work dir>\files\custom_exception\<aid>. Used from one runner thread only.
class CustomExceptionManager {
 public:
  using Clock = std::function<int64_t()>;  // ms since 1970

  explicit CustomExceptionManager(std::shared_ptr<VeltrinEnv> env, Clock clock = Clock());
  CustomExceptionManager(const CustomExceptionManager&) = delete;
  CustomExceptionManager& operator=(const CustomExceptionManager&) = delete;

  void SaveException(const std::string& details, int64_t timestamp);
  // This process's exceptions first, oldest first; then those of earlier processes.
  // Stored exceptions past the age cap are removed on the way, as the record cache drops
  // records that could not go out for days.
  CachedCustomException LoadNext();
  void Remove(const CachedCustomException& exception);
  // An exception that could not go out now: it stays on disk for the next run and is not
  // offered again during this object's life.
  void KeepForNextRun(const CachedCustomException& exception);

  // How long a stored exception is kept when it cannot go out.
  static const int64_t kMaxAgeMs = 2LL * 24 * 3600 * 1000;

  const veltrin_base::FilePath& cache_dir() const { return cache_dir_; }
  bool pump_active() const { return pump_active_; }
  void set_pump_active(bool active) { pump_active_ = active; }

 private:
  std::string _BuildCacheRecord(const veltrin_base::FilePath& details_path, int64_t timestamp);
  bool _SaveCacheRecord(const veltrin_base::FilePath& cache_path, const std::string& record);
  // Only a details file of this store's own naming in this store's folder may be read,
  // uploaded and deleted: the cache file on disk says which file that is.
  bool _IsOwnDetailsFile(const veltrin_base::FilePath& path) const;
  void _RemoveExpired(const veltrin_base::FilePath& cache_path);

  std::shared_ptr<VeltrinEnv> env_;
  Clock clock_;
  veltrin_base::FilePath cache_dir_;
  int count_ = 0;
  int middle_ = 0;
  int64_t created_ms_ = 0;
  std::set<veltrin_base::FilePath> undeletable_;
  // Cache files that can never be uploaded (unreadable record, foreign details path):
  // offered no more during this object's life.
  std::set<veltrin_base::FilePath> rejected_;
  std::set<veltrin_base::FilePath> kept_;
  bool pump_active_ = false;
};

// Parses "cache_%d_%ld_%I64d" (or the details form) as a whole name.
bool ParseStoreFileName(const std::wstring& name, const wchar_t* prefix, int* count, int* middle,
                        int64_t* time_ms);

}  // namespace veltrin
