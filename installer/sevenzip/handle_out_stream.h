#pragma once

#include <windows.h>
// 7-Zip's headers need the COM types that WIN32_LEAN_AND_MEAN leaves out.
#include <ole2.h>

#include <utility>

#include "7zip/IStream.h"
#include "Common/MyCom.h"
#include "framework/system/scoped_handle.h"

// An output stream over an entry's file, made and checked by the caller: the entry is
// written, dated and (when it failed) deleted through the very handle it was made under,
// never again by its name, which a link could lead elsewhere by then.
class CHandleOutStream final : public ISequentialOutStream, public CMyUnknownImp {
  Z7_COM_UNKNOWN_IMP_0
  Z7_IFACE_COM7_IMP(ISequentialOutStream)

 public:
  explicit CHandleOutStream(CScopedKernelHandle file) : file_(std::move(file)) {}

  // Either may be null: that one is left as it is.
  void SetTimeAndAttributes(const FILETIME* mtime, const DWORD* attributes);
  // The file goes when the stream closes.
  void Discard();
  // S_OK, or the failure of the close.
  HRESULT Close();

 private:
  CScopedKernelHandle file_;
};
