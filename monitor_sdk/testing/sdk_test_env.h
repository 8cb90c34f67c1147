/*
 * Builds one instance environment for aid and the instance "Mivo", together with its global
 * environment, and registers the global one in the shared registry under aid so that lookups by
 * aid find it. The constructor builds the global environment first and then the instance one. The
 * destructor, or an earlier RemoveGlobal call, erases the registry entry again.
 */
#pragma once

// For tests of the SDK's services: one instance environment and its registered global
// environment, both removed again at the end.

#include <windows.h>

#include <memory>
#include <string>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/env/registry_guard.h"
#include "monitor_sdk/env/veltrin_env_builder.h"

namespace veltrin {

class TestSdkEnv {
 public:
  // host: "https://localhost:<port>"; work_dir: UTF-8.
  TestSdkEnv(int64_t aid, const std::string& host, const std::string& work_dir,
             const char* pid = nullptr, ExternalRecordUploader* uploader = nullptr)
      : aid_(aid) {
    VeltrinGlobalEnvBuilder global(aid);
    global.SetHost(host.c_str())
        ->SetWorkDir(work_dir.c_str())
        ->SetDeviceId("dev-1")
        ->SetUserId("")
        ->SetAppVersion("1.2.3")
        ->SetAppMinorVersion("7")
        ->SetBuildId("b1")
        ->SetChannel("stable")
        ->SetSessionId("s1")
        ->SetInterruptUploadOnExit(false);
    global_ = global.Build();
    {
      GuardedAccess<GlobalEnvRegistry> registry(GetGlobalEnvRegistry());
      (*registry.get())[aid] = global_;
    }
    VeltrinEnvBuilder builder(aid, "Mivo");
    const std::string own_pid = std::to_string(::GetCurrentProcessId());
    // Without pid the current process id is used; own_pid holds that text for the whole call, so
    // the pointer from c_str stays valid while SetPid reads it.
    builder.SetPid(pid ? pid : own_pid.c_str())->SetProcessType("installer");
    builder.AddRecordContext("tier", "test");
    if (uploader) builder.SetExternalRecordUploader(uploader);
    env_ = builder.Build();
  }
  ~TestSdkEnv() { RemoveGlobal(); }
  TestSdkEnv(const TestSdkEnv&) = delete;
  TestSdkEnv& operator=(const TestSdkEnv&) = delete;

  // As at the teardown of the handle that registered it.
  void RemoveGlobal() {
    GuardedAccess<GlobalEnvRegistry> registry(GetGlobalEnvRegistry());
    // Erasing an aid that is absent changes nothing, so RemoveGlobal followed by the destructor
    // erases the entry only once in effect.
    if (registry) registry->erase(aid_);
  }

  const std::shared_ptr<VeltrinEnv>& env() const { return env_; }
  const std::shared_ptr<VeltrinGlobalEnv>& global() const { return global_; }

 private:
  int64_t aid_;
  std::shared_ptr<VeltrinGlobalEnv> global_;
  std::shared_ptr<VeltrinEnv> env_;
};

}  // namespace veltrin
