/*
 * Runs one SettingsWorker per aid on a single shared SequencedTaskRunner. The first InitWorker
 * makes the runner, and it is stopped when the last worker is destroyed or the manager is torn
 * down. workers_ and runner_ are guarded by workers_mutex_. worker_init_index_, guarded by
 * index_mutex_, counts InitWorker calls per aid, and each pull task carries the count seen when it
 * was scheduled, so RunPull drops tasks from an earlier initialization. InitWorker posts one
 * immediate pull, RegisterInstance starts the delayed chain, and each delayed pull reschedules
 * itself while the worker stays periodic.
 */
#include "monitor_sdk/settings/settings_manager.h"

#include <utility>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/network/http_transport.h"

namespace veltrin {

using veltrin_base::kVltInfo;
using veltrin_base::kVltWarning;
using veltrin_base::SequencedTaskRunner;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_settings";

}  // namespace

// This is a function-local static: one instance for the process, destroyed at exit, when its
// destructor cancels and stops whatever still runs.
SettingsManager& SettingsManager::Get() {
  static SettingsManager manager;
  return manager;
}

// It returns a shared copy, so the worker stays alive for the caller even if DestroyWorker erases
// it in the meantime.
std::shared_ptr<SettingsWorker> SettingsManager::_FindWorker(int64_t aid) {
  std::lock_guard<std::mutex> hold(workers_mutex_);
  auto found = workers_.find(aid);
  return found == workers_.end() ? nullptr : found->second;
}

// The count is zero for an aid that was never initialized, and the first InitWorker makes it 1.
uint64_t SettingsManager::_InitIndex(int64_t aid) {
  std::lock_guard<std::mutex> hold(index_mutex_);
  auto found = worker_init_index_.find(aid);
  return found == worker_init_index_.end() ? 0 : found->second;
}

void SettingsManager::InitWorker(const std::shared_ptr<VeltrinGlobalEnv>& global) {
  if (!global) {
    VeltrinLog(kVltWarning, kTag, "Init settings_worker with null global ptr");
    return;
  }
  const GlobalEnvConfig values = global->config();
  SettingsWorkerConfig config;
  config.device_id = values.device_id;
  config.user_id = values.user_id;
  // For example, "2.4" and "1" give "2.4_1".
  config.app_version = values.app_version + "_" + values.app_minor_version;
  config.channel = values.channel;
  config.settings_url = global->GetSettingsUrl();
  config.work_dir = veltrin_base::FilePath(values.work_dir);
  InitWorker(global->aid(), std::move(config));
}

void SettingsManager::InitWorker(int64_t aid, SettingsWorkerConfig config) {
  // When no getter is supplied, pulls go through SendHttpRequest with the worker's cancel flag,
  // and only the status and body are kept.
  if (!config.http_get) {
    config.http_get = [](const std::string& url, const std::atomic<bool>* cancelled) {
      veltrin_base::HttpResponse response = veltrin_base::SendHttpRequest(url, true, cancelled);
      return HttpGetResult{response.status_code, std::move(response.body)};
    };
  }
  VeltrinLog(kVltInfo, kTag, "Init aid %lld setting worker", static_cast<long long>(aid));
  {
    std::lock_guard<std::mutex> hold(index_mutex_);
    // The count is raised before the duplicate check below, on every call for the aid.
    worker_init_index_[aid] += 1;
  }
  // Made before the workers' lock is taken: it reads the cached settings and compiles
  // their api_blocklist, which every registration of an instance would wait for.
  auto worker = std::make_shared<SettingsWorker>(aid, config);
  std::shared_ptr<SequencedTaskRunner> runner;
  {
    std::lock_guard<std::mutex> hold(workers_mutex_);
    // The runner is made again here after DestroyWorker dropped it along with the last worker.
    if (!runner_) runner_ = std::make_shared<SequencedTaskRunner>();
    if (workers_.count(aid)) {
      VeltrinLog(kVltInfo, kTag, "Impossible case: aid %lld setting Worker has been init.",
                 static_cast<long long>(aid));
      return;
    }
    workers_[aid] = worker;
    runner = runner_;
  }
  // This first pull is not periodic and does not reschedule itself; periodic pulls wait for
  // StartPeriodicPull.
  SchedulePull(aid, true);
  runner->PostTask([worker] { worker->RemoveOutdatedCache(); });
}

void SettingsManager::SchedulePull(int64_t aid, bool immediate) {
  const uint64_t index = _InitIndex(aid);
  // The task captures the current init count, so a task that outlives a re-initialization of the
  // aid is dropped by RunPull. An immediate task runs with periodic set to false.
  auto task = [this, aid, immediate, index] { RunPull(aid, !immediate, index); };
  std::lock_guard<std::mutex> hold(workers_mutex_);
  // After the last worker is destroyed there is no runner, so nothing is scheduled, and this ends
  // a periodic chain.
  if (!runner_) return;
  if (immediate) {
    VeltrinLog(kVltInfo, kTag, "aid %lld would pull settings immediately",
               static_cast<long long>(aid));
    runner_->PostTask(std::move(task));
    return;
  }
  auto found = workers_.find(aid);
  if (found == workers_.end()) return;
  // The interval is read at each scheduling, so each delay uses the worker's value at that moment.
  const int64_t delay = found->second->interval_ms();
  VeltrinLog(kVltInfo, kTag, "aid %lld would pull settings after %lld ms",
             static_cast<long long>(aid), static_cast<long long>(delay));
  runner_->PostDelayedTask(std::move(task), static_cast<uint64_t>(delay));
}

