// Adds a PEM certificate to the machine's trusted roots of the current Wine prefix, so
// that WinHTTP accepts the loopback stand-in services' certificates.
//   trust_test_ca.exe <ca.pem>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Exit codes are 2 for wrong usage, 1 for any failure and 0 once the certificate is stored.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trust_test_ca <ca.pem>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  // This first call, with no buffer, only reports the decoded size. Empty input or text without a
  // PEM header fails here.
  if (text.empty() ||
      !CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "trust_test_ca: no PEM certificate in the file\n");
    return 1;
  }
  std::vector<BYTE> der(size);
  // The second call fills der and leaves size at the actual length used below.
  CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) {
    std::fprintf(stderr, "trust_test_ca: CertOpenStore error=%lu\n", GetLastError());
    return 1;
  }
  // Replacing an existing copy lets repeated runs with the same certificate succeed.
  const BOOL added = CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  // Saved before CertCloseStore, which could overwrite the last error.
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "trust_test_ca: CertAddEncodedCertificateToStore error=%lu\n", error);
    return 1;
  }
  return 0;
}
