// Elliptic-curve key agreement that gives each open its TEA key.
#pragma once

#include <stdint.h>

#include "monitor_sdk/trsk/trsk_tea.h"

namespace trsk {

constexpr int kPrivateKeySize = 32;

// A fresh pair from the system's cryptographic generator; the public key is x then y,
// each 32 bytes big-endian, with no format prefix.
int GenerateKeyPair(uint8_t curve, uint8_t private_key[kPrivateKeySize],
                    uint8_t public_key[64]);

// The x coordinate of the ECDH point; fails when the peer key is not a point of the curve.
int SharedSecret(uint8_t curve, const uint8_t private_key[kPrivateKeySize],
                 const uint8_t peer_public_key[64], uint8_t secret[32]);

// The client side of an open: a new pair, its public key into |client_key|, and the TEA
// key from the first 16 bytes of the secret shared with the server's key.
int AgreeKey(uint8_t curve, uint8_t encrypt_mode, const uint8_t server_key[64],
             uint8_t client_key[64], TeaKey* tea);

}  // namespace trsk
