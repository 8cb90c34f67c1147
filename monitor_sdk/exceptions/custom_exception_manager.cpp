/*
 * Stores custom exceptions on disk in a per-aid folder and hands them back one at a time for
 * upload. SaveException writes the details text to a "details_" file, then a one-record cache file
 * whose JSON record holds the header values and the details path; a failed cache write deletes the
 * details file again. LoadNext scans the folder for cache names, orders them, and returns the
 * first one that can be read and that names a details file of this store. On the way it deletes
 * cache files past kMaxAgeMs. Remove deletes both files, while the kept_, rejected_ and
 * undeletable_ sets keep paths out of later LoadNext calls for this object's life.
 */
#include "monitor_sdk/exceptions/custom_exception_manager.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <tuple>
#include <vector>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/number_text.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/env/veltrin_env.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/state/sdk_clock.h"
#include "monitor_sdk/state/system_info.h"
#include "monitor_sdk/util/json_value.h"

namespace veltrin {

using veltrin_base::FilePath;
using veltrin_base::kLogError;
using veltrin_base::kLogInfo;
using veltrin_base::kLogWarning;
using veltrin_base::kVltError;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_eupload";
constexpr wchar_t kCachePrefix[] = L"cache_";
constexpr wchar_t kDetailsPrefix[] = L"details_";
// Room beside the record for the record file's own header and length field.
constexpr uint64_t kCacheFileSlack = 100;

// For example, prefix L"cache_", count 3, middle 0 and time 1000300 give "cache_3_0_1000300", the
// form ParseStoreFileName reads back.
std::wstring StoreFileName(const wchar_t* prefix, int count, int middle, int64_t time_ms) {
  return prefix + std::to_wstring(count) + L"_" + std::to_wstring(middle) + L"_" +
         std::to_wstring(time_ms);
}

// Ordinal comparison ignoring case; the length check first makes unequal lengths fail without the
// call.
bool SameText(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// One cache file found by LoadNext; current marks a file this manager's process is taken to have
// written, which sorts ahead of the others.
struct CacheFile {
  FilePath path;
  bool current;
  int64_t time_ms;
};

}  // namespace

// The prefix must match, and the rest must be exactly three underscore-separated numbers that use
// it up. So "cache_0_0" (two numbers), "cache_0_0_5x" and "cache_0_0_5.tmp" (trailing text) fail,
// as does "cache__0_5". Count and middle are narrowed to int.
bool ParseStoreFileName(const std::wstring& name, const wchar_t* prefix, int* count, int* middle,
                        int64_t* time_ms) {
  const size_t prefix_length = std::wcslen(prefix);
  if (name.compare(0, prefix_length, prefix) != 0) return false;
  int64_t numbers[3] = {};
  size_t end = 0;
  const std::wstring rest = name.substr(prefix_length);
  // The end check rejects names that have text after the third number.
  if (veltrin_base::ReadUnderscoreNumbers(rest, numbers, 3, &end) != 3 || end != rest.size()) {
    return false;
  }
  *count = static_cast<int>(numbers[0]);
  *middle = static_cast<int>(numbers[1]);
  *time_ms = numbers[2];
  return true;
}

CustomExceptionManager::CustomExceptionManager(std::shared_ptr<VeltrinEnv> env, Clock clock)
    : env_(std::move(env)), clock_(clock ? std::move(clock) : Clock(&UnixMilliseconds)) {
  // The creation time is taken once; LoadNext counts a cache file as current only when its time is
  // later than this.
  created_ms_ = clock_();
  FilePath base;
  // Without the global environment, base stays default-constructed, and the folder is still built
  // from it.
  if (std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_)) {
    base = FilePath(global->work_dir());
  } else {
    VeltrinLog(kVltError, "vlt_crash",
               "Global env has been released so failed to create CustomExceptionManager");
  }
  cache_dir_ = base.Append(L"files")
                   .Append(L"custom_exception")
                   .Append(std::to_wstring(env_->aid()));
  // A failure is only logged; later saves then fail when they create their files.
  if (!veltrin_base::CreateDirectory(cache_dir_)) {
    VLT_LOG(kLogError) << "[Veltrin] Failed to create cache dir path in " << cache_dir_;
  }
}

