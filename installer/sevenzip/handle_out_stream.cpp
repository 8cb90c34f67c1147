/*
 * Writes, dates and deletes an extracted entry through the one handle it owns. After Close has
 * released that handle, Write fails with ERROR_INVALID_HANDLE and the other calls do nothing.
 */
#include "installer/sevenzip/handle_out_stream.h"

#include "framework/files/relative_open.h"

Z7_COM7F_IMF(CHandleOutStream::Write(const void* data, UInt32 size, UInt32* processedSize)) {
  DWORD written = 0;
  const BOOL ok = file_.valid() && WriteFile(file_.get(), data, size, &written, nullptr);
  if (processedSize) *processedSize = written;
  return ok ? S_OK : HRESULT_FROM_WIN32(file_.valid() ? GetLastError() : ERROR_INVALID_HANDLE);
}

void CHandleOutStream::SetTimeAndAttributes(const FILETIME* mtime, const DWORD* attributes) {
  // With neither value given there is nothing to set, so no call is made.
  if (!file_.valid() || (!mtime && !attributes)) return;
  FILE_BASIC_INFO basic = {};  // zero leaves a field as it is
  if (mtime) {
    basic.LastWriteTime.LowPart = mtime->dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(mtime->dwHighDateTime);
  }
  if (attributes) basic.FileAttributes = *attributes;
  SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic, sizeof(basic));
}

void CHandleOutStream::Discard() {
  if (file_.valid()) Utils::DeleteThroughHandle(file_.get());
}

HRESULT CHandleOutStream::Close() {
  if (!file_.valid()) return S_OK;
  // release() takes the handle from the scoped holder first, so it is not closed twice and a
  // second Close returns S_OK.
  return CloseHandle(file_.release()) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}
