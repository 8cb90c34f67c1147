/*
 * Enciphers and deciphers a buffer in place with the TEA round function in 8-byte units, reading
 * words little-endian. The key's mode picks the cycle count, and bytes past the last whole unit
 * are left untouched, with their count returned.
 */
#include "monitor_sdk/trsk/trsk_tea.h"

#include <string.h>

namespace trsk {

namespace {

const uint32_t kDelta = 0x9E3779B9;

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void LoadKey(const TeaKey& key, uint32_t k[4]) {
  for (int i = 0; i < 4; ++i) k[i] = Load32(key.key + 4 * i);
}

}  // namespace

int TeaCycles(uint8_t mode) {
  // Mode 1 gives 16 cycles, mode 2 gives 32, and any other value gives 64; both directions must
  // use the same mode.
  return mode == 1 ? 16 : mode == 2 ? 32 : 64;
}

size_t TeaEncipher(const TeaKey& key, uint8_t* data, size_t length) {
  uint32_t k[4];
  LoadKey(key, k);
  int cycles = TeaCycles(key.mode);
  // For a length of 21, two units are processed and 5 is returned.
  for (size_t off = 0; off + 8 <= length; off += 8) {
    uint32_t y = Load32(data + off), z = Load32(data + off + 4), sum = 0;
    for (int i = 0; i < cycles; ++i) {
      sum += kDelta;
      y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
      z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    Store32(data + off, y);
    Store32(data + off + 4, z);
  }
  return length % 8;
}

size_t TeaDecipher(const TeaKey& key, uint8_t* data, size_t length) {
  uint32_t k[4];
  LoadKey(key, k);
  int cycles = TeaCycles(key.mode);
  for (size_t off = 0; off + 8 <= length; off += 8) {
    uint32_t y = Load32(data + off), z = Load32(data + off + 4);
    // The sum starts at kDelta times cycles, the value it reaches after the last enciphering cycle
    // (mod 2^32), and the cycles then run backwards, undoing z before y.
    uint32_t sum = kDelta * static_cast<uint32_t>(cycles);
    for (int i = 0; i < cycles; ++i) {
      z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
      y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
      sum -= kDelta;
    }
    Store32(data + off, y);
    Store32(data + off + 4, z);
  }
  return length % 8;
}

}  // namespace trsk
