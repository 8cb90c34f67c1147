#pragma once

#include <functional>
#include <string>

// Progress of a long operation: a code of 0 or more is progress in the caller's range,
// a negative code an error with a message saying what failed.
using ProgressCallback = std::function<void(int code, const std::wstring& message)>;
