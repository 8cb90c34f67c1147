// The binary form shared by cache blocks and log-file records: a 30-byte header, the
// version text, the client public key, the payload and (in log files) a trailer byte.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "monitor_sdk/trsk/trsk_config.h"

namespace trsk {

constexpr size_t kFixedHeaderSize = 30;
constexpr uint8_t kTrailer = 0xED;

struct BlockHeader {
  uint16_t sequence = 0;
  uint8_t compress_type = 0;
  uint8_t encrypt_mode = 0;
  uint8_t curve = 0;
  uint64_t first_stamp = 0;
  uint64_t last_stamp = 0;
  uint8_t version_length = 0;
  uint8_t key_length = 0;
  uint32_t payload_length = 0;

  size_t HeaderSize() const { return kFixedHeaderSize + version_length + key_length; }
  // Header, payload and trailer, in 64 bits so that lengths read from disk cannot wrap.
  uint64_t RecordSize() const {
    return uint64_t{kFixedHeaderSize} + version_length + key_length + payload_length + 1;
  }
  bool Enciphered() const { return encrypt_mode != 0 && curve != 0 && key_length != 0; }
};

// False when the magic or the reserved byte does not match.
bool ReadHeader(const uint8_t* data, BlockHeader* header);
void WriteHeader(const BlockHeader& header, uint8_t* data);
// Magic, field ranges, and |size| large enough for header, payload and trailer.
bool HeaderValid(const BlockHeader& header, uint64_t size);

// A fresh header with version and, when the configuration enciphers, the client key.
// Returns the header size.
size_t WriteFreshHeader(const Config& config, const uint8_t* client_key, uint8_t* data);

// Payload length and stamps live in the mapped block; appenders update them in place.
inline uint32_t PayloadLength(const uint8_t* base) {
  uint32_t value;
  memcpy(&value, base + 26, 4);
  return value;
}
inline void SetPayloadLength(uint8_t* base, uint32_t value) { memcpy(base + 26, &value, 4); }
inline uint64_t FirstStamp(const uint8_t* base) {
  uint64_t value;
  memcpy(&value, base + 8, 8);
  return value;
}
inline void SetFirstStamp(uint8_t* base, uint64_t value) { memcpy(base + 8, &value, 8); }
inline void SetLastStamp(uint8_t* base, uint64_t value) { memcpy(base + 16, &value, 8); }
inline void SetSequence(uint8_t* base, uint16_t value) { memcpy(base + 3, &value, 2); }

}  // namespace trsk
