#pragma once

#include <string>

#include "monitor_sdk/record_bodies.h"

namespace veltrin {

class VeltrinEnv;

// The text parts that go with each multipart file upload, as FormDataProvider::SetFields
// takes them. Empty text when the instance's global environment is gone.
std::string BuildFileCommonFormBody(const VeltrinEnv& env);
std::string BuildMemoryMatrixFormBody(const VeltrinEnv& env);
std::string GeneratePcCrashInfoFormBody(const VeltrinEnv& env, const CrashInfo& crash);
std::string GeneratePcJankInfoFormBody(const VeltrinEnv& env, const JankInfo& jank);

}  // namespace veltrin
