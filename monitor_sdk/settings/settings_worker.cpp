/*
 * Keeps one app's remote settings: loads them from a per-device cache file at construction, pulls
 * fresh ones over HTTP, and hands them to registered instances. The settings and a compiled API
 * blocklist sit behind a reader-writer lock, while instances are held as weak pointers under a
 * separate mutex. A pull parses the answer, stores it through UpdateSettings, applies the current
 * settings to each live instance, adjusts the pull interval, and rewrites the cache only when the
 * server gave a valid answer. Cancel stops pulls, and RemoveOutdatedCache prunes empty "vlt_" leaf
 * directories and stale cache files.
 */
#include "monitor_sdk/settings/settings_worker.h"

#include <algorithm>
#include <new>
#include <vector>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/styled_json.h"
#include "monitor_sdk/base/url_encode.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/network/http_transport.h"
#include "monitor_sdk/settings/settings_cache_file.h"
#include "monitor_sdk/settings/settings_service.h"
#include "monitor_sdk/state/sdk_clock.h"
#include "monitor_sdk/state/system_info.h"
#include "monitor_sdk/util/json_reads.h"
#include "monitor_sdk/util/sdk_utils.h"

namespace veltrin {

using veltrin_base::FilePath;
using veltrin_base::kLogInfo;
using veltrin_base::kLogWarning;
using veltrin_base::kVltDebug;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_settings";
// RemoveOutdatedCache deletes cache files whose last write is older than this.
constexpr int64_t kCacheLifetimeSeconds = 2592000;  // 30 days
// The aid directory is depth 0, so leaves are found at depths 0 to 2; aid/vlt_1.0/vlt_beta sits at
// depth 2.
constexpr int kMaxCacheDepth = 3;
// A pull interval of 0 would pull without pause; one past a day is never meant.
constexpr int64_t kMaxIntervalSeconds = 86400;

// Names shorter than four characters compare unequal, so they never match.
bool StartsWithVlt(const std::wstring& name) { return name.compare(0, 4, L"vlt_") == 0; }

// Directories below dir whose names begin with "vlt_" and that have no such
// subdirectory themselves, down to three levels.
void CollectLeafDirs(const FilePath& dir, int depth, std::vector<FilePath>* leaves) {
  // A call at depth 3 returns without adding anything, so a depth-2 directory with a "vlt_"
  // subdirectory is neither a leaf nor searched further.
  if (depth + 1 > kMaxCacheDepth) return;
  bool has_child = false;
  for (const std::wstring& name :
       veltrin_base::ListDirectoryNames(dir, veltrin_base::kListDirectories)) {
    if (!StartsWithVlt(name)) continue;
    has_child = true;
    CollectLeafDirs(dir.Append(name), depth + 1, leaves);
  }
  // Only a directory with no "vlt_" subdirectory counts as a leaf; this includes the aid directory
  // itself when it has none.
  if (!has_child) leaves->push_back(dir);
}

}  // namespace

// Succeeds only when "status" is the string "ok" and "ret" is an object; a missing status reads as
// "" and fails.
bool SettingsOfAnswer(const Json::Value& root, Json::Value* settings) {
  if (ReadString(root, "status").value_or("") != "ok") return false;
  // An "ok" answer without a settings object would wipe the settings that work.
  const Json::Value* ret = FindObject(root, "ret");
  if (!ret) return false;
  *settings = *ret;
  return true;
}

