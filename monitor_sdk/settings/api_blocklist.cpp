/*
 * Keeps one process-wide compiler in an atomic, set by SetApiBlocklistCompiler and read by each
 * CompileApiBlocklist call; compiling yields null when none is installed, or when the compiler
 * throws std::bad_alloc, which is logged.
 */
#include "monitor_sdk/settings/api_blocklist.h"

#include <atomic>
#include <new>

#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

namespace {

std::atomic<ApiBlocklistCompiler> g_compiler{nullptr};

}  // namespace

void SetApiBlocklistCompiler(ApiBlocklistCompiler compiler) { g_compiler.store(compiler); }

std::shared_ptr<const ApiBlocklist> CompileApiBlocklist(const std::vector<std::string>& patterns) {
  // One load, so the null check and the call see the same compiler even if another thread installs
  // one meanwhile.
  const ApiBlocklistCompiler compiler = g_compiler.load();
  if (!compiler) return nullptr;
  try {
    return compiler(patterns);
  } catch (const std::bad_alloc&) {
    veltrin_base::VeltrinLog(veltrin_base::kVltWarning, "vlt_settings",
                             "api_blocklist: out of memory compiling %llu patterns; the list in "
                             "force stays",
                             static_cast<unsigned long long>(patterns.size()));
    return nullptr;
  }
}

}  // namespace veltrin
