// Compressors behind one operations table, so that other types could join zstd.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace trsk {

struct CompressorOps {
  int (*create)(void** context);
  void (*destroy)(void* context);
  int (*reset)(void** context);
  size_t (*bound)(size_t length);
  // Ends the frame when |end| is set, flushes otherwise.
  int (*compress)(void* context, const void* input, size_t length, void* output,
                  size_t capacity, size_t* produced, bool end);
};

// The table of a compress type, or null when there is none.
const CompressorOps* CompressorFor(uint8_t compress_type);

class Compressor {
 public:
  Compressor() = default;
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  int Create(uint8_t compress_type);
  bool valid() const { return context_ != nullptr; }
  int Reset();
  size_t Bound(size_t length) const { return ops_->bound(length); }
  int Compress(const void* input, size_t length, void* output, size_t capacity,
               size_t* produced, bool end);

 private:
  const CompressorOps* ops_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace trsk
