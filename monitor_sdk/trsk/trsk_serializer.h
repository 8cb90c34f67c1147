// Turns a cache block into a log-file record, compressing and enciphering it when its
// bytes are not yet in the configured form.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "monitor_sdk/trsk/trsk_block.h"
#include "monitor_sdk/trsk/trsk_compressor.h"
#include "monitor_sdk/trsk/trsk_config.h"
#include "monitor_sdk/trsk/trsk_tea.h"

namespace trsk {

// The next |count| serialisations fail, as a compressor that runs out of memory makes
// them: a test cannot bring that about otherwise.
void FailSerializationsForTesting(int count);

class CSerializer {
 public:
  CSerializer(const Config& config, const uint8_t* client_key, const TeaKey* tea)
      : config_(config), client_key_(client_key), tea_(tea) {}

  int CreateCompressor();
  // Room for the largest block, its compressed bound, and a key that an old block gains.
  void SetCapacity(size_t largest_block);

  // Sets the block's sequence and points |out| at the record (in the block or in the
  // write-out buffer).
  int Serialize(CBlock* block, uint16_t sequence, const uint8_t** out, size_t* length);

 private:
  const Config& config_;
  const uint8_t* client_key_;
  const TeaKey* tea_;
  Compressor compressor_;
  std::vector<uint8_t> buffer_;
  size_t capacity_ = 0;
};

}  // namespace trsk
