#pragma once

#include <windows.h>
// 7-Zip's headers need the COM types that WIN32_LEAN_AND_MEAN leaves out.
#include <ole2.h>

#include "7zip/IStream.h"
#include "Common/MyCom.h"

// An input stream over a file the caller holds open: the archive is read through the
// very handle under which it was checked, so nobody can swap the file in between. The
// handle is not closed here and must outlive the stream.
class CHandleInStream final : public IInStream, public IStreamGetSize, public CMyUnknownImp {
  Z7_COM_UNKNOWN_IMP_3(IInStream, ISequentialInStream, IStreamGetSize)
  Z7_IFACE_COM7_IMP(ISequentialInStream)
  Z7_IFACE_COM7_IMP(IInStream)
  Z7_IFACE_COM7_IMP(IStreamGetSize)

 public:
  explicit CHandleInStream(HANDLE file) : file_(file) {}

 private:
  HANDLE file_;
};
