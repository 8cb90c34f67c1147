#pragma once

#include <memory>

#include "monitor_sdk/cloud/cloud_command_dispatcher.h"

namespace veltrin {

class NetworkService;
class VeltrinEnv;

// "trsk" commands: uploads the SDK's log files of a time span and reports how it went.
class TrskProcessor : public ProcessorBase {
 public:
  TrskProcessor(std::shared_ptr<VeltrinEnv> env, std::shared_ptr<NetworkService> network);
  ~TrskProcessor() override;

  bool Accepts(const std::string& type) const override { return type == "trsk"; }
  void Process(uint64_t command_id, const Json::Value& command) override;

 private:
  std::shared_ptr<VeltrinEnv> env_;
  std::shared_ptr<NetworkService> network_;
};

}  // namespace veltrin