// Builds work_dir/settings/<aid>/vlt_<app_version>/vlt_<channel>. If that directory is missing, it
// records this, so RemoveOutdatedCache does nothing. If the directory cannot be created,
// cache_file_ stays empty, and both reading and writing the cache are skipped.
SettingsWorker::SettingsWorker(int64_t aid, const SettingsWorkerConfig& config)
    : config_(config), os_version_(GetOsVersionText()), sdk_version_(GetSdkVersionText()) {
  aid_dir_ = config_.work_dir.Append(L"settings").Append(std::to_wstring(aid));
  cache_dir_ = aid_dir_.Append(veltrin_base::Utf8ToUtf16("vlt_" + config_.app_version))
                   .Append(veltrin_base::Utf8ToUtf16("vlt_" + config_.channel));
  VLT_DLOG(kLogInfo) << "[Veltrin] Current cache dir is: " << cache_dir_;
  bool usable = true;
  if (!veltrin_base::DirectoryExists(cache_dir_)) {
    cache_dir_existed_ = false;
    if (!veltrin_base::CreateDirectory(cache_dir_)) {
      VLT_LOG(kLogWarning) << "[Veltrin] Fail to create settings cache dir: " << cache_dir_;
      usable = false;
    }
  }
  if (usable) {
    cache_file_ = cache_dir_.Append(veltrin_base::Utf8ToUtf16(config_.device_id + ".vltconfig"));
  }
  // Runs even when cache_file_ is empty; it then only logs and returns.
  _ReadCache();
}

SettingsWorker::~SettingsWorker() {
  VLT_LOG(kLogInfo) << "~SettingsWorker";
  // A pull still running elsewhere ends before the worker's fields go.
  std::lock_guard<std::mutex> hold(pull_mutex_);
}

void SettingsWorker::_ReadCache() {
  if (cache_file_.empty() || !veltrin_base::PathExists(cache_file_)) {
    VLT_LOG(kLogWarning) << "[Veltrin] Target cache doesn't exist";
    return;
  }
  VLT_DLOG(kLogInfo) << "[Veltrin] Begin to read latest cached settings";
  SettingsCacheFile file(cache_file_);
  std::string text;
  if (!file.Open(false) || !file.Read(&text) || text.empty()) {
    VLT_LOG(kLogWarning) << "Failed to read cache settings.";
    return;
  }
  Json::Value parsed;
  // An unparseable cache leaves the settings empty without a warning.
  if (!ParseJsonText(text, &parsed)) return;
  VLT_LOG(kLogInfo) << "[Veltrin] Read cached settings: " << text;
  // A cache whose "settings" is not an object is as good as none.
  if (const Json::Value* settings = FindObject(parsed, "settings")) {
    // The catch lets construction finish with no settings rather than fail.
    try {
      UpdateSettings(*settings);
    } catch (const std::bad_alloc&) {
      VLT_LOG(kLogWarning) << "Out of memory taking cached settings.";
    }
  }
}

// Values are appended raw, and the whole joined string goes through UrlEncode once.
std::string SettingsWorker::_QueryText(int64_t aid) const {
  const std::string query = "aid=" + std::to_string(aid) + "&app_version=" + config_.app_version +
                            "&device_id=" + config_.device_id + "&channel=" + config_.channel +
                            "&os=windows&os_version=" + os_version_ +
                            "&veltrin_version=" + sdk_version_;
  return veltrin_base::UrlEncode(query);
}

void SettingsWorker::PullSettings(int64_t aid) {
  // A caller that finds a pull running returns at once. The check and the store below are separate
  // steps, so two callers can both pass; the mutex then makes the second wait and pull afterwards.
  if (pulling_.load()) {
    VeltrinLog(kVltDebug, kTag, "worker is pulling settings so skip.");
    return;
  }
  std::lock_guard<std::mutex> hold(pull_mutex_);
  VeltrinLog(kVltDebug, kTag, "settings worker is pulling settings sync");
  pulling_.store(true);

  const std::string url = config_.settings_url + "?" + _QueryText(aid);
  HttpGetResult response;
  // The flag's address is passed both here and to AbortInFlightRequest in Cancel, so both refer to
  // the same request.
  if (config_.http_get && !cancelled_.load()) response = config_.http_get(url, &cancelled_);
  if (cancelled_.load()) {
    // The worker is going: what a cut-off pull brought back is not handed out.
    VeltrinLog(kVltDebug, kTag, "settings pull cancelled.");
    pulling_.store(false);
    return;
  }
  try {
    _TakeAnswer(response);
  } catch (const std::bad_alloc&) {
    VeltrinLog(kVltWarning, kTag, "out of memory taking the settings; those in force stay.");
  }
  pulling_.store(false);
}

