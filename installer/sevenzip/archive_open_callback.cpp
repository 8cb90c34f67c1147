/*
 * Serves IInArchive::Open: progress reports are accepted and dropped, and any password request
 * aborts the open.
 */
#include "installer/sevenzip/archive_open_callback.h"

#include "framework/log/log.h"

Z7_COM7F_IMF(CArchiveOpenCallback::SetTotal(const UInt64*, const UInt64*)) { return S_OK; }

Z7_COM7F_IMF(CArchiveOpenCallback::SetCompleted(const UInt64*, const UInt64*)) { return S_OK; }

Z7_COM7F_IMF(CArchiveOpenCallback::CryptoGetTextPassword(BSTR* password)) {
  *password = nullptr;
  LogInfo(L"Error: %s", L"Password is not defined");
  // Aborting here, with the password left null, makes an archive that needs a password fail to
  // open.
  return E_ABORT;
}
