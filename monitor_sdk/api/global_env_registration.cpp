// Registration of a global environment: the builder's side of InitGlobalEnv and
// ResetGlobalEnv.
#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/settings/settings_manager.h"
#include "monitor_sdk/state/sdk_self_monitor.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

// Build runs before the registry lock is taken. The settings worker and the self-monitor start
// only after the environment is in the registry and the lock scope has ended.
bool VeltrinGlobalEnvBuilder::InitGlobalEnv() const {
  std::shared_ptr<VeltrinGlobalEnv> global = Build();
  {
    GuardedAccess<GlobalEnvRegistry> registry(GetGlobalEnvRegistry());
    // A null registry, or a Build that returned nullptr, fails without registering anything.
    if (!registry || !global) {
      VeltrinLog(kVltError, "vlt_env", "Failed to init Veltrin global env, %s is nullptr",
                 !registry ? "global_env_map" : "global_builder_ptr");
      return false;
    }
    // An aid that is already present is refused, not overwritten; the first environment stays
    // registered, and ResetGlobalEnv is the way to change it.
    if (registry->count(global->aid())) {
      VeltrinLog(kVltError, "vlt_env",
                 "Veltrin aid %d global env has been initialized. Please use ResetGlobalEnv API "
                 "to reset global env.",
                 static_cast<int>(global->aid()));
      return false;
    }
    (*registry.get())[global->aid()] = global;
    VeltrinLog(kVltInfo, "vlt_env", "Init aid %d veltrin global env",
               static_cast<int>(global->aid()));
  }
  SettingsManager::Get().InitWorker(global);
  SdkSelfMonitor::Get().Init(veltrin_base::FilePath(global->work_dir()), global->GetRecordUrl(),
                             global->device_id());
  return true;
}

void VeltrinGlobalEnvBuilder::ResetGlobalEnv() const {
  // The fresh environment is built only to supply the aid and the config; the registered object is
  // updated in place, so holders of its shared_ptr see the new values.
  std::shared_ptr<VeltrinGlobalEnv> fresh = Build();
  if (!fresh) {
    VeltrinLog(kVltError, "vlt_env", "ResetGlobalEnv failed, new_global_builder_ptr is nullptr");
    return;
  }
  const int64_t aid = fresh->aid();
  {
    GuardedAccess<GlobalEnvRegistry> registry(GetGlobalEnvRegistry());
    if (!registry) {
      VeltrinLog(kVltError, "vlt_env", "Failed to reset global env, global_env_map is nullptr");
      return;
    }
    auto found = registry->find(aid);
    // A missing aid or a null entry logs an error and changes nothing.
    if (found == registry->end()) {
      VeltrinLog(kVltError, "vlt_env",
                 "Failed to reset global env, aid %d global env hasn't been initilized yet.",
                 static_cast<int>(aid));
      return;
    }
    if (!found->second) {
      VeltrinLog(kVltError, "vlt_env", "Failed to reset global env, aid %d global env is nullptr",
                 static_cast<int>(aid));
      return;
    }
    const GlobalEnvConfig config = fresh->config();
    VeltrinLog(kVltDebug, "veltrin", "Reset host: %s", config.host.c_str());
    // One assignment under the environment's lock: readers see the old or the new values.
    found->second->Assign(config);
  }
  VeltrinLog(kVltInfo, "vlt_env", "Reset aid %d global env", static_cast<int>(aid));
  // A pull for this aid is scheduled only after a successful reset; every failure returns before
  // this line.
  SettingsManager::Get().SchedulePull(aid, true);
}

}  // namespace veltrin
