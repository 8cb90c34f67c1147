#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "monitor_sdk/state/module_list.h"

namespace veltrin {

// One captured thread of a custom exception.
struct ExceptionThread {
  uint64_t thread_id = 0;
  std::string thread_name;
  std::vector<uint64_t> frames;  // return addresses, in capture order
  std::string extra_info;
};

struct ExceptionStackSet {
  std::vector<ExceptionThread> threads;
  ModuleList images;
};

// An error the application reports itself. Plain values throughout, so that a copy taken
// for upload is independent of the application's object.
struct CustomException {
  std::string reason;
  std::vector<std::string> group_values;
  std::string extra_info;
  int64_t timestamp = 0;  // ms since 1970; 0 until set or stamped at upload
  ModuleList images;
  std::vector<ExceptionThread> stacks;
  std::map<std::string, double> metrics;
};

}  // namespace veltrin
