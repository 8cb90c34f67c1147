/*
 * Parses a poll answer into its command array and hands each command to the processors.
 * DispatchCloudCommand loops processor by processor and wraps each pass over all the commands in
 * BeginBatch and EndBatch. Every command one processor accepts therefore runs before the next
 * processor starts.
 */
#include "monitor_sdk/cloud/cloud_command_dispatcher.h"

#include <algorithm>
#include <cctype>

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {

using veltrin_base::kVltError;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_cldmsg";

// Counts braces anywhere in the text. "}{" fails at its first character with depth -1, and
// "{\"configs\":{}" ends at depth 1.
bool BracesBalance(const std::string& body) {
  int64_t depth = 0;
  for (char c : body) {
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

}  // namespace

void CloudCommandDispatcher::AddProcessor(std::unique_ptr<ProcessorBase> processor) {
  processors_.push_back(std::move(processor));
}

void CloudCommandDispatcher::DispatchCloudCommand(const Json::Value& commands) {
  // A null or other non-array value reaches no processor, not even BeginBatch.
  if (!commands.isArray()) return;
  for (const std::unique_ptr<ProcessorBase>& processor : processors_) {
    processor->BeginBatch();
    for (const Json::Value& command : commands) {
      std::string type = ReadString(command, "type").value_or("");
      // An id is a positive whole number; anything else leaves the command without one.
      const uint64_t id = ReadUInt64(command, "command_id").value_or(0);
      if (type.empty() || id == 0) continue;
      // Types are lowercased before Accepts, so "TRSK" and "Trsk" both match "trsk".
      std::transform(type.begin(), type.end(), type.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (processor->Accepts(type)) processor->Process(id, command);
    }
    processor->EndBatch();
  }
}

bool ParseCloudCommandAnswer(const std::string& body, Json::Value* commands) {
  *commands = Json::Value();
  if (body.empty() || !BracesBalance(body)) {
    VeltrinLog(kVltError, kTag, "Invalid content for json string.");
    return false;
  }
  veltrin_base::DebugOutput(kTag, body);
  Json::Value root;
  if (!ParseJsonText(body, &root)) {
    VeltrinLog(kVltError, kTag, "Json parse failed.");
    return false;
  }
  if (!root.isNull() && !root.isObject()) {
    VeltrinLog(kVltError, kTag,
               "Invalid Json type for response (should be nullValue or objectValue).");
    return false;
  }
  if (const Json::Value* configs = FindObject(root, "configs")) {
    if (const Json::Value* list = FindMember(*configs, "cloud_commands")) {
      // A cloud_commands value that is not an array leaves commands null, so nothing is
      // dispatched.
      if (list->isArray()) *commands = *list;
    }
  }
  return true;
}

}  // namespace veltrin
