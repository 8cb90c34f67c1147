// The guard file of one open log: the count of dropped lines that the log has not told of
// yet, kept in a mapped file so that it outlives a crash and the next open reports it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "monitor_sdk/trsk/trsk_config.h"
#include "monitor_sdk/trsk/trsk_lost_lines.h"
#include "monitor_sdk/trsk/trsk_platform.h"

namespace trsk {

// The first bytes of "<cache_dir>\<process>__<name>.trsk.guard".
struct GuardRecord {
  char magic[8];  // "TRSKGRD1"
  uint32_t user_id;
  uint32_t pid;
  char process_name[64];
  // The thread that dropped the first line not yet told of.
  char thread_name[64];
  uint32_t thread_id;
  uint32_t reserved;
  LostLines lost;
};

std::wstring GuardFilePath(const Config& config);

class CGuard {
 public:
  // Opens or creates the guard file; a count an earlier run left in it is kept. Another
  // process holding the same file open gets EACCES.
  static int Open(const Config& config, std::unique_ptr<CGuard>* out);
  // The record stays in the file.
  ~CGuard();
  CGuard(const CGuard&) = delete;
  CGuard& operator=(const CGuard&) = delete;

  GuardRecord* record() const { return record_; }
  // Notes the calling thread when no dropped line is pending yet.
  void NoteFirstLoss(uint32_t thread_id);

 private:
  CGuard() = default;

  ScopedFileHandle file_;
  ScopedKernelHandle mapping_;
  GuardRecord* record_ = nullptr;
};

}  // namespace trsk
