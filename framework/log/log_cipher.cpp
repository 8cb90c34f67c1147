#include "framework/log/log_cipher.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "framework/log/log.h"
#include "framework/text/base64.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

// PKCS#1 RSA public key, 512-bit modulus. The modulus begins with 0xF8, above any byte
// that starts a UTF-8 sequence (at most 0xF4), so every block of UTF-8 text is below it
// and raw RSA never refuses one. The private half is kept by whoever reads the logs.
const char kLogPublicKey[] =
    "-----BEGIN RSA PUBLIC KEY-----\n"
    "MEYCQQD4BA6RdlMSXQkZMMKcaQEH8u0hO/pAMzNKPVIRfc4onqhYlHmcphsYcVR0\n"
    "lPUQx8IwlP+1C3oRjU/ILO1LtoZxAgER\n"
    "-----END RSA PUBLIC KEY-----";

bool g_encode_disabled = false;
// Set by the first failure and kept: later spans only give their size.
bool g_encode_failed = false;

long CngEncryptBlock(void* key, const unsigned char* block, unsigned long size, unsigned char* out) {
  ULONG written = 0;
  return BCryptEncrypt(static_cast<BCRYPT_KEY_HANDLE>(key), const_cast<PUCHAR>(block), size,
                       nullptr, nullptr, 0, out, size, &written, BCRYPT_PAD_NONE);
}

LogBlockEncryptor g_encrypt_block = CngEncryptBlock;

class CAlgorithm {
 public:
  ~CAlgorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
  BCRYPT_ALG_HANDLE handle = nullptr;
};

class CKey {
 public:
  ~CKey() {
    if (handle) BCryptDestroyKey(handle);
  }
  BCRYPT_KEY_HANDLE handle = nullptr;
};

std::wstring SizeText(const std::string& text) {
  return L"str size:" + std::to_wstring(text.size());
}

// The failure is recorded before it is logged, so its own line shows only sizes.
void Fail(const std::wstring& message) {
  g_encode_failed = true;
  LogError(L"%s", message.c_str());
}

bool ImportKey(BCRYPT_ALG_HANDLE algorithm, CKey* key) {
  DWORD der_size = 0;
  if (!CryptStringToBinaryA(kLogPublicKey, 0, CRYPT_STRING_BASE64HEADER, nullptr, &der_size,
                            nullptr, nullptr)) {
    Fail(Utils::FormatString(L"CryptStringToBinary failed. %d", GetLastError()));
    return false;
  }
  std::vector<BYTE> der(der_size);
  if (!CryptStringToBinaryA(kLogPublicKey, 0, CRYPT_STRING_BASE64HEADER, der.data(), &der_size,
                            nullptr, nullptr)) {
    Fail(Utils::FormatString(L"CryptStringToBinary failed. %d", GetLastError()));
    return false;
  }
  DWORD blob_size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, CNG_RSA_PUBLIC_KEY_BLOB, der.data(), der_size, 0,
                           nullptr, nullptr, &blob_size)) {
    Fail(Utils::FormatString(L"CryptDecodeObjectEx failed. %d", GetLastError()));
    return false;
  }
  std::vector<BYTE> blob(blob_size);
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, CNG_RSA_PUBLIC_KEY_BLOB, der.data(), der_size, 0,
                           nullptr, blob.data(), &blob_size)) {
    Fail(Utils::FormatString(L"CryptDecodeObjectEx failed. %d", GetLastError()));
    return false;
  }
  const NTSTATUS status = BCryptImportKeyPair(algorithm, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key->handle,
                                              blob.data(), blob_size, 0);
  if (status != 0) {
    key->handle = nullptr;
    Fail(Utils::FormatString(L"Error code returned by BCryptImportKeyPair:%08x", status));
    return false;
  }
  return true;
}

}  // namespace

void SetLogEncodeDisabled(bool disabled) { g_encode_disabled = disabled; }

void SetLogBlockEncryptorForTesting(LogBlockEncryptor encryptor) {
  g_encrypt_block = encryptor ? encryptor : CngEncryptBlock;
  g_encode_failed = false;
}

std::wstring EncryptLogText(const std::wstring& span) {
  std::string text = Utils::WideToUtf8(span);
  if (g_encode_disabled || g_encode_failed) return SizeText(text);

  CAlgorithm algorithm;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_RSA_ALGORITHM, nullptr, 0);
  if (status != 0) {
    algorithm.handle = nullptr;
    Fail(Utils::FormatString(L"Failed to get algorithm provider..status:%08x", status));
    return SizeText(text);
  }
  CKey key;
  if (!ImportKey(algorithm.handle, &key)) return SizeText(text);

  // The padded size of one byte is the block size, the modulus length. Asked for the
  // whole text, CNG refuses any text longer than one padded block can carry.
  ULONG block_size = 0;
  status = BCryptEncrypt(key.handle, reinterpret_cast<PUCHAR>(&text[0]), 1, nullptr, nullptr, 0,
                         nullptr, 0, &block_size, BCRYPT_PAD_PKCS1);
  if (status != 0 || block_size == 0) {
    Fail(Utils::FormatString(L"Failed to get required size of buffer..status:%08x", status));
    return SizeText(text);
  }

  const size_t total = (text.size() + block_size - 1) / block_size * block_size;
  text.resize(total, '\0');
  std::string cipher(total, '\0');
  for (size_t offset = 0; offset < total; offset += block_size) {
    status = g_encrypt_block(key.handle, reinterpret_cast<const unsigned char*>(text.data()) + offset,
                             block_size, reinterpret_cast<unsigned char*>(&cipher[offset]));
    if (status != 0) {
      // The blocks so far are kept; the rest stays zero bytes.
      Fail(Utils::FormatString(L"Failed encrypt data..status:%08x", status));
      break;
    }
  }
  const std::string encoded = Utils::Base64EncodeBytes(cipher, false);
  return std::wstring(encoded.begin(), encoded.end());
}
