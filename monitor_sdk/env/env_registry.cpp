/*
 * Holds the process-wide registries of environments, global environments and instances. Each
 * registry sits behind a guarded reference that yields nothing once its holder is destroyed. The
 * environment map supports keyed registration, lookup and prefix removal. Keys join the aid and
 * instance name with "&&", so all instances of one aid share a prefix. Every function opens a
 * GuardedAccess and checks it before touching a map.
 */
#include "monitor_sdk/env/env_registry.h"

#include <vector>

#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/veltrin_env_builder.h"

namespace veltrin {

using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

namespace {

// Created on first use, thread-safely; destroyed with the other statics at exit.
template <typename T>
GuardedRef<T> HolderRef() {
  // A function-local static for each T, giving one holder per registry type for the whole process.
  static RegistryHolder<T> holder;
  return holder.Ref();
}

}  // namespace

GuardedRef<EnvRegistry> GetEnvRegistry() { return HolderRef<EnvRegistry>(); }

GuardedRef<GlobalEnvRegistry> GetGlobalEnvRegistry() { return HolderRef<GlobalEnvRegistry>(); }

GuardedRef<InstanceRegistry> GetInstanceRegistry() { return HolderRef<InstanceRegistry>(); }

// For example, aid 7777 gives "7777&&". The "&&" keeps this prefix from matching the keys of aid
// 77770.
std::string InstanceKeyPrefix(int64_t aid) { return std::to_string(aid) + "&&"; }

std::string MakeInstanceKey(int64_t aid, const std::wstring& instance_name) {
  return InstanceKeyPrefix(aid) + veltrin_base::Utf16ToUtf8(instance_name);
}

bool KeyHasPrefix(const std::string& key, const std::string& prefix) {
  // Compares only the first prefix.size() characters. A key shorter than the prefix compares
  // unequal and fails.
  return key.compare(0, prefix.size(), prefix) == 0;
}

void RegisterEnv(const std::string& key, const VeltrinEnvBuilder& builder) {
  // The environment is built before the map is opened, so building never holds the registry's
  // guard.
  std::shared_ptr<VeltrinEnv> env = builder.Build();
  GuardedAccess<EnvRegistry> registry(GetEnvRegistry());
  // A destroyed registry and a failed build are logged with the same message.
  if (!registry || !env) {
    VeltrinLog(kVltError, "vlt_env", "Failed to init veltrin instance %s, env map is null.",
               key.c_str());
    return;
  }
  // The first registration wins. A second one under the same key is logged and its environment
  // dropped.
  if (registry->count(key)) {
    VeltrinLog(kVltError, "vlt_env",
               "Failed to init veltrin instance %s, instance already inited.", key.c_str());
    return;
  }
  (*registry.get())[key] = std::move(env);
  VeltrinLog(kVltInfo, "vlt_env", "Init %s veltrin instance.", key.c_str());
}

std::shared_ptr<VeltrinEnv> GetEnv(const std::string& key) {
  GuardedAccess<EnvRegistry> registry(GetEnvRegistry());
  if (!registry) return nullptr;
  auto found = registry->find(key);
  return found == registry->end() ? nullptr : found->second;
}

std::shared_ptr<VeltrinGlobalEnv> GetGlobalEnv(const VeltrinEnv& env) {
  GuardedAccess<GlobalEnvRegistry> registry(GetGlobalEnvRegistry());
  if (!registry) return nullptr;
  // Global environments are keyed by aid alone, so every instance of an aid shares one.
  auto found = registry->find(env.aid());
  if (found == registry->end()) {
    VeltrinLog(kVltError, "Velrin", "ERROR: NO CORRESPONDING GLOBAL ENV!!!");
    return nullptr;
  }
  return found->second;
}

void UnregisterEnvs(const std::string& prefix) {
  GuardedAccess<EnvRegistry> registry(GetEnvRegistry());
  if (!registry) return;
  for (auto it = registry->begin(); it != registry->end();) {
    if (KeyHasPrefix(it->first, prefix)) {
      // erase returns the next iterator, which keeps the walk valid while entries are removed.
      it = registry->erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace veltrin
