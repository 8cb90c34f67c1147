/*
 * Handles "trsk" cloud commands by uploading the SDK's log files for a requested time span and
 * then reporting the outcome to the cloud-control URL. Process reads a JSON string nested under
 * "params" and parses it for the start and end times. It flushes the log, lists the matching files
 * and uploads them in one call, with form fields carrying the command id and status 1. A separate
 * status message follows: 2 when every file arrived, or 3 with a count otherwise.
 */
#include "monitor_sdk/cloud/trsk_processor.h"

#include <map>
#include <string>
#include <vector>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/log/sdk_trsk.h"
#include "monitor_sdk/network/form_data_provider.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/state/sdk_clock.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_cldmsg";

}  // namespace

TrskProcessor::TrskProcessor(std::shared_ptr<VeltrinEnv> env,
                             std::shared_ptr<NetworkService> network)
    : env_(std::move(env)), network_(std::move(network)) {}

TrskProcessor::~TrskProcessor() { VeltrinLog(kVltInfo, kTag, "~TrskProcessor"); }

void TrskProcessor::Process(uint64_t command_id, const Json::Value& command) {
  const std::string text = ReadString(command, "params").value_or("");
  // params is JSON text inside a string. If it is missing, empty or unparsable, the command ends
  // without any status being sent.
  if (text.empty()) return;
  Json::Value params;
  if (!ParseJsonText(text, &params)) return;
  const int64_t start = ReadInt64(params, "fetch_start_time").value_or(0);
  const int64_t end = ReadInt64(params, "fetch_end_time").value_or(0);
  // A missing or zero bound also ends the command silently. For example,
  // {"fetch_start_time":0,...} sends nothing.
  if (start == 0 || end == 0) return;

  // Flushed before listing, so that lines written just before the command are part of the listed
  // files.
  FlushSdkTrsk();
  std::vector<std::wstring> files;
  for (const veltrin_base::FilePath& file : ListTrskFiles(start, end)) files.push_back(file.value());
  std::map<std::string, std::string> status = {{"cid", std::to_string(command_id)},
                                               {"operate_time", std::to_string(UnixSeconds())}};
  VeltrinLog(kVltDebug, kTag, "begin to process deal with cloudmsg result");
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    VeltrinLog(kVltError, kTag, "Global env has been released so failed to upload trsk");
    return;
  }
  // A null network service leaves the command unreported.
  if (!network_) return;
  const std::string url = global->GetCloudControlFileUrl();
  // With no files in the span, only a failure status is posted and no upload is attempted.
  if (files.empty()) {
    status["status"] = "3";
    status["err_msg"] = "Trsk not found";
    network_->UploadCloudMessageStatus(url, status, true);
    VeltrinLog(kVltError, kTag, "No trsk files so failed");
    return;
  }
  // Status 1 travels as form fields together with the files themselves.
  status["status"] = "1";
  VeltrinLog(kVltDebug, kTag, "Begin to upload trsk");
  int uploaded = 0;
  std::string error;
  std::string last_body;
  network_->UploadTrskFiles(url, WriteFormTextParts(status), "log_agile", "", "cloudcontrol", files,
                            true, &uploaded, &error, &last_body);
  // uploaded is the count the network service reports as sent. For example, 3 of 4 gives status 3
  // with "Only upload 3/4 trsk files".
  if (uploaded == static_cast<int>(files.size())) {
    VeltrinLog(kVltDebug, kTag, "all trsk files were uploaded successfully");
    status["status"] = "2";
  } else {
    status["status"] = "3";
    status["err_msg"] = "Only upload " + std::to_string(uploaded) + "/" +
                        std::to_string(files.size()) + " trsk files";
    VeltrinLog(kVltError, kTag, "Failed to upload all trsk files");
  }
  // The final status is posted as its own message, whatever the upload's outcome.
  network_->UploadCloudMessageStatus(url, status, true);
}

}  // namespace veltrin
