#pragma once

#include <windows.h>
// 7-Zip's headers need the COM types that WIN32_LEAN_AND_MEAN leaves out.
#include <ole2.h>

#include "7zip/Archive/IArchive.h"
#include "7zip/IPassword.h"
#include "Common/MyCom.h"

// Given to IInArchive::Open. Knows no password, so an archive with enciphered headers
// does not open.
class CArchiveOpenCallback final : public IArchiveOpenCallback,
                                   public ICryptoGetTextPassword,
                                   public CMyUnknownImp {
  // IUnknown answers with the password interface, as 7-Zip's own clients do; the
  // object deletes itself with its last reference.
  Z7_COM_UNKNOWN_IMP_1(ICryptoGetTextPassword)

 public:
  Z7_IFACE_COM7_IMP(IArchiveOpenCallback)
  Z7_IFACE_COM7_IMP(ICryptoGetTextPassword)
};