void CustomExceptionManager::SaveException(const std::string& details, int64_t timestamp) {
  const FilePath details_path =
      cache_dir_.Append(StoreFileName(kDetailsPrefix, count_, middle_, clock_()));
  {
    // Opened with kFileCreate, which the tests expect to fail on an existing name, so an older
    // file is never overwritten. The block scope closes the file before the cache file is written.
    veltrin_base::File file(details_path,
                            veltrin_base::File::kFileCreate | veltrin_base::File::kFileRead |
                                veltrin_base::File::kFileWrite |
                                veltrin_base::File::kFileExclusiveRead |
                                veltrin_base::File::kFileExclusiveWrite |
                                veltrin_base::File::kFileShareDelete);
    if (!file.IsValid()) {
      VeltrinLog(kVltError, kTag, "Failed to create custom exception");
      return;
    }
    const int length = static_cast<int>(details.size());
    // The length is set first, then the whole text is written at offset 0; a short write counts as
    // a failure.
    if (!file.SetLength(length) || file.Write(0, details.data(), length) != length) {
      VeltrinLog(kVltError, kTag, "Failed to write custom exception");
      return;
    }
  }
  const FilePath cache_path =
      cache_dir_.Append(StoreFileName(kCachePrefix, count_, middle_, clock_()));
  const std::string record = _BuildCacheRecord(details_path, timestamp);
  VLT_DLOG(kLogInfo) << "[Veltrin] New cache file path " << cache_path;
  // count_ grows only once both files exist, so a failed save leaves the next save the same count.
  if (_SaveCacheRecord(cache_path, record)) {
    ++count_;
    return;
  }
  VeltrinLog(kVltError, kTag, "Failed to create custom exception cache");
  // The details file is deleted here so that no details file is left without a cache file naming
  // it.
  veltrin_base::DeleteFile(details_path);
}

std::string CustomExceptionManager::_BuildCacheRecord(const FilePath& details_path,
                                                      int64_t timestamp) {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    VeltrinLog(kVltError, kTag, "Global env has been released so failed to get cache string");
    return std::string();
  }
  const GlobalEnvConfig config = global->config();
  JSONValue record(JSONValue::kDictionary);
  record.SetStringMember("app_version", config.app_version);
  record.SetStringMember("app_minor_version", config.app_minor_version);
  record.SetStringMember("build_id", config.build_id);
  record.SetStringMember("session_id", config.session_id);
  record.SetStringMember("channel", config.channel);
  record.SetStringMember("process_name", veltrin_base::Utf16ToUtf8(env_->process_type()));
  // The timestamp is stored as text; LoadNext reads it back as text, and the form body sends it
  // unchanged.
  record.SetStringMember("timestamp", std::to_string(timestamp));
  record.SetStringMember("arch", GetArchitecture());
  // This is the path that LoadNext later checks with _IsOwnDetailsFile before reading or deleting
  // it.
  record.SetStringMember("file_path", details_path.AsUTF8());
  std::string text;
  JSONWriter::Write(record, &text);
  return text;
}

bool CustomExceptionManager::_SaveCacheRecord(const FilePath& cache_path,
                                              const std::string& record) {
  RecordFile file(cache_path);
  // The capacity is the record size plus slack for the record file's header and length field.
  if (!file.Create(record.size() + kCacheFileSlack, std::string())) {
    VLT_LOG(kLogError) << "[Veltrin] Failed to create crash's cache file " << cache_path;
    return false;
  }
  // On a failed append, the file is closed before it is deleted, so no partial cache file stays.
  if (file.Append(record.data(), record.size()) != RecordFile::kAppended) {
    VLT_LOG(kLogError) << "[Veltrin] Failed to save crash info";
    file.Close();
    veltrin_base::DeleteFile(cache_path);
    return false;
  }
  file.Close();
  return true;
}

// The comparison is textual, so dot segments are not resolved. For example,
// "<store>\..\8888\details_0_0_1" has the directory "<store>\..\8888", which does not equal
// cache_dir_. A relative or empty path fails the same way.
bool CustomExceptionManager::_IsOwnDetailsFile(const FilePath& path) const {
  int count = 0;
  int middle = 0;
  int64_t time_ms = 0;
  return SameText(path.DirName().value(), cache_dir_.value()) &&
         ParseStoreFileName(path.BaseName().value(), kDetailsPrefix, &count, &middle, &time_ms);
}

