/*
 * Keeps a tally of dropped lines: their count, bytes and the earliest and latest stamp. Count adds
 * one line, Merge adds another tally, Clear resets it. FormatLostSummary writes the summary text.
 */
#include "monitor_sdk/trsk/trsk_lost_lines.h"

#include <stdio.h>

#include <algorithm>

namespace trsk {

void LostLines::Count(size_t length, uint64_t stamp) {
  // The first line sets first_stamp whatever its value; later lines only lower it, because stamps
  // can arrive out of order.
  if (lines == 0 || stamp < first_stamp) first_stamp = stamp;
  last_stamp = std::max(last_stamp, stamp);
  ++lines;
  bytes += length;
}

void LostLines::Merge(const LostLines& other) {
  // An empty tally is skipped so that its zero stamps cannot lower first_stamp.
  if (other.lines == 0) return;
  if (lines == 0 || other.first_stamp < first_stamp) first_stamp = other.first_stamp;
  last_stamp = std::max(last_stamp, other.last_stamp);
  lines += other.lines;
  bytes += other.bytes;
}

void LostLines::Clear() {
  *this = LostLines();
}

int FormatLostSummary(const LostLines& lost, char* out, size_t capacity) {
  // Seconds and milliseconds, as the plain line head writes its time.
  const int n = snprintf(out, capacity,
                         "dropped %llu lines (%llu bytes) written from %llu.%03llu to "
                         "%llu.%03llu: no cache block had room",
                         static_cast<unsigned long long>(lost.lines),
                         static_cast<unsigned long long>(lost.bytes),
                         static_cast<unsigned long long>(lost.first_stamp / 1000000),
                         static_cast<unsigned long long>(lost.first_stamp / 1000 % 1000),
                         static_cast<unsigned long long>(lost.last_stamp / 1000000),
                         static_cast<unsigned long long>(lost.last_stamp / 1000 % 1000));
  // A clipped text counts only the capacity - 1 bytes written, and a capacity of 0 gives 0.
  if (n < 0 || capacity == 0) return 0;
  return n < static_cast<int>(capacity) ? n : static_cast<int>(capacity) - 1;
}

}  // namespace trsk
