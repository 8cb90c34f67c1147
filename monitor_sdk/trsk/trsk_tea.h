// TEA over whole 8-byte units, each unit on its own (electronic code book).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace trsk {

struct TeaKey {
  uint8_t mode = 0;  // 1: 16 cycles, 2: 32, anything else: 64
  uint8_t key[16] = {};
};

int TeaCycles(uint8_t mode);

// Both return the count of trailing bytes left as they are (length mod 8).
size_t TeaEncipher(const TeaKey& key, uint8_t* data, size_t length);
size_t TeaDecipher(const TeaKey& key, uint8_t* data, size_t length);

}  // namespace trsk
