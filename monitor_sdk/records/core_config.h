#pragma once

#include <map>
#include <string>

#include "monitor_sdk/base/file_path.h"

namespace veltrin {

// What the owner of a record core gives it; texts are UTF-8.
struct CoreConfig {
  bool debug = false;
  std::string pid_text;
  std::string device_id;
  std::string user_id;
  std::string record_url;
  veltrin_base::FilePath work_dir;
  std::string app_version;
  std::string channel;
  std::string os_version;
  std::map<std::string, std::string> record_context;
};

}  // namespace veltrin
