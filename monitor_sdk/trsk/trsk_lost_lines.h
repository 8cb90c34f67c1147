// The count of lines the cache had to drop, and the line that reports them in the log.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace trsk {

// Lines dropped since the last summary line. Plain data: the guard file maps it.
struct LostLines {
  uint64_t lines = 0;
  uint64_t bytes = 0;
  uint64_t first_stamp = 0;  // µs since 1970 of the first and the last line dropped
  uint64_t last_stamp = 0;

  void Count(size_t length, uint64_t stamp);
  void Merge(const LostLines& other);
  void Clear();
};

// "dropped <n> lines (<n> bytes) written from <s.ms> to <s.ms>: no cache block had room",
// the text of the summary line; returns its length.
int FormatLostSummary(const LostLines& lost, char* out, size_t capacity);

}  // namespace trsk
