#pragma once

#include <windows.h>
// 7-Zip's headers need the COM types that WIN32_LEAN_AND_MEAN leaves out.
#include <ole2.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "7zip/Archive/IArchive.h"
#include "7zip/Common/FileStreams.h"
#include "7zip/IPassword.h"
#include "Common/MyCom.h"
#include "framework/archive/entry_output.h"
#include "framework/log/install_events.h"
#include "installer/sevenzip/handle_out_stream.h"

// Given to IInArchive::Extract: writes each entry below the destination directory, maps
// the library's byte progress onto the caller's range and collects the entry paths.
class CArchiveExtractCallback final : public IArchiveExtractCallback,
                                      public ICryptoGetTextPassword,
                                      public CMyUnknownImp {
  // IUnknown answers with the password interface, as 7-Zip's own clients do; the
  // object deletes itself with its last reference.
  Z7_COM_UNKNOWN_IMP_1(ICryptoGetTextPassword)

 public:
  // An empty progress callback logs instead; entries may be null.
  void Init(IInArchive* archive, const std::wstring& directory, ProgressCallback progress,
            std::vector<std::wstring>* entries, int progressStart, int progressEnd);
  // Entries that were not written cleanly (data, CRC or close errors).
  int GetNumErrors() const { return numErrors_; }
  // The operation result of the last entry that failed (0 when none did).
  Int32 GetLastFailedResult() const { return lastFailedResult_; }

  Z7_IFACE_COM7_IMP(IProgress)
  Z7_IFACE_COM7_IMP(IArchiveExtractCallback)
  Z7_IFACE_COM7_IMP(ICryptoGetTextPassword)

 private:
  HRESULT _ReadEntryProperties(UInt32 index);
  HRESULT _OpenOutput(ISequentialOutStream** outStream);
  HRESULT _MakeFolder(const std::wstring& below);
  void _ReportProgress();

  CMyComPtr<IInArchive> archive_;
  std::wstring directoryPath_;
  std::wstring filePath_;
  std::wstring diskFilePath_;
  Utils::CEntryOutput output_;
  bool destinationMade_ = false;
  bool extractMode_ = false;
  bool mTimeDefined_ = false;
  FILETIME mTime_{};
  bool attribDefined_ = false;
  UInt32 attrib_ = 0;
  bool isDir_ = false;
  CMyComPtr<ISequentialOutStream> outFileStream_;
  CHandleOutStream* outFileStreamSpec_ = nullptr;
  ProgressCallback progress_;
  std::vector<std::wstring>* entryList_ = nullptr;
  int progressStart_ = 0;
  int progressEnd_ = 100;
  // Set from the library's decoder threads.
  std::atomic<UInt64> total_{0};
  std::atomic<UInt64> completed_{0};
  int numErrors_ = 0;
  Int32 lastFailedResult_ = 0;
};
