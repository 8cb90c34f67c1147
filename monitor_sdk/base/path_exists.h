#pragma once

#include "monitor_sdk/base/file_path.h"

namespace veltrin_base {

// Attribute queries only, apart from file_util: the launcher and the uninstaller use
// these and nothing else of the SDK base, and file_util's logging would link the SDK log,
// its JSON and the C++ stream library (about 800 KB) into each of them.
bool DirectoryExists(const FilePath& path);
bool PathExists(const FilePath& path);

}  // namespace veltrin_base
