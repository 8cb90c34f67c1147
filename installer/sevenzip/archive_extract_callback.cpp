#include "installer/sevenzip/archive_extract_callback.h"

#include "Windows/FileDir.h"
#include "Windows/PropVariant.h"
#include "framework/archive/archive_entry_path.h"
#include "framework/archive/entry_output.h"
#include "framework/files/directory_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"
#include "installer/log_callback.h"

namespace {

using NArchive::NExtract::NAskMode::kExtract;
using NWindows::NCOM::CPropVariant;

const wchar_t kEmptyFileAlias[] = L"[Content]";

const wchar_t* const kResultTexts[] = {
    L"Unsupported Method",
    L"Data Error",
    L"CRC Failed",
    L"Unavailable data",
    L"Unexpected end of data",
    L"There are some data after the end of the payload data",
    L"Is not archive",
    L"Headers Error",
};

bool IsUnsigned(VARTYPE vt) { return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8; }

}  // namespace

void CArchiveExtractCallback::Init(IInArchive* archive, const std::wstring& directory,
                                   ProgressCallback progress, std::vector<std::wstring>* entries,
                                   int progressStart, int progressEnd) {
  archive_ = archive;
  directoryPath_ = Utils::EnsureTrailingBackslash(directory);
  output_ = Utils::CEntryOutput(directoryPath_);
  progress_ = progress ? std::move(progress) : _LogCallback(L"7z");
  entryList_ = entries;
  progressStart_ = progressStart;
  progressEnd_ = progressEnd;
}

Z7_COM7F_IMF(CArchiveExtractCallback::SetTotal(UInt64 total)) {
  total_ = total;
  return S_OK;
}

Z7_COM7F_IMF(CArchiveExtractCallback::SetCompleted(const UInt64* completed)) {
  if (completed) completed_ = *completed;
  return S_OK;
}

Z7_COM7F_IMF(CArchiveExtractCallback::GetStream(UInt32 index, ISequentialOutStream** outStream,
                                                Int32 askExtractMode)) {
  *outStream = nullptr;
  outFileStream_.Release();
  outFileStreamSpec_ = nullptr;
  {
    CPropVariant prop;
    RINOK(archive_->GetProperty(index, kpidPath, &prop))
    if (prop.vt == VT_BSTR && prop.bstrVal && *prop.bstrVal) {
      filePath_ = prop.bstrVal;
    } else if (prop.vt == VT_EMPTY || prop.vt == VT_BSTR) {
      filePath_ = kEmptyFileAlias;
    } else {
      return E_FAIL;
    }
  }
  if (askExtractMode != kExtract) return S_OK;
  RINOK(_ReadEntryProperties(index))

  // 7-Zip hands back stored names with '/' turned into '\' and nothing else checked
  // ("..\x", "C:\x"); joined to the destination they would write anywhere.
  if (!Utils::IsArchiveEntryInside(directoryPath_, filePath_)) {
    LogInfo(L"Error: %s", L"Entry path is outside the destination");
    LogInfo(L"%s", filePath_.c_str());
    return E_FAIL;
  }
  diskFilePath_ = directoryPath_ + filePath_;
  const size_t slash = filePath_.find_last_of(L"\\/");
  const std::wstring folder =
      isDir_ ? filePath_ : (slash == std::wstring::npos ? std::wstring() : filePath_.substr(0, slash));
  RINOK(_MakeFolder(folder))
  return isDir_ ? S_OK : _OpenOutput(outStream);
}

// The folders below the destination are made on a walk of handles from it: a link a user
// left at a folder's name, or on the way to it, is neither entered nor made a folder in
// where it leads. The destination itself may be missing (the installer moves the old one
// aside, and the first entry can be a file at the top).
HRESULT CArchiveExtractCallback::_MakeFolder(const std::wstring& below) {
  if (!destinationMade_) {
    NWindows::NFile::NDir::CreateComplexDir(directoryPath_.c_str());
    destinationMade_ = true;
  }
  const Utils::WalkResult walked = output_.MakeFolder(below);
  if (walked == Utils::WalkResult::kLinked || walked == Utils::WalkResult::kRefused ||
      walked == Utils::WalkResult::kBadName) {
    LogInfo(L"Error: %s", L"Output folder is a link");
    LogInfo(L"%s", output_.last_path().c_str());
    return E_ABORT;
  }
  // A folder that cannot be made fails its first file, which says so.
  return S_OK;
}