void SettingsWorker::_TakeAnswer(const HttpGetResult& response) {
  // A non-200 answer is handled the same as an empty body.
  const std::string body = response.status_code == 200 ? response.body : std::string();

  bool fresh = false;
  Json::Value root;
  Json::Value answer;
  if (body.empty() || !ParseJsonText(body, &root)) {
    VeltrinLog(kVltDebug, kTag, "received invalid setting from server. %s", body.c_str());
  } else if (SettingsOfAnswer(root, &answer)) {
    VeltrinLog(kVltDebug, kTag, "received valid setting from server.");
    UpdateSettings(answer);
    fresh = true;
  }

  // The settings are read back after any update, so a failed pull hands out again those already in
  // force, from the cache or an earlier pull.
  Json::Value current;
  std::shared_ptr<const ApiBlocklist> api_blocklist;
  _Current(&current, &api_blocklist);
  if (current.isNull()) {
    VeltrinLog(kVltDebug, kTag,
               "didn't receive any valid setting so default config will be used.");
  } else {
    VeltrinLog(kVltDebug, kTag, "updates all veltrin instances config");
    _HandToInstances(current, api_blocklist);
    const Json::Value* conf = FindObject(current, "settings_conf");
    const std::optional<int64_t> seconds =
        conf ? ReadInt64(*conf, "settings_interval") : std::nullopt;
    // For example, 600 gives 600000 ms and 200000 is capped to 86400000 ms; zero, a negative value
    // or a missing value keeps the old interval.
    if (seconds && *seconds > 0) {
      interval_ms_.store(std::min(*seconds, kMaxIntervalSeconds) * 1000);
    }
    // Only a valid server answer is written, so settings that came from the cache are not written
    // back over it.
    if (fresh) {
      _WriteCache(current);
    } else {
      VeltrinLog(kVltDebug, kTag,
                 "didn't receive valid setting from server, so latest config would be used.");
    }
  }
}

// Nothing here clears cancelled_, so every later PullSettings returns without making a request.
void SettingsWorker::Cancel() {
  cancelled_.store(true);
  periodic_.store(false);
  veltrin_base::AbortInFlightRequest(&cancelled_);
}

void SettingsWorker::_HandToInstances(const Json::Value& settings,
                                      const std::shared_ptr<const ApiBlocklist>& api_blocklist) {
  // With the instances' lock let go: a release takes it to remove its instance.
  std::vector<std::shared_ptr<SettingsTarget>> live;
  {
    std::lock_guard<std::mutex> hold(instances_mutex_);
    for (const auto& entry : instances_) {
      // Expired entries are skipped but stay in the map until RemoveInstance erases them.
      if (std::shared_ptr<SettingsTarget> instance = entry.second.lock()) {
        live.push_back(std::move(instance));
      }
    }
  }
  for (std::shared_ptr<SettingsTarget>& instance : live) {
    instance->ApplySettings(settings, api_blocklist);
    instance.reset();  // a released instance goes as soon as it can
  }
}

void SettingsWorker::_WriteCache(const Json::Value& settings) {
  if (cache_file_.empty()) return;
  VLT_DLOG(kLogInfo) << "[Veltrin] Begins to write latest settings to cache.";
  Json::Value wrapper(Json::objectValue);
  wrapper["settings"] = settings;
  SettingsCacheFile file(cache_file_);
  const std::string text =
      veltrin_base::StyledJson(wrapper, veltrin_base::StyledJsonForm::kStyledString);
  if (file.Open(!veltrin_base::PathExists(cache_file_)) && file.Write(text)) {
    VLT_LOG(kLogInfo) << "[Veltrin] Wrote latest settings to cache.";
  } else {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to write latest settings to cache.";
  }
}

void SettingsWorker::AddInstance(const std::string& key,
                                 const std::shared_ptr<SettingsTarget>& instance) {
  {
    std::lock_guard<std::mutex> hold(instances_mutex_);
    // A repeated key replaces the earlier instance.
    instances_[key] = instance;
  }
  Json::Value current;
  std::shared_ptr<const ApiBlocklist> api_blocklist;
  _Current(&current, &api_blocklist);
  // A new instance gets the settings in force at once, outside the instances' lock.
  if (!current.isNull() && instance) instance->ApplySettings(current, api_blocklist);
}

