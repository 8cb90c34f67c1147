/*
 * Answers every "fulldump" cloud command with a failure status, because this SDK has no exception
 * monitor. Process ignores the command body. It looks up the instance's global environment to get
 * the cloud-control URL. It then posts status 3 with the command id, the current Unix time and a
 * fixed error message. The constructor only stores the services it is given.
 */
#include "monitor_sdk/cloud/fulldump_processor.h"

#include <map>
#include <string>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/state/sdk_clock.h"

namespace veltrin {

using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

FulldumpProcessor::FulldumpProcessor(std::shared_ptr<VeltrinEnv> env, std::shared_ptr<NetworkService> network,
                                     std::shared_ptr<ExceptionService> exceptions)
    : env_(std::move(env)), network_(std::move(network)), exceptions_(std::move(exceptions)) {}

FulldumpProcessor::~FulldumpProcessor() { VeltrinLog(kVltInfo, "vlt_cldmsg", "~FulldumpProcessor"); }

void FulldumpProcessor::Process(uint64_t command_id, const Json::Value&) {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  // Without the global environment there is no URL to report to, so the command ends with only a
  // log line.
  if (!global) {
    VeltrinLog(kVltError, "vlt_cldmsg",
               "Global env has been released so failed to upload fulldump status");
    return;
  }
  const std::map<std::string, std::string> status = {
      {"cid", std::to_string(command_id)},
      {"operate_time", std::to_string(UnixSeconds())},
      {"status", "3"},
      {"err_msg", "Wrong SDK version: no exception monitor."}};
  // A null network service means no status is sent at all.
  if (network_) {
    network_->UploadCloudMessageStatus(global->GetCloudControlFileUrl(),
                                       status, true);
  }
}

}  // namespace veltrin