CachedCustomException CustomExceptionManager::LoadNext() {
  std::vector<CacheFile> files;
  // Only files directly in the store folder are listed; subfolders are not searched.
  veltrin_base::FileEnumerator enumerator(cache_dir_, false, veltrin_base::FileEnumerator::kFiles);
  for (FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
    int count = 0;
    int middle = 0;
    int64_t time_ms = 0;
    if (!ParseStoreFileName(path.BaseName().value(), kCachePrefix, &count, &middle, &time_ms)) {
      continue;
    }
    // A file is current only when its middle number matches this manager's and its time is after
    // the manager was created.
    files.push_back(CacheFile{path, middle == middle_ && time_ms > created_ms_, time_ms});
  }
  // The sort key is (not current, time), so current files come first and each group runs oldest
  // first. For example, with creation at 1000000 the order is 1000200, 1000300 (current), then
  // 800000, 900000, and 0_1_1000050 (other middle). stable_sort keeps the listing order for equal
  // keys.
  std::stable_sort(files.begin(), files.end(), [](const CacheFile& a, const CacheFile& b) {
    return std::make_tuple(!a.current, a.time_ms) < std::make_tuple(!b.current, b.time_ms);
  });

  // The time is taken once per call, so every candidate is aged against the same now.
  const int64_t now_ms = clock_();
  for (const CacheFile& candidate : files) {
    if (undeletable_.count(candidate.path) || rejected_.count(candidate.path) ||
        kept_.count(candidate.path)) {
      continue;
    }
    // Age is strictly greater than the cap: a file exactly kMaxAgeMs old is still kept.
    const bool expired = now_ms - candidate.time_ms > kMaxAgeMs;
    std::string text;
    {
      RecordFile file(candidate.path);
      // A file that cannot be opened joins no set, so each call tries it again; it is not deleted
      // even when expired.
      if (!file.Open()) {
        VLT_LOG(kLogWarning) << "[Veltrin] Failed to init record file in " << candidate.path;
        continue;
      }
      // An empty record file is not rejected: it is retried on later calls until it expires and is
      // deleted.
      if (!file.HasNext()) {
        VLT_LOG(kLogWarning) << "[Veltrin] Unexpected empty record file " << candidate.path;
        file.Close();
        if (expired) _RemoveExpired(candidate.path);
        continue;
      }
      text = file.ReadRecord();
      file.Close();
    }
    std::optional<JSONValue> record = ParseJson(text);
    if (!record || !record->is_dictionary()) {
      // Left where it is, but no longer in the way of the exceptions stored after it.
      VLT_LOG(kLogWarning) << "[Veltrin] Unreadable custom exception record " << candidate.path;
      rejected_.insert(candidate.path);
      if (expired) _RemoveExpired(candidate.path);
      continue;
    }
    // A missing or non-text member reads as an empty string.
    auto text_of = [&record](const char* key) {
      return record->GetStringMember(key).value_or(std::string());
    };
    CachedCustomException cached;
    cached.cache_path = candidate.path;
    cached.details_path = FilePath(veltrin_base::Utf8ToUtf16(text_of("file_path")));
    // The ownership check comes before anything reads or deletes the named path.
    if (!_IsOwnDetailsFile(cached.details_path)) {
      VeltrinLog(veltrin_base::kVltWarning, kTag,
                 "Skip custom exception cache %s: its details file %s is not in the store",
                 candidate.path.AsUTF8().c_str(), cached.details_path.AsUTF8().c_str());
      rejected_.insert(candidate.path);
      if (expired) _RemoveExpired(candidate.path);
      continue;
    }
    // Expired files are checked only after ownership, so Remove never deletes a details path
    // outside the store.
    if (expired) {
      VeltrinLog(veltrin_base::kVltWarning, kTag, "Drop custom exception %s: kept too long",
                 candidate.path.AsUTF8().c_str());
      Remove(cached);
      continue;
    }
    // The record written by SaveException has neither guid nor delete_file, so these read as ""
    // and false.
    cached.guid = text_of("guid");
    cached.delete_file = record->GetBoolMember("delete_file").value_or(false);
    cached.app_version = text_of("app_version");
    cached.app_minor_version = text_of("app_minor_version");
    cached.build_id = text_of("build_id");
    cached.session_id = text_of("session_id");
    cached.channel = text_of("channel");
    cached.process_name = text_of("process_name");
    cached.arch = text_of("arch");
    cached.timestamp = text_of("timestamp");
    cached.loaded = true;
    return cached;
  }
  // A default CachedCustomException has loaded false, which tells the caller that nothing is left.
  return CachedCustomException();
}

void CustomExceptionManager::KeepForNextRun(const CachedCustomException& exception) {
  // The set lives only in memory, so a new manager offers the exception again.
  kept_.insert(exception.cache_path);
}

void CustomExceptionManager::_RemoveExpired(const FilePath& cache_path) {
  // Only the cache file: the details file it names is not known to be the store's own.
  if (veltrin_base::DeleteFile(cache_path)) {
    VLT_LOG(kLogInfo) << "[Veltrin] Delete expired cache file " << cache_path;
    rejected_.erase(cache_path);
  } else {
    VLT_PLOG(kLogWarning) << "[Veltrin] Failed to delete cache info file: " << cache_path;
  }
}

void CustomExceptionManager::Remove(const CachedCustomException& exception) {
  if (veltrin_base::DeleteFile(exception.cache_path)) {
    VLT_LOG(kLogInfo) << "[Veltrin] Delete cache file " << exception.cache_path;
  } else {
    VLT_PLOG(kLogWarning) << "[Veltrin] Failed to delete cache info file: "
                          << exception.cache_path;
    // A cache file that could not be deleted is never offered again by this object, so it cannot
    // be uploaded twice.
    undeletable_.insert(exception.cache_path);
  }
  // The uploaded details are of no further use; a store that kept them would only grow.
  if (!exception.details_path.empty() && veltrin_base::PathExists(exception.details_path)) {
    if (veltrin_base::DeleteFile(exception.details_path)) {
      VLT_LOG(kLogInfo) << "[Veltrin] Delete file " << exception.details_path;
    } else {
      VLT_PLOG(kLogWarning) << "[Veltrin] Fail to delete file " << exception.details_path;
    }
  }
}

}  // namespace veltrin
