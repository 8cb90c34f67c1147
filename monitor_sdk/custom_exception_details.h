#pragma once

#include <string>

#include "monitor_sdk/custom_exception.h"
#include "monitor_sdk/veltrin_env.h"

namespace veltrin {

// The JSON text of a custom exception's details file, as the exception service uploads
// it: the exception with its stacks and images, the instance's and the process's crash
// contexts, and the exception's own metrics. Empty lists are written as null.
std::string ConvertCustomExceptionToDetails(const VeltrinEnv& env,
                                            const CustomException& exception);

}  // namespace veltrin
