// The API call that logs a network request, in an object file of its own: only a program
// that logs requests matches their URLs against the api_blocklist, and this file brings the
// engine that does it. A program that never calls it, as the installer, links none of the
// engine, and its settings compile no list.
#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/api/wrapper_instance.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/settings/api_blocklist_automaton.h"

namespace veltrin {

namespace {

// Before main, so before any settings arrive.
const bool kAutomatonInUse = (UseApiBlocklistAutomaton(), true);

}  // namespace

void RecordNetworkLog(VeltrinWrapper* handle, const char* url, int32_t status_code,
                      const char* request_log) {
  if (!url || !request_log) {
    veltrin_base::VeltrinLog(veltrin_base::kVltError, "vlt_wrapper", "url or request_log is null");
    return;
  }
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->RecordNetworkLog(url, status_code, request_log);
  });
}

}  // namespace veltrin