void SettingsWorker::RemoveInstance(const std::string& key) {
  std::lock_guard<std::mutex> hold(instances_mutex_);
  instances_.erase(key);
  // Once the last instance is gone, periodic_ is cleared just as Cancel does.
  if (instances_.empty()) periodic_.store(false);
}

void SettingsWorker::_Current(Json::Value* settings,
                              std::shared_ptr<const ApiBlocklist>* api_blocklist) const {
  SharedLockGuard hold(settings_lock_);
  *settings = settings_;
  *api_blocklist = api_blocklist_;
}

Json::Value SettingsWorker::GetSettings() const {
  SharedLockGuard hold(settings_lock_);
  return settings_;
}

// Recompiles the blocklist only when none exists or the patterns changed, and compiles before
// taking the exclusive lock so readers are not held up. With the same patterns, compiled stays
// null: the old blocklist is kept and only settings_ is replaced. Without a network section, the
// blocklist is dropped.
void SettingsWorker::UpdateSettings(const Json::Value& settings) {
  std::vector<std::string> patterns;
  const bool network = ReadApiBlocklistPatterns(settings, &patterns);
  bool changed = false;
  if (network) {
    SharedLockGuard hold(settings_lock_);
    changed = !api_blocklist_ || patterns != api_patterns_;
  }
  std::shared_ptr<const ApiBlocklist> compiled;
  if (changed) {
    compiled = CompileApiBlocklist(patterns);
    // The hook runs once for each compilation, before the new blocklist is stored.
    if (compiled_hook_) compiled_hook_();
  }
  ExclusiveLockGuard hold(settings_lock_);
  settings_ = settings;
  if (!network) {
    api_blocklist_.reset();
    api_patterns_.clear();
  } else if (compiled) {
    api_blocklist_ = std::move(compiled);
    api_patterns_ = std::move(patterns);
  }
}

void SettingsWorker::RemoveOutdatedCache() {
  // A cache directory made by this worker's constructor has no older caches to prune.
  if (!cache_dir_existed_ || aid_dir_.empty()) {
    VLT_LOG(kLogInfo) << "[Veltrin] Don't need to removed outdated cached settings";
    return;
  }
  VLT_DLOG(kLogInfo) << "[Veltrin] Begins to remove outdated cached settings";
  std::vector<FilePath> leaves;
  CollectLeafDirs(aid_dir_, 0, &leaves);
  const int64_t now = UnixSeconds();
  for (const FilePath& leaf : leaves) {
    std::vector<FilePath> files;
    veltrin_base::FileEnumerator listing(leaf, false, veltrin_base::FileEnumerator::kFiles);
    for (FilePath file = listing.Next(); !file.empty(); file = listing.Next()) {
      files.push_back(file);
    }
    if (files.empty()) {
      // The current cache directory is kept even when empty, because the next write goes there.
      if (leaf == cache_dir_) continue;
      VLT_LOG(kLogInfo) << "[Veltrin] No files under " << leaf << "so remove this dir";
      if (!veltrin_base::RemoveDirectory(leaf)) {
        VLT_LOG(kLogInfo) << "[Veltrin] Failed to remove dir: " << leaf;
      }
      continue;
    }
    for (const FilePath& file : files) {
      // Only ".vltconfig" files are aged out; other files are left alone.
      if (file.FinalExtension() != L".vltconfig") {
        VLT_LOG(kLogInfo) << "[Veltrin] " << file << " is not vlt cache";
        continue;
      }
      int64_t seconds = 0;
      int64_t nanoseconds = 0;
      // A file last written 2592001 seconds ago is deleted, and this includes the current cache
      // file. A file whose time cannot be read, or is zero, is kept.
      if (veltrin_base::LastWriteTimeOf(file, &seconds, &nanoseconds) && seconds > 0 &&
          now - seconds > kCacheLifetimeSeconds) {
        VLT_LOG(kLogInfo) << "[Veltrin] Delete expired " << file;
        veltrin_base::DeleteFile(file);
      }
    }
  }
  VLT_LOG(kLogInfo) << "[Veltrin] Checked and removed outdated cached settings";
}

}  // namespace veltrin