HRESULT CArchiveExtractCallback::_ReadEntryProperties(UInt32 index) {
  CPropVariant attrib;
  RINOK(archive_->GetProperty(index, kpidAttrib, &attrib))
  if (attrib.vt != VT_EMPTY && attrib.vt != VT_UI4) return E_FAIL;
  attribDefined_ = attrib.vt == VT_UI4;
  attrib_ = attribDefined_ ? attrib.ulVal : 0;

  CPropVariant isDir;
  RINOK(archive_->GetProperty(index, kpidIsDir, &isDir))
  if (isDir.vt != VT_EMPTY && isDir.vt != VT_BOOL) return E_FAIL;
  isDir_ = isDir.vt == VT_BOOL && isDir.boolVal != VARIANT_FALSE;

  CPropVariant mTime;
  RINOK(archive_->GetProperty(index, kpidMTime, &mTime))
  if (mTime.vt != VT_EMPTY && mTime.vt != VT_FILETIME) return E_FAIL;
  mTimeDefined_ = mTime.vt == VT_FILETIME;
  if (mTimeDefined_) mTime_ = mTime.filetime;

  CPropVariant size;
  RINOK(archive_->GetProperty(index, kpidSize, &size))
  if (size.vt != VT_EMPTY && !IsUnsigned(size.vt)) return E_FAIL;
  return S_OK;
}

// A file of the destination's own at the entry's name is replaced; a link there, on the
// way, or a file with a second name refuses the entry rather than writing (or deleting)
// whatever it leads to.
HRESULT CArchiveExtractCallback::_OpenOutput(ISequentialOutStream** outStream) {
  const wchar_t* path = diskFilePath_.c_str();
  CScopedKernelHandle made;
  bool notCleared = false;
  const Utils::NoFollowOpen opened = output_.CreateFile(filePath_, &made, &notCleared);
  if (opened != Utils::NoFollowOpen::kOpened) {
    LogInfo(L"Error: %s", notCleared                                     ? L"Cannot delete output file"
                          : opened == Utils::NoFollowOpen::kFailed ? L"Cannot open output file"
                                                                   : L"Output file name is a link");
    LogInfo(L"%s", path);
    if (opened != Utils::NoFollowOpen::kFailed) {
      LogError(L"Extract7zArchive '%s' refused, %s", path, Utils::DescribeNoFollowOpen(opened));
    }
    return E_ABORT;
  }
  outFileStreamSpec_ = new CHandleOutStream(std::move(made));
  CMyComPtr<ISequentialOutStream> stream(outFileStreamSpec_);
  outFileStream_ = stream;
  *outStream = stream.Detach();
  return S_OK;
}

Z7_COM7F_IMF(CArchiveExtractCallback::PrepareOperation(Int32 askExtractMode)) {
  extractMode_ = askExtractMode == kExtract;
  return S_OK;
}

Z7_COM7F_IMF(CArchiveExtractCallback::SetOperationResult(Int32 result)) {
  if (result != NArchive::NExtract::NOperationResult::kOK) {
    ++numErrors_;
    lastFailedResult_ = result;
    LogInfo(L"%s", L"  :  ");
    if (result >= 1 && result <= static_cast<Int32>(ARRAYSIZE(kResultTexts))) {
      LogInfo(L"%s", L"Error : ");
      LogInfo(L"%s", kResultTexts[result - 1]);
    } else {
      LogInfo(L"%s", L"Error #");
      LogInfo(L"%d", static_cast<int>(result));
    }
  }
  // The high word may carry a POSIX mode; Windows takes only the low attribute bits.
  DWORD attributes = attrib_;
  if (attributes & 0xF0000000) attributes &= 0x3FFF;
  // A file made just now already has the archive bit alone.
  const bool setAttributes = extractMode_ && attribDefined_ && (isDir_ || attributes != FILE_ATTRIBUTE_ARCHIVE);
  if (outFileStream_) {
    // A damaged entry's partial file must not pass for it; only the file made for it goes.
    if (result != NArchive::NExtract::NOperationResult::kOK) {
      outFileStreamSpec_->Discard();
    } else {
      outFileStreamSpec_->SetTimeAndAttributes(mTimeDefined_ ? &mTime_ : nullptr,
                                               setAttributes ? &attributes : nullptr);
    }
    const HRESULT closed = outFileStreamSpec_->Close();
    outFileStream_.Release();
    outFileStreamSpec_ = nullptr;
    if (closed != S_OK) return closed;
  } else if (setAttributes && isDir_) {
    output_.SetFolderAttributes(filePath_, attributes);
  }
  if (entryList_) entryList_->push_back(filePath_);
  _ReportProgress();
  return S_OK;
}

void CArchiveExtractCallback::_ReportProgress() {
  const UInt64 total = total_;
  if (total == 0) return;
  const int64_t scaled = static_cast<int64_t>(progressEnd_ - progressStart_) *
                         static_cast<int64_t>(static_cast<UInt64>(completed_));
  int value = progressStart_ + static_cast<int>(static_cast<UInt64>(scaled) / total);
  if (value > progressEnd_) value = progressEnd_;
  progress_(value, filePath_);
}

Z7_COM7F_IMF(CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password)) {
  *password = nullptr;
  LogInfo(L"Error: %s", L"Password is not defined");
  return E_ABORT;
}
