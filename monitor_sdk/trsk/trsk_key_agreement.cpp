/*
 * Performs elliptic-curve key agreement through mbedtls on either of two curves. On the writing
 * side, AgreeKey makes a fresh client key pair and combines its private half with the server's
 * public key in SharedSecret. It turns the secret into a TEA key and leaves the client public key
 * for the caller to store. The decoder calls SharedSecret with the server private key and that
 * client key to reach the same secret. Keys are raw big-endian numbers: 32 bytes private, and 64
 * bytes public as X then Y.
 */
#include "monitor_sdk/trsk/trsk_key_agreement.h"

#include <windows.h>
#include <bcrypt.h>

#include <string.h>

#include <mbedtls/ecdh.h>
#include <mbedtls/ecp.h>
#include <mbedtls/platform_util.h>

#include "monitor_sdk/trsk/trsk.h"

namespace trsk {

namespace {

// Random source handed to mbedtls: a status of 0 means success, and any failure maps to mbedtls's
// random-failure code.
int SystemRandom(void*, unsigned char* out, size_t length) {
  NTSTATUS status = BCryptGenRandom(nullptr, out, static_cast<ULONG>(length),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status == 0 ? 0 : MBEDTLS_ERR_ECP_RANDOM_FAILED;
}

bool GroupId(uint8_t curve, mbedtls_ecp_group_id* id) {
  // Any other curve fails, which the callers return as TRSK_ERR_ARGUMENT.
  if (curve == TRSK_CURVE_SECP256K1) *id = MBEDTLS_ECP_DP_SECP256K1;
  else if (curve == TRSK_CURVE_SECP256R1) *id = MBEDTLS_ECP_DP_SECP256R1;
  else return false;
  return true;
}

// Owns the mbedtls objects of one operation.
struct EcScope {
  mbedtls_ecp_group group;
  mbedtls_mpi d, z;
  mbedtls_ecp_point q;
  // Everything is initialised up front so that the destructor can free all four objects whichever
  // step failed.
  EcScope() {
    mbedtls_ecp_group_init(&group);
    mbedtls_mpi_init(&d);
    mbedtls_mpi_init(&z);
    mbedtls_ecp_point_init(&q);
  }
  ~EcScope() {
    mbedtls_ecp_group_free(&group);
    mbedtls_mpi_free(&d);
    mbedtls_mpi_free(&z);
    mbedtls_ecp_point_free(&q);
  }
  EcScope(const EcScope&) = delete;
  EcScope& operator=(const EcScope&) = delete;
};

}  // namespace

int GenerateKeyPair(uint8_t curve, uint8_t private_key[kPrivateKeySize],
                    uint8_t public_key[64]) {
  mbedtls_ecp_group_id id;
  if (!GroupId(curve, &id)) return TRSK_ERR_ARGUMENT;
  EcScope ec;
  if (mbedtls_ecp_group_load(&ec.group, id) != 0 ||
      mbedtls_ecp_gen_keypair(&ec.group, &ec.d, &ec.q, SystemRandom, nullptr) != 0 ||
      mbedtls_mpi_write_binary(&ec.d, private_key, kPrivateKeySize) != 0 ||
      mbedtls_mpi_write_binary(&ec.q.X, public_key, 32) != 0 ||
      mbedtls_mpi_write_binary(&ec.q.Y, public_key + 32, 32) != 0)
    return TRSK_ERR_KEY_AGREEMENT;
  return TRSK_OK;
}

int SharedSecret(uint8_t curve, const uint8_t private_key[kPrivateKeySize],
                 const uint8_t peer_public_key[64], uint8_t secret[32]) {
  mbedtls_ecp_group_id id;
  if (!GroupId(curve, &id)) return TRSK_ERR_ARGUMENT;
  EcScope ec;
  if (mbedtls_ecp_group_load(&ec.group, id) != 0 ||
      mbedtls_mpi_read_binary(&ec.d, private_key, kPrivateKeySize) != 0 ||
      mbedtls_mpi_read_binary(&ec.q.X, peer_public_key, 32) != 0 ||
      mbedtls_mpi_read_binary(&ec.q.Y, peer_public_key + 32, 32) != 0 ||
      mbedtls_mpi_lset(&ec.q.Z, 1) != 0 ||
      mbedtls_ecp_check_pubkey(&ec.group, &ec.q) != 0 ||
      mbedtls_ecp_check_privkey(&ec.group, &ec.d) != 0 ||
      mbedtls_ecdh_compute_shared(&ec.group, &ec.z, &ec.q, &ec.d, SystemRandom, nullptr) != 0 ||
      mbedtls_mpi_write_binary(&ec.z, secret, 32) != 0)
    return TRSK_ERR_KEY_AGREEMENT;
  return TRSK_OK;
}

int AgreeKey(uint8_t curve, uint8_t encrypt_mode, const uint8_t server_key[64],
             uint8_t client_key[64], TeaKey* tea) {
  uint8_t private_key[kPrivateKeySize];
  uint8_t secret[32];
  // A new private key is made for every agreement, so each call gives a different client key and
  // secret.
  int rc = GenerateKeyPair(curve, private_key, client_key);
  if (rc == TRSK_OK) rc = SharedSecret(curve, private_key, server_key, secret);
  if (rc == TRSK_OK) {
    tea->mode = encrypt_mode;
    // Only the first sizeof(tea->key) bytes of the secret are used; on failure |tea| is left
    // untouched.
    memcpy(tea->key, secret, sizeof(tea->key));
  }
  // The private key lives only for this agreement.
  mbedtls_platform_zeroize(private_key, sizeof(private_key));
  mbedtls_platform_zeroize(secret, sizeof(secret));
  return rc;
}

}  // namespace trsk
