#pragma once

#include <memory>
#include <string>
#include <vector>

namespace veltrin {

// An api_blocklist compiled: immutable, matched by any number of threads at once.
class ApiBlocklist {
 public:
  virtual ~ApiBlocklist() = default;
  // True when one of its patterns matches the whole url.
  virtual bool Matches(const std::string& url) const = 0;
};

// Compiles the patterns of an api_blocklist; null when they could not be compiled (the
// list in force stays).
using ApiBlocklistCompiler =
    std::shared_ptr<const ApiBlocklist> (*)(const std::vector<std::string>& patterns);

// Only a program that logs network requests matches URLs, and the object file of that API
// call installs the compiler (monitor_sdk/api/veltrin_wrapper_network.cpp): a program that
// never logs one, as the installer, links no matching engine, and its settings compile no
// list.
void SetApiBlocklistCompiler(ApiBlocklistCompiler compiler);

// The installed compiler's list of patterns; null without a compiler.
std::shared_ptr<const ApiBlocklist> CompileApiBlocklist(const std::vector<std::string>& patterns);

}  // namespace veltrin