void SettingsManager::RunPull(int64_t aid, bool periodic, uint64_t init_index) {
  const uint64_t current = _InitIndex(aid);
  if (init_index != current) {
    VeltrinLog(kVltInfo, kTag,
               "Ignore aid %lld last %llu periodical pull setting task. Current "
               "worker_init_index: %llu",
               static_cast<long long>(aid), static_cast<unsigned long long>(init_index),
               static_cast<unsigned long long>(current));
    return;
  }
  std::shared_ptr<SettingsWorker> worker = _FindWorker(aid);
  if (!worker) {
    VeltrinLog(kVltInfo, kTag, "aid %lld woker is invalid, stops periodical pull task",
               static_cast<long long>(aid));
    return;
  }
  worker->PullSettings(aid);
  // Only delayed pulls reschedule, and the next one is posted after this pull returns.
  if (periodic && worker->periodic()) SchedulePull(aid, false);
}

void SettingsManager::StartPeriodicPull(int64_t aid) {
  std::shared_ptr<SettingsWorker> worker = _FindWorker(aid);
  if (!worker) {
    VeltrinLog(kVltInfo, kTag, "aid %lld woker is invalid, failed to start periodical task",
               static_cast<long long>(aid));
    return;
  }
  // An already periodic worker has a chain running, and starting a second chain would double its
  // pulls.
  if (worker->periodic()) return;
  VeltrinLog(kVltInfo, kTag, "%lld settings worker starts pulling settings periodically",
             static_cast<long long>(aid));
  worker->set_periodic(true);
  SchedulePull(aid, false);
}

void SettingsManager::RegisterInstance(int64_t aid, const std::string& key,
                                       const std::shared_ptr<SettingsTarget>& instance) {
  VeltrinLog(kVltInfo, kTag, "Register vlt instance %s ", key.c_str());
  std::shared_ptr<SettingsWorker> worker = _FindWorker(aid);
  if (!worker) {
    VeltrinLog(kVltInfo, kTag, "aid %lld woker is invalid, failed to register veltrin instance",
               static_cast<long long>(aid));
    return;
  }
  worker->AddInstance(key, instance);
  // Every registration calls this, but only the first starts the periodic chain.
  StartPeriodicPull(aid);
}

void SettingsManager::RemoveInstance(int64_t aid, const std::string& key) {
  VeltrinLog(kVltInfo, kTag, "Remove vlt instance %s", key.c_str());
  std::shared_ptr<SettingsWorker> worker = _FindWorker(aid);
  if (!worker) {
    VeltrinLog(kVltInfo, kTag, "aid %lld woker is invalid, failed to remove veltrin instance",
               static_cast<long long>(aid));
    return;
  }
  worker->RemoveInstance(key);
}

void SettingsManager::DestroyWorker(int64_t aid) {
  VeltrinLog(kVltInfo, kTag, "Destroy aid %lld setting worker", static_cast<long long>(aid));
  std::shared_ptr<SequencedTaskRunner> last_runner;
  std::shared_ptr<SettingsWorker> worker;
  {
    std::lock_guard<std::mutex> hold(workers_mutex_);
    auto found = workers_.find(aid);
    if (found != workers_.end()) {
      worker = std::move(found->second);
      workers_.erase(found);
    }
    // The runner is also taken when the aid was never present but no workers remain.
    if (workers_.empty()) last_runner = std::move(runner_);
  }
  // Its pull may be waiting on a host that does not answer: a release must not wait with it.
  if (worker) worker->Cancel();
  // Outside the lock: stopping the runner waits for a running pull, which may need it.
  _StopRunner(std::move(last_runner));
}

SettingsManager::~SettingsManager() {
  std::shared_ptr<SequencedTaskRunner> runner;
  {
    std::lock_guard<std::mutex> hold(workers_mutex_);
    // Every remaining worker's pull is cancelled before the runner is stopped, so the bounded join
    // below is not spent waiting on the network.
    for (const auto& entry : workers_) entry.second->Cancel();
    runner = std::move(runner_);
  }
  _StopRunner(std::move(runner));
}

void SettingsManager::_StopRunner(std::shared_ptr<SequencedTaskRunner> runner) {
  if (!runner) return;
  // The worker's cancel has ended its pull on the wire; a pull that still runs past this
  // wait ends by itself, holding only what it owns.
  if (!runner->StopAndJoinFor(kStopWaitMs)) {
    // This is reached when the join gave up after kStopWaitMs with a task still running.
    VeltrinLog(kVltWarning, kTag, "A settings pull still waits on the network; it ends by itself");
  }
}

std::shared_ptr<SettingsWorker> SettingsManager::GetWorkerForTesting(int64_t aid) {
  return _FindWorker(aid);
}

bool SettingsManager::PostForTesting(SequencedTaskRunner::Task task) {
  std::lock_guard<std::mutex> hold(workers_mutex_);
  // Posting returns false once the runner has been dropped, as after the last DestroyWorker.
  if (!runner_) return false;
  runner_->PostTask(std::move(task));
  return true;
}

}  // namespace veltrin
