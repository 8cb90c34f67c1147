#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veltrin {

// Does the work of the cloud commands of one type.
class ProcessorBase {
 public:
  virtual ~ProcessorBase() = default;
  virtual bool Accepts(const std::string& type) const = 0;
  virtual void BeginBatch() {}
  virtual void Process(uint64_t command_id, const Json::Value& command) = 0;
  virtual void EndBatch() {}
};

// Offers every command of a poll to every processor, processors in the order added.
class CloudCommandDispatcher {
 public:
  void AddProcessor(std::unique_ptr<ProcessorBase> processor);
  void DispatchCloudCommand(const Json::Value& commands);

 private:
  std::vector<std::unique_ptr<ProcessorBase>> processors_;
};

// The "configs.cloud_commands" array of a poll answer. False, with the line that says
// why, for an empty or unbalanced body, text that does not parse and a root that is
// neither null nor an object; true with a null out when the answer holds no commands.
bool ParseCloudCommandAnswer(const std::string& body, Json::Value* commands);

}  // namespace veltrin
