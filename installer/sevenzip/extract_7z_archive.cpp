#include "installer/sevenzip/extract_7z_archive.h"

#include "framework/log/log.h"
#include "installer/sevenzip/archive_extract_callback.h"
#include "installer/sevenzip/archive_open_callback.h"
#include "installer/sevenzip/handle_in_stream.h"
// After the client's headers, which bring the COM types it needs.
#include "Windows/PropVariant.h"

namespace {

// {23170F69-40C1-278A-1000-000110070000}: 7-Zip's handler of the 7z format.
const GUID kClsid7zFormat = {0x23170F69, 0x40C1, 0x278A,
                             {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};
const UInt64 kMaxCheckStartPosition = 0x800000;
// The library's multi-threaded LZMA2 decoder holds one whole block (four times the
// dictionary, up to 256 MB, plus its packed bytes) per thread while the blocks wait their
// turn for the output file, and by default it may take half the machine's memory for that:
// a 1 GiB entry of a 16 MB-dictionary package took a gigabyte. Within this budget it runs
// as many threads as fit, and a single one (which needs just the dictionary) otherwise;
// writing the files is what bounds the speed, not the decoding.
const UInt64 kDecoderMemoryLimit = 160ull << 20;

using CreateObjectFunc = HRESULT(WINAPI*)(const GUID* clsid, const GUID* iid, void** out);

class CScopedLibrary {
 public:
  explicit CScopedLibrary(HMODULE module) : module_(module) {}
  ~CScopedLibrary() {
    if (module_) FreeLibrary(module_);
  }
  CScopedLibrary(const CScopedLibrary&) = delete;
  CScopedLibrary& operator=(const CScopedLibrary&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

void LogFailure(const wchar_t* message) { LogInfo(L"Error: %s", message); }

// The cause of a failure, logged and left as the last error for the caller's own line:
// a Win32 error, or the library's HRESULT.
void LogCause(const wchar_t* step, DWORD error) {
  LogError(L"Extract7zArchive %s failed, error=%d", step, static_cast<int>(error));
  SetLastError(error);
}

// A build of the library without the interface has no multi-threaded decoder to bound.
void LimitDecoderMemory(IInArchive* archive) {
  CMyComPtr<ISetProperties> properties;
  if (archive->QueryInterface(IID_ISetProperties, reinterpret_cast<void**>(&properties)) != S_OK) {
    return;
  }
  const wchar_t* const names[] = {L"memuse"};
  NWindows::NCOM::CPropVariant values[1];
  values[0] = kDecoderMemoryLimit;
  const HRESULT result = properties->SetProperties(names, values, 1);
  if (result != S_OK) {
    LogWarn(L"Extract7zArchive decoder memory limit refused, error=%d", static_cast<int>(result));
  }
}

// held: the archive open by the caller, or null to open archive_path here.
bool Extract(HMODULE library, HANDLE held, const std::wstring& archive_path,
             const std::wstring& destination, ProgressCallback progress,
             std::vector<std::wstring>* entries, int start, int end) {
  auto create_object = reinterpret_cast<CreateObjectFunc>(
      reinterpret_cast<void*>(GetProcAddress(library, "CreateObject")));
  if (!create_object) {
    const DWORD error = GetLastError();
    LogFailure(L"Cannot get CreateObject");
    LogCause(L"GetProcAddress", error);
    return false;
  }
  CMyComPtr<IInArchive> archive;
  const HRESULT created = create_object(&kClsid7zFormat, &IID_IInArchive, reinterpret_cast<void**>(&archive));
  if (created != S_OK) {
    LogFailure(L"Cannot get class object");
    LogCause(L"CreateObject", static_cast<DWORD>(created));
    return false;
  }
  LimitDecoderMemory(archive);

  CMyComPtr<IInStream> file;
  if (held) {
    // The 7z handler takes the stream's position for the archive's start.
    file = new CHandleInStream(held);
    file->Seek(0, STREAM_SEEK_SET, nullptr);
  } else {
    CInFileStream* file_spec = new CInFileStream;
    file = file_spec;
    if (!file_spec->Open(archive_path.c_str())) {
      const DWORD error = GetLastError();
      LogFailure(L"Cannot open archive file");
      LogInfo(L"%s", archive_path.c_str());
      LogCause(L"open file", error);
      return false;
    }
  }
  CMyComPtr<IArchiveOpenCallback> open_callback(new CArchiveOpenCallback);
  const HRESULT opened = archive->Open(file, &kMaxCheckStartPosition, open_callback);
  if (opened != S_OK) {
    LogFailure(L"Cannot open file as archive");
    LogInfo(L"%s", archive_path.c_str());
    // S_FALSE: the file is not a 7z archive.
    LogCause(L"Open", opened == S_FALSE ? static_cast<DWORD>(ERROR_BAD_FORMAT) : static_cast<DWORD>(opened));
    return false;
  }

  CArchiveExtractCallback* extract_spec = new CArchiveExtractCallback;
  CMyComPtr<IArchiveExtractCallback> extract_callback(extract_spec);
  extract_spec->Init(archive, destination, std::move(progress), entries, start, end);
  const HRESULT result = archive->Extract(nullptr, static_cast<UInt32>(-1), 0, extract_callback);
  archive->Close();
  if (result != S_OK) {
    LogFailure(L"Extract Error");
    LogCause(L"Extract", static_cast<DWORD>(result));
    return false;
  }
  // A damaged entry is not installed (its partial file is deleted): neither is the package.
  if (extract_spec->GetNumErrors() != 0) {
    LogInfo(L"Error: %d entries failed", extract_spec->GetNumErrors());
    const Int32 failed = extract_spec->GetLastFailedResult();
    LogError(L"Extract7zArchive entry failed, result=%d", static_cast<int>(failed));
    LogCause(L"Extract", failed == NArchive::NExtract::NOperationResult::kCRCError
                             ? static_cast<DWORD>(ERROR_CRC)
                             : static_cast<DWORD>(ERROR_INVALID_DATA));
    return false;
  }
  return true;
}

bool LoadAndExtract(const std::wstring& library_path, HANDLE held, const std::wstring& archive_path,
                    const std::wstring& destination, ProgressCallback progress,
                    std::vector<std::wstring>* entries, int start, int end) {
  // Declared first so that every COM object of the library is released before it goes.
  DWORD error = ERROR_SUCCESS;
  {
    CScopedLibrary library(LoadLibraryW(library_path.c_str()));
    if (!library.get()) {
      error = GetLastError();
      LogFailure(L"Cannot load 7-zip library");
      LogCause(L"LoadLibrary", error);
      return false;
    }
    if (Extract(library.get(), held, archive_path, destination, std::move(progress), entries, start, end)) {
      return true;
    }
    error = GetLastError();
  }
  // Freeing the library must not hide why it failed.
  SetLastError(error);
  return false;
}

}  // namespace

bool Extract7zArchive(const std::wstring& library_path, const std::wstring& archive_path,
                      const std::wstring& destination, ProgressCallback progress,
                      std::vector<std::wstring>* entries, int start, int end) {
  return LoadAndExtract(library_path, nullptr, archive_path, destination, std::move(progress),
                        entries, start, end);
}

bool Extract7zArchiveFromFile(const std::wstring& library_path, HANDLE archive,
                              const std::wstring& archive_path, const std::wstring& destination,
                              ProgressCallback progress, std::vector<std::wstring>* entries,
                              int start, int end) {
  return LoadAndExtract(library_path, archive, archive_path, destination, std::move(progress),
                        entries, start, end);
}
