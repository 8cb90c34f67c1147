#pragma once

#include <windows.h>

#include <string>

namespace Utils {

// Loads <System32>\name only when its signature verifies, embedded or through a system
// catalog; else logs and gives null. Guards against a planted DLL of the same name.
HMODULE LoadMicrosoftSystem32Dll(const std::wstring& name);

// WinVerifyTrust of the file's own signature; no UI, no revocation check, cached URLs only.
bool VerifyEmbeddedSignature(const std::wstring& path);
// True when one of the first five system catalogs holding the file's hash vouches for it.
bool VerifyCatalogSignature(const std::wstring& path);

struct SignerName {
  std::wstring name;
  // Set by every check: true only when this call read the name from a signature that
  // verified (status 0). A name from a failed signature (a changed file, say) is for
  // logging, never for trust.
  bool verified = false;
};

// Returns WinVerifyTrust's status (0 = trusted, TRUST_E_NOSIGNATURE, TRUST_E_BAD_DIGEST
// ...). The first signer's name is stored whatever the status; an unsigned file leaves
// the name untouched. With a handle open on path, the content read is that of the handle.
// The last error is the verification's, which tells why a file counts as unsigned.
LONG VerifyFileSignature(const std::wstring& path, SignerName* signer, HANDLE file = nullptr);

// Tests only: Wine's own System32 files carry no signature, so a test that needs
// LoadMicrosoftSystem32Dll to succeed there decides trust itself. Null restores the check.
using SystemFileTrustCheck = bool (*)(const std::wstring& path);
void SetSystemFileTrustForTesting(SystemFileTrustCheck check);

}  // namespace Utils
