/*
 * Packs and unpacks the 30-byte block header field by field at fixed offsets: two magic bytes, a
 * zero reserved byte, then sequence, compression, cipher mode, curve, two 8-byte stamps, version
 * and key lengths, and a 4-byte payload length. Multibyte fields are copied in host byte order.
 * WriteFreshHeader lays down a new block's header, then its version text, then the optional client
 * key, in that order.
 */
#include "monitor_sdk/trsk/trsk_block_format.h"

namespace trsk {

namespace {
const uint8_t kMagic[2] = {0xA1, 0x09};
}  // namespace

bool ReadHeader(const uint8_t* data, BlockHeader* header) {
  // A mismatch returns before any field is written, so *header must not be read after a false
  // result.
  if (data[0] != kMagic[0] || data[1] != kMagic[1] || data[2] != 0) return false;
  memcpy(&header->sequence, data + 3, 2);
  header->compress_type = data[5];
  header->encrypt_mode = data[6];
  header->curve = data[7];
  memcpy(&header->first_stamp, data + 8, 8);
  memcpy(&header->last_stamp, data + 16, 8);
  header->version_length = data[24];
  header->key_length = data[25];
  memcpy(&header->payload_length, data + 26, 4);
  return true;
}

void WriteHeader(const BlockHeader& header, uint8_t* data) {
  data[0] = kMagic[0];
  data[1] = kMagic[1];
  data[2] = 0;
  memcpy(data + 3, &header.sequence, 2);
  data[5] = header.compress_type;
  data[6] = header.encrypt_mode;
  data[7] = header.curve;
  memcpy(data + 8, &header.first_stamp, 8);
  memcpy(data + 16, &header.last_stamp, 8);
  data[24] = header.version_length;
  data[25] = header.key_length;
  memcpy(data + 26, &header.payload_length, 4);
}

bool HeaderValid(const BlockHeader& header, uint64_t size) {
  return header.compress_type <= 2 && header.encrypt_mode <= 3 && header.curve <= 2 &&
         (header.key_length == 0 || header.key_length == kPublicKeySize) &&
         size >= header.RecordSize();
}

size_t WriteFreshHeader(const Config& config, const uint8_t* client_key, uint8_t* data) {
  BlockHeader header;
  // Only stream mode records compression, cipher and curve here; in other modes they stay zero.
  if (config.stream_mode) {
    header.compress_type = config.compress_type;
    header.encrypt_mode = config.encrypt_mode;
    header.curve = config.curve;
  }
  header.version_length = static_cast<uint8_t>(config.version.size());
  // The key is stored only when the configuration enciphers and a key is given, so a null
  // client_key gives key_length 0.
  header.key_length = config.Enciphers() && client_key ? kPublicKeySize : 0;
  WriteHeader(header, data);
  memcpy(data + kFixedHeaderSize, config.version.data(), header.version_length);
  if (header.key_length)
    memcpy(data + kFixedHeaderSize + header.version_length, client_key, kPublicKeySize);
  return header.HeaderSize();
}

}  // namespace trsk
