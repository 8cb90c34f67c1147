#pragma once

#include <map>
#include <string>

#include "monitor_sdk/base/file_path.h"

namespace veltrin_base {

// Facts that belong to the whole process rather than to one SDK instance.

void SetProcessWorkDir(const FilePath& dir);
FilePath GetProcessWorkDir();

// Read from the switch file once, at the first call after the work dir is known.
bool IsDebugMode();
// True when dir holds "vlt_debug_config" whose whole content is "is_debug_mode=true".
bool ReadDebugSwitchFile(const FilePath& dir);
// The application's switch; the switch file can still turn it on.
void SetDebugMode(bool on);
void SetDebugModeForTesting(bool on);

void SetTrskOpen(bool open);
bool IsTrskOpen();

enum GlobalContextType {
  kCrashContext = 1,
  kJankContext = 2,
  kGwpAsanContext = 4,
};

using TextMap = std::map<std::string, std::string>;

// Sets key -> value in every context whose bit is set in types.
void AddGlobalContext(int types, const std::string& key, const std::string& value);
// type is one of 1, 2 or 4; anything else gives an empty map and a warning.
TextMap GetGlobalContext(int type);
// Styled JSON object, or empty text for an empty map.
std::string GetGlobalContextJson(int type);

// Added to every request of the SDK's HTTP transport.
struct CommonRequestFields {
  TextMap cookies;
  TextMap query;
  TextMap headers;
};
CommonRequestFields GetCommonRequestFields();
void SetCommonRequestFields(const CommonRequestFields& fields);

}  // namespace veltrin_base
