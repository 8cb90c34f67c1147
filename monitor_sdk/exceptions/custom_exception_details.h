#pragma once

#include <string>

#include "monitor_sdk/env/veltrin_env.h"
#include "monitor_sdk/exceptions/custom_exception.h"
#include "monitor_sdk/exceptions/custom_exception_manager.h"

namespace veltrin {

// The JSON text of a custom exception's details file, as the exception service uploads
// it: the exception with its stacks and images, the instance's and the process's crash
// contexts, and the exception's own metrics. Empty lists are written as null.
std::string ConvertCustomExceptionToDetails(const VeltrinEnv& env,
                                            const CustomException& exception);

// The text fields of a stored exception's upload: the service's own values and the header
// stored with it. Empty text when the instance's global environment is gone.
std::string BuildCustomExceptionFormBody(const VeltrinEnv& env,
                                         const CachedCustomException& exception);

}  // namespace veltrin
