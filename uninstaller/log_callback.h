#pragma once

#include <string>

#include "framework/log/install_events.h"

namespace UninstallUtils {

// The removal's progress callback when its caller gives none: every report becomes a
// log line under the operation's name.
ProgressCallback _LogCallback(const std::wstring& name);

}  // namespace UninstallUtils
