/*
 * Keeps the worst timings of acknowledged batches and turns the time left before a deadline into a
 * byte allowance for one batch.
 */
#include "monitor_sdk/records/upload_pace.h"

#include <algorithm>
#include <limits>

namespace veltrin {

namespace {

// Answers measured before a release judges a batch by them.
const int kFewestAnswers = 3;

}  // namespace

void UploadPace::Measured(uint64_t bytes, std::chrono::milliseconds took) {
  ++answers_;
  slowest_ = std::max(slowest_, took);
  if (bytes > 0) {
    // A zero-byte batch updates only the slowest time. The rate kept is the highest
    // milliseconds-per-byte seen.
    ms_per_byte_ = std::max(ms_per_byte_, static_cast<double>(took.count()) / bytes);
  }
}

uint64_t UploadPace::BytesWithin(std::chrono::milliseconds left) const {
  // For example, 3000 ms left gives 2000 usable ms; at 0.01 ms per byte with a slowest batch of
  // 500 ms, this allows 200000 bytes.
  const double usable_ms = left.count() * 2.0 / 3.0;
  if (answers_ < kFewestAnswers || usable_ms <= 0 || usable_ms < slowest_.count()) return 0;
  constexpr uint64_t kAny = std::numeric_limits<uint64_t>::max();
  // When no byte rate has been measured, only the time checks above bound the batch, so any size
  // is allowed.
  if (ms_per_byte_ <= 0) return kAny;
  const double bytes = usable_ms / ms_per_byte_;
  return bytes >= static_cast<double>(kAny) ? kAny : static_cast<uint64_t>(bytes);
}

}  // namespace veltrin
