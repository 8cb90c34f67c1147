/*
 * Declares the processor that the cloud command dispatcher hands "fulldump" commands to. It keeps
 * the environment, network and exception services it is constructed with.
 */
#pragma once

#include <memory>

#include "monitor_sdk/cloud/cloud_command_dispatcher.h"

namespace veltrin {

class ExceptionService;
class NetworkService;
class VeltrinEnv;

// "fulldump" commands: this SDK has no exception monitor, which the status says.
class FulldumpProcessor : public ProcessorBase {
 public:
  FulldumpProcessor(std::shared_ptr<VeltrinEnv> env, std::shared_ptr<NetworkService> network,
                    std::shared_ptr<ExceptionService> exceptions);
  ~FulldumpProcessor() override;

  // An exact, case-sensitive match, so only the type "fulldump" is taken.
  bool Accepts(const std::string& type) const override { return type == "fulldump"; }
  void Process(uint64_t command_id, const Json::Value& command) override;

 private:
  std::shared_ptr<VeltrinEnv> env_;
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<ExceptionService> exceptions_;
};

}  // namespace veltrin
