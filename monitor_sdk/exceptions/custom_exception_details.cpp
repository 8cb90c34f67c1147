/*
 * Turns a CustomException into the JSON text of its details file, and builds the text form fields
 * sent with a stored exception. ConvertCustomExceptionToDetails puts the exception's own fields
 * under "exception". The helpers here turn thread stacks and module images into arrays and join
 * the group values into one string. The instance's crash context, the process-wide crash context
 * and the metrics are each added as a top-level object, but only when non-empty.
 * BuildCustomExceptionFormBody instead starts from a CachedCustomException read back from the
 * store, and mixes the global environment's ids with the header values saved beside the exception.
 */
#include "monitor_sdk/exceptions/custom_exception_details.h"

#include <json/json.h>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/styled_json.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/network/form_data_provider.h"
#include "monitor_sdk/state/system_info.h"
#include "monitor_sdk/util/sdk_utils.h"

namespace veltrin {

namespace {

// No threads gives a null value, not an empty array, so "stacks" is written as null.
Json::Value StacksValue(const std::vector<ExceptionThread>& threads) {
  if (threads.empty()) return Json::Value();
  Json::Value stacks(Json::arrayValue);
  for (const ExceptionThread& thread : threads) {
    Json::Value item(Json::objectValue);
    item["thread_id"] = Json::UInt64(thread.thread_id);
    item["thread_name"] = thread.thread_name;
    item["extra_info"] = thread.extra_info;
    // The frames value starts null and becomes an array only on its first append, so a thread with
    // no frames gets "frames": null.
    Json::Value frames;
    for (uint64_t frame : thread.frames) frames.append(Json::UInt64(frame));
    item["frames"] = frames;
    stacks.append(item);
  }
  return stacks;
}

Json::Value ImagesValue(const ModuleList& images) {
  // As with stacks, an empty image list is written as null.
  if (images.empty()) return Json::Value();
  Json::Value list(Json::arrayValue);
  for (const ModuleRecord& image : images) {
    Json::Value item(Json::objectValue);
    item["name"] = image.name;
    item["debug_name"] = image.debug_name;
    item["uuid"] = image.uuid;
    item["start"] = Json::UInt64(image.start);
    item["end"] = Json::UInt64(image.end);
    item["fileoff"] = Json::UInt64(image.fileoff);
    item["filesize"] = Json::UInt64(image.filesize);
    // The slide is always written as 0, whatever the record holds.
    item["slide"] = 0;
    item["is_app"] = image.is_app;
    item["unloaded"] = image.unloaded;
    list.append(item);
  }
  return list;
}

// The group values are joined with commas and the trailing comma is dropped. For example, {"12",
// "7"} builds "12,7," and then "12,7"; an empty list gives "".
std::string JoinGroupValues(const std::vector<std::string>& values) {
  std::string joined;
  for (const std::string& value : values) joined += value + ",";
  if (!joined.empty()) joined.pop_back();
  return joined;
}

// std::map iteration gives the members in key order.
Json::Value TextObject(const std::map<std::string, std::string>& map) {
  Json::Value object(Json::objectValue);
  for (const auto& entry : map) object[entry.first] = entry.second;
  return object;
}

}  // namespace

std::string ConvertCustomExceptionToDetails(const VeltrinEnv& env,
                                            const CustomException& exception) {
  Json::Value details(Json::objectValue);
  Json::Value& body = details["exception"];
  body["type"] = "custom";
  body["reason"] = exception.reason;
  body["group_type"] = "threads";
  body["extra_info"] = exception.extra_info;
  body["stacks"] = StacksValue(exception.stacks);
  body["images"] = ImagesValue(exception.images);
  body["group_value"] = JoinGroupValues(exception.group_values);

  // Contexts are left out entirely when empty, unlike stacks and images, which are written as
  // null.
  const TextMap context = env.GetContext(kCrashType);
  if (!context.empty()) details["context"] = TextObject(context);
  const TextMap extra_context = veltrin_base::GetGlobalContext(veltrin_base::kCrashContext);
  if (!extra_context.empty()) details["extra_context"] = TextObject(extra_context);
  if (!exception.metrics.empty()) {
    // The metrics object is created only when there is at least one metric.
    Json::Value& metrics = details["metrics"];
    for (const auto& entry : exception.metrics) metrics[entry.first] = entry.second;
  }

  // The test expects tab-styled output with members in name order and non-ASCII bytes written
  // unescaped.
  return veltrin_base::StyledJson(details, veltrin_base::StyledJsonForm::kUtf8);
}

std::string BuildCustomExceptionFormBody(const VeltrinEnv& env,
                                         const CachedCustomException& exception) {
  // The global environment may already be released; then the failure is logged and the body is
  // empty.
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(env);
  if (!global) {
    veltrin_base::VeltrinLog(veltrin_base::kVltError, "vlt_proto",
                             "Global env has been released so failed to call %s",
                             "BuildCustomExceptionFormBody");
    return std::string();
  }
  // The header fields come from the stored record as text; timestamp is passed through as saved,
  // and process_name is sent under "process_type".
  return WriteFormTextParts(std::map<std::string, std::string>{
      {"aid", std::to_string(env.aid())},
      {"device_id", global->device_id()},
      {"user_id", global->user_id()},
      {"veltrin_version", GetSdkVersionText()},
      {"os", "windows"},
      {"os_version", GetOsVersionText()},
      {"log_type", "pc_custom_exception"},
      {"app_version", exception.app_version},
      {"app_minor_version", exception.app_minor_version},
      {"build_id", exception.build_id},
      {"session_id", exception.session_id},
      {"channel", exception.channel},
      {"process_type", exception.process_name},
      {"arch", exception.arch},
      {"timestamp", exception.timestamp}});
}

}  // namespace veltrin
