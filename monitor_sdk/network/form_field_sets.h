#pragma once

#include <cstdint>
#include <string>

#include "monitor_sdk/records/record_bodies.h"

namespace veltrin {

class VeltrinEnv;

// The text parts that go with each multipart file upload, as FormDataProvider::SetFields
// takes them. Empty text when the instance's global environment is gone.
std::string BuildFileCommonFormBody(const VeltrinEnv& env);
std::string BuildMemoryMatrixFormBody(const VeltrinEnv& env);
std::string GeneratePcCrashInfoFormBody(const VeltrinEnv& env, const CrashInfo& crash);
std::string GeneratePcJankInfoFormBody(const VeltrinEnv& env, const JankInfo& jank);

// Every value of the crash form that is not fixed, for a caller that holds them without an
// SDK instance; the three contexts are JSON texts.
struct PcCrashFormRecord {
  int64_t aid = 0;
  std::string device_id;
  std::string user_id;
  std::string channel;
  std::string os_version;
  CrashInfo crash;
  std::string context;
  std::string extra_context;
  std::string metrics;
  std::string device_model;
  std::string cpu_model;
  std::string gpu_model;
};
// The same fields in the same order as the form built from an instance.
std::string GeneratePcCrashInfoFormBody(const PcCrashFormRecord& record);

}  // namespace veltrin
