#pragma once

#include <string>

#include "framework/log/install_events.h"

// The ProgressCallback of callers that pass none: every report becomes a log line
// naming the operation.
ProgressCallback _LogCallback(const std::wstring& name);
