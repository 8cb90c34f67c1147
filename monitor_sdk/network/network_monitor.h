#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitor_sdk/env/base_domain_service.h"

namespace veltrin {

class RecordService;
class VeltrinEnv;

// Turns a network request that the application reports into a network-log record.
class NetworkMonitor : public infra::BaseDomainService<std::shared_ptr<RecordService>> {
 public:
  static constexpr int32_t kRecordType = 10000;

  explicit NetworkMonitor(std::shared_ptr<VeltrinEnv> env);
  ~NetworkMonitor() override;

  void Inject(std::shared_ptr<RecordService> records) override;

  // Texts are UTF-8; request_log is JSON text.
  void RecordNetworkLog(const std::string& uri, int32_t status_code,
                        const std::string& request_log);

 private:
  std::shared_ptr<RecordService> records_;
  std::shared_ptr<VeltrinEnv> env_;
};

}  // namespace veltrin
