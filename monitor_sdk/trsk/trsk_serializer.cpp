/*
 * Turns a cache block into the record written to a log. It validates the block header, stamps the
 * sequence, and then either hands out the block's own bytes with a trailer or rebuilds the record
 * in a reusable buffer, compressing first and then enciphering when the block is not yet in the
 * configured form. SetCapacity must size that buffer before any Serialize call that rebuilds a
 * record.
 */
#include "monitor_sdk/trsk/trsk_serializer.h"

#include <stdio.h>

#include <atomic>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_block_format.h"

namespace trsk {

namespace {

std::atomic<int> g_failures_for_testing{0};

}  // namespace

void FailSerializationsForTesting(int count) {
  g_failures_for_testing.store(count);
}

int CSerializer::CreateCompressor() {
  return compressor_.Create(config_.compress_type);
}

// The buffer holds the fixed header, up to 255 version bytes, one public key, the larger of the
// block and its compressed bound, and the trailer byte.
void CSerializer::SetCapacity(size_t largest_block) {
  size_t payload = largest_block;
  if (compressor_.valid() && compressor_.Bound(largest_block) > payload)
    payload = compressor_.Bound(largest_block);
  capacity_ = kFixedHeaderSize + 255 + kPublicKeySize + payload + 1;
}

int CSerializer::Serialize(CBlock* block, uint16_t sequence, const uint8_t** out,
                           size_t* length) {
  // Checking before fetch_sub leaves the counter untouched in normal runs; the returned old value
  // decides, so racing threads cause no more than count failures.
  if (g_failures_for_testing.load() > 0 && g_failures_for_testing.fetch_sub(1) > 0)
    return TRSK_ERR_COMPRESS;
  uint8_t* base = block->base();
  BlockHeader header;
  if (!ReadHeader(base, &header) || !HeaderValid(header, block->size())) return TRSK_ERR_SYSTEM;
  SetSequence(base, sequence);
  header.sequence = sequence;

  // A block enciphered by an earlier run keeps that run's key and is never compressed
  // again: compressing cipher text would invert the order a reader undoes.
  bool enciphered = header.Enciphered();
  // An old plain block under a zstd and enciphering configuration is compressed first and then
  // enciphered, while a block that is already compressed is not compressed again.
  bool needs_compression = header.compress_type == 0 && config_.compress_type != 0 &&
                           !enciphered && compressor_.valid();
  bool needs_encipherment = !enciphered && config_.Enciphers() && tea_;
  // A plain block must not be labelled with a key.
  bool drop_key = !enciphered && header.key_length != 0 && !needs_encipherment;
  size_t header_size = header.HeaderSize();
  const uint8_t* payload = base + header_size;
  // Nothing needs to change: the trailer is written just past the payload inside the block itself,
  // so the block must have one spare byte there.
  if (!needs_compression && !needs_encipherment && !drop_key) {
    base[header_size + header.payload_length] = kTrailer;
    *out = base;
    *length = header_size + header.payload_length + 1;
    return TRSK_OK;
  }

  if (buffer_.size() < capacity_) buffer_.resize(capacity_);
  uint8_t* buffer = buffer_.data();
  BlockHeader result = header;
  const uint8_t* key = nullptr;
  if (needs_encipherment) key = client_key_;
  else if (enciphered) key = base + kFixedHeaderSize + header.version_length;
  result.key_length = key ? kPublicKeySize : 0;
  size_t out_header = result.HeaderSize();
  memcpy(buffer + kFixedHeaderSize, base + kFixedHeaderSize, header.version_length);
  if (key) memcpy(buffer + kFixedHeaderSize + header.version_length, key, kPublicKeySize);

  uint8_t* out_payload = buffer + out_header;
  if (needs_compression) {
    size_t produced = 0;
    // The limit keeps one byte free for the trailer, and the compressor is reset whether or not
    // compression succeeded.
    int rc = compressor_.Compress(payload, header.payload_length, out_payload,
                                  capacity_ - out_header - 1, &produced, true);
    compressor_.Reset();
    if (rc != TRSK_OK) {
      printf("compress data when fetch ERROR: %d\n", rc);
      return TRSK_ERR_COMPRESS;
    }
    result.payload_length = static_cast<uint32_t>(produced);
    result.compress_type = config_.compress_type;
  } else {
    memcpy(out_payload, payload, header.payload_length);
  }
  if (needs_encipherment) {
    // Only whole 8-byte units are enciphered; a tail of payload_length % 8 bytes stays as it was.
    TeaEncipher(*tea_, out_payload, result.payload_length);
    result.encrypt_mode = config_.encrypt_mode;
    result.curve = config_.curve;
  } else if (!enciphered) {
    result.encrypt_mode = 0;
    result.curve = 0;
  }
  WriteHeader(result, buffer);
  out_payload[result.payload_length] = kTrailer;
  *out = buffer;
  *length = out_header + result.payload_length + 1;
  return TRSK_OK;
}

}  // namespace trsk
