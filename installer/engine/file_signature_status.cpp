/*
 * Turns a verification status and the last error it left into the single line to print.
 * PrintFileSignatureStatus verifies a UTF-8 path and prints that line.
 */
#include "installer/engine/file_signature_status.h"

#include <wintrust.h>

#include <cstdio>

#include "framework/system/trust_utils.h"
#include "framework/text/text_conversion.h"

std::string FileSignatureStatusText(LONG status, DWORD last_error, const std::string& path) {
  switch (status) {
    case ERROR_SUCCESS:
      return "The file \"" + path + "\" is signed and the signature was verified.\n";
    case TRUST_E_NOSIGNATURE:
      // Only these last errors say that there is no signature; any other one means the
      // check itself went wrong.
      if (last_error == static_cast<DWORD>(TRUST_E_NOSIGNATURE) ||
          last_error == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
          last_error == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN)) {
        return "The file \"" + path + "\" is not signed.\n";
      }
      return "An unknown error occurred trying to verify the signature of the \"" + path + "\" file.\n";
    case TRUST_E_EXPLICIT_DISTRUST:
      return "The signature is present, but specifically disallowed.\n";
    case TRUST_E_SUBJECT_NOT_TRUSTED:
      return "The signature is present, but not trusted.\n";
    case CRYPT_E_SECURITY_SETTINGS:
      return "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher wasn't "
             "explicitly trusted by the admin and admin policy has disabled user trust. No signature, "
             "publisher or timestamp errors.\n";
    default: {
      // Unlisted statuses print in hex and without the path: TRUST_E_BAD_DIGEST gives 0x80096010.
      char line[64];
      snprintf(line, sizeof(line), "Error is: 0x%x. source file: \n", static_cast<unsigned>(status));
      return line;
    }
  }
}

LONG PrintFileSignatureStatus(const std::string& path) {
  const LONG status = Utils::VerifyFileSignature(Utils::Utf8ToWide(path), nullptr);
  // Read right after verification, before fputs can change it.
  const DWORD last_error = GetLastError();
  fputs(FileSignatureStatusText(status, last_error, path).c_str(), stdout);
  fflush(stdout);
  return status;
}
