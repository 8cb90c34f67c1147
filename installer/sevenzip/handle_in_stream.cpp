/*
 * Serves 7-Zip's input stream calls straight from a Windows file handle, and reports each Win32
 * failure as an HRESULT built from GetLastError.
 */
#include "installer/sevenzip/handle_in_stream.h"

Z7_COM7F_IMF(CHandleInStream::Read(void* data, UInt32 size, UInt32* processedSize)) {
  DWORD read = 0;
  const BOOL ok = ReadFile(file_, data, size, &read, nullptr);
  if (processedSize) *processedSize = read;
  return ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

Z7_COM7F_IMF(CHandleInStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition)) {
  // 7-Zip's seek origins 0, 1 and 2 equal FILE_BEGIN, FILE_CURRENT and FILE_END, so the value
  // passes through unchanged; a higher one is refused.
  if (seekOrigin > FILE_END) return STG_E_INVALIDFUNCTION;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position = {};
  if (!SetFilePointerEx(file_, distance, &position, seekOrigin)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  if (newPosition) *newPosition = static_cast<UInt64>(position.QuadPart);
  return S_OK;
}

Z7_COM7F_IMF(CHandleInStream::GetSize(UInt64* size)) {
  LARGE_INTEGER length = {};
  if (!GetFileSizeEx(file_, &length)) return HRESULT_FROM_WIN32(GetLastError());
  *size = static_cast<UInt64>(length.QuadPart);
  return S_OK;
}
