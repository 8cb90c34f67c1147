/*
 * Polls the cloud-control endpoint on a timer and dispatches the commands it returns. Inject comes
 * first: it stores the network service and builds a dispatcher with a trsk processor ahead of a
 * fulldump one. Open starts the timer. Each poll builds the query, sends it, parses the answer and
 * dispatches the commands.
 */
#include "monitor_sdk/cloud/cloud_message_service.h"

#include <string>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/url_encode.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/cloud/fulldump_processor.h"
#include "monitor_sdk/cloud/trsk_processor.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/network/network_service.h"

namespace veltrin {

using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_cldmsg";

}  // namespace

CloudMessageService::CloudMessageService(std::shared_ptr<VeltrinEnv> env)
    : env_(std::move(env)) {}

CloudMessageService::~CloudMessageService() {
  VeltrinLog(kVltInfo, kTag, "~CloudMessageService start");
  // timer_ exists only after a successful Open; stopping it joins any poll still in progress.
  if (opened_.load() && timer_) timer_->Stop();
  VeltrinLog(kVltInfo, kTag, "~CloudMessageService end");
  // The timer is released before the network service and dispatcher that its callback uses.
  timer_.reset();
  network_.reset();
  dispatcher_.reset();
}

void CloudMessageService::Inject(std::shared_ptr<NetworkService> network,
                                 std::shared_ptr<ExceptionService> exceptions) {
  network_ = network;
  dispatcher_ = std::make_unique<CloudCommandDispatcher>();
  dispatcher_->AddProcessor(std::make_unique<TrskProcessor>(env_, network));
  dispatcher_->AddProcessor(std::make_unique<FulldumpProcessor>(env_, network, exceptions));
}

void CloudMessageService::Open(int32_t interval_ms) {
  // Raised to the 30000 ms floor: 1000 becomes 30000, while 60000 stays. A second Open returns
  // below without changing interval_ms_.
  if (interval_ms < kMinIntervalMs) interval_ms = kMinIntervalMs;
  bool expected = false;
  if (!opened_.compare_exchange_strong(expected, true)) return;
  VeltrinLog(kVltInfo, kTag, "Open cloud message, interval: %d", interval_ms);
  interval_ms_ = interval_ms;
  // run_at_start is true, so the first poll runs at once on the timer thread instead of after one
  // interval.
  timer_ = std::make_unique<veltrin_base::Timer>([this] { PollCloudCommands(); },
                                                 static_cast<uint64_t>(interval_ms_), true);
  veltrin_base::DebugOutput(kTag, "Start Timer");
  timer_->Start();
}

void CloudMessageService::PollCloudCommands() {
  veltrin_base::DebugOutput(kTag, "Begins to poll could command");
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    VeltrinLog(kVltError, kTag, "Global env has been released so failed to get cloud message");
    return;
  }
  // Built without a fixed buffer: a cut URL would ask for another device's commands.
  const GlobalEnvConfig config = global->config();
  const std::string url = config.host + "/monitor/collect/c/cloudcontrol/get" +
                          "?device_id=" + veltrin_base::UrlEncode(config.device_id) +
                          "&aid=" + std::to_string(global->aid()) + "&os=windows" +
                          "&app_version=" + veltrin_base::UrlEncode(config.app_version);
  // Before Inject there is no network service or dispatcher, so no request is sent.
  if (!network_ || !dispatcher_) return;
  const std::string body = network_->SendRequest(url);
  Json::Value commands;
  // ParseCloudCommandAnswer logs its own failures; a null result means the answer held no
  // commands.
  if (!ParseCloudCommandAnswer(body, &commands)) return;
  if (!commands.isNull()) dispatcher_->DispatchCloudCommand(commands);
}

}  // namespace veltrin
