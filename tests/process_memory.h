#pragma once

// The most memory this process has held so far, for the extraction memory test and
// benchmark. Wine answers from Linux's own counters (VmHWM for the working set).

#include <windows.h>
#include <psapi.h>

#include <cstddef>

struct PeakMemory {
  size_t workingSet = 0;
  size_t pagefile = 0;  // private committed bytes
  size_t Larger() const { return workingSet > pagefile ? workingSet : pagefile; }
};

inline PeakMemory GetPeakMemory() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  PeakMemory peak;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
    peak.workingSet = counters.PeakWorkingSetSize;
    peak.pagefile = counters.PeakPagefileUsage;
  }
  return peak;
}
