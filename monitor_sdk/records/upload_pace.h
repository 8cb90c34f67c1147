#pragma once

#include <chrono>
#include <cstdint>

namespace veltrin {

// How long record batches took on this run, from the start of their upload to their
// acknowledgement: what a release may still send in the time it has left. Pessimistic on
// purpose: a batch cut by the release's bound goes out again in the next run.
class UploadPace {
 public:
  // The bytes of the records of one acknowledged batch, and what it took.
  void Measured(uint64_t bytes, std::chrono::milliseconds took);
  // The most record bytes a batch may hold and still be expected back within left; 0 when
  // no batch is. A batch is expected to take no less than the slowest one so far, nor less
  // than its bytes at the slowest rate so far (the first batches of a run, small and slowed
  // by the handshake, make that rate low), and a third of the time left stays as margin.
  // Until a few answers were measured, none is: one fast answer tells nothing of a service
  // that slows.
  uint64_t BytesWithin(std::chrono::milliseconds left) const;

 private:
  int answers_ = 0;
  std::chrono::milliseconds slowest_{0};
  double ms_per_byte_ = 0;
};

}  // namespace veltrin
