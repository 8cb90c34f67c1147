#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "monitor_sdk/env/registry_guard.h"
#include "monitor_sdk/env/veltrin_env.h"

namespace veltrin {

class VeltrinEnvBuilder;
class VeltrinGlobalEnv;
class Veltrin;

// Keyed by instance key, by aid and by instance key; text keys compare bytewise.
using EnvRegistry = std::map<std::string, std::shared_ptr<VeltrinEnv>>;
using GlobalEnvRegistry = std::map<int64_t, std::shared_ptr<VeltrinGlobalEnv>>;
using InstanceRegistry = std::map<std::string, std::shared_ptr<Veltrin>>;

GuardedRef<EnvRegistry> GetEnvRegistry();
GuardedRef<GlobalEnvRegistry> GetGlobalEnvRegistry();
GuardedRef<InstanceRegistry> GetInstanceRegistry();

// The aid in decimal, "&&", the name in UTF-8.
std::string MakeInstanceKey(int64_t aid, const std::wstring& instance_name);
// The part of every instance key of aid that comes before the name.
std::string InstanceKeyPrefix(int64_t aid);
// A prefix test, not a substring test: aid 7777 must not match 17777&&...
bool KeyHasPrefix(const std::string& key, const std::string& prefix);

void RegisterEnv(const std::string& key, const VeltrinEnvBuilder& builder);
std::shared_ptr<VeltrinEnv> GetEnv(const std::string& key);
std::shared_ptr<VeltrinGlobalEnv> GetGlobalEnv(const VeltrinEnv& env);
// Erases every environment whose key starts with prefix.
void UnregisterEnvs(const std::string& prefix);

}  // namespace veltrin
