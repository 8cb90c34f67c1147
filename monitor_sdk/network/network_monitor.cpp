/*
 * Turns each request the application reports into a network-log record sent through the injected
 * record service. Until Inject runs, reports are dropped. An empty uri is stored as a newline and
 * an empty request_log as an empty JSON object.
 */
#include "monitor_sdk/network/network_monitor.h"

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/records/record_bodies.h"
#include "monitor_sdk/records/record_service.h"

namespace veltrin {

using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

NetworkMonitor::NetworkMonitor(std::shared_ptr<VeltrinEnv> env) : env_(std::move(env)) {}

NetworkMonitor::~NetworkMonitor() {
  VeltrinLog(kVltInfo, "veltrin", "~NetworkMonitor start");
  records_.reset();
  VeltrinLog(kVltInfo, "veltrin", "~NetworkMonitor end");
}

void NetworkMonitor::Inject(std::shared_ptr<RecordService> records) {
  records_ = std::move(records);
}

void NetworkMonitor::RecordNetworkLog(const std::string& uri, int32_t status_code,
                                      const std::string& request_log) {
  // Nothing is queued for later, so a report made before Inject is lost for good.
  if (!records_) return;
  const std::string body = ConvertNetworkToBody(*env_, uri.empty() ? "\n" : uri, status_code,
                                                request_log.empty() ? "{}" : request_log);
  records_->Record(kRecordType, body);
}

}  // namespace veltrin
