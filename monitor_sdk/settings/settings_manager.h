#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "monitor_sdk/base/sequenced_task_runner.h"
#include "monitor_sdk/settings/settings_worker.h"

namespace veltrin {

class VeltrinGlobalEnv;

// The process's one owner of settings work: a worker per aid and one runner on which
// every pull and cache clean-up runs. The runner lives while at least one worker does.
class SettingsManager {
 public:
  static SettingsManager& Get();
  // A teardown waits at most this long for a pull that a cancel could not end.
  static const uint64_t kStopWaitMs = 3000;

  ~SettingsManager();

  // Makes the aid's worker from the environment's values and pulls at once.
  void InitWorker(const std::shared_ptr<VeltrinGlobalEnv>& global);
  // config.http_get empty: the SDK's transport.
  void InitWorker(int64_t aid, SettingsWorkerConfig config);
  void RegisterInstance(int64_t aid, const std::string& key,
                        const std::shared_ptr<SettingsTarget>& instance);
  void RemoveInstance(int64_t aid, const std::string& key);
  void DestroyWorker(int64_t aid);
  void SchedulePull(int64_t aid, bool immediate);
  void StartPeriodicPull(int64_t aid);
  void RunPull(int64_t aid, bool periodic, uint64_t init_index);

  std::shared_ptr<SettingsWorker> GetWorkerForTesting(int64_t aid);
  // Runs after every task posted before it; false when there is no runner.
  bool PostForTesting(veltrin_base::SequencedTaskRunner::Task task);

 private:
  SettingsManager() = default;

  std::shared_ptr<SettingsWorker> _FindWorker(int64_t aid);
  uint64_t _InitIndex(int64_t aid);
  static void _StopRunner(std::shared_ptr<veltrin_base::SequencedTaskRunner> runner);

  std::mutex workers_mutex_;
  std::map<int64_t, std::shared_ptr<SettingsWorker>> workers_;
  std::shared_ptr<veltrin_base::SequencedTaskRunner> runner_;
  std::mutex index_mutex_;
  std::map<int64_t, uint64_t> worker_init_index_;
};

}  // namespace veltrin
