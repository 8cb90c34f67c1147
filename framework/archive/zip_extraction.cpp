#include "framework/archive/zip_extraction.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <memory>

#include "framework/app/orvel_app.h"
#include "framework/archive/archive_entry_path.h"
#include "framework/archive/entry_output.h"
#include "framework/files/file_utils.h"
#include "framework/files/no_follow_file.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"
#include "zipkit/zip_archive.h"

namespace Utils {

namespace {

const int kBadPath = -1;

ProgressCallback OrNothing(ProgressCallback callback) {
  if (callback) return callback;
  return [](int, const std::wstring&) {};
}

// A failure of the archive itself is also an install error event.
void ReportArchiveFailure(const ProgressCallback& callback, const std::wstring& message) {
  if (COrvelApp* app = COrvelApp::Instance()) app->ReportError(kErrorUnzipPackage);
  callback(kErrorUnzipPackage, message);
}

// Takes over opened, which is null (with the last error set) when the archive did not open.
bool UnzipOpened(ZipArchive* opened, const std::wstring& zip_path, const std::wstring& destination,
                 const ProgressCallback& callback, int start, int end) {
  ScopedZip zip(opened);
  if (!zip) {
    const DWORD error = GetLastError();
    ReportArchiveFailure(callback, FormatString(L"OpenZip '%s' failed, error=%d", zip_path.c_str(),
                                                static_cast<int>(error)));
    return false;
  }
  return UnzipAllItems(zip.get(), destination, callback, start, end);
}

}  // namespace

void SetUnzipOutputBelow(ZipArchive* zip, CEntryOutput* output, std::wstring* refusal) {
  SetUnzipOutput(zip, [output, refusal](const std::wstring& name, bool folder, CScopedKernelHandle* file) {
    if (folder) {
      const WalkResult walked = output->MakeFolder(name);
      if (walked == WalkResult::kOpened) return kZipOk;
      if (walked != WalkResult::kLinked && walked != WalkResult::kRefused) return kZipWriteFailed;
      *refusal = DescribeWalkResult(walked);
    } else {
      const NoFollowOpen made = output->CreateFile(name, file);
      if (made == NoFollowOpen::kOpened) return kZipOk;
      if (made == NoFollowOpen::kFailed) return kZipWriteFailed;
      *refusal = DescribeNoFollowOpen(made);
    }
    LogError(L"UnzipItem '%s' refused, %s", output->last_path().c_str(), refusal->c_str());
    return kZipRefused;
  });
}

bool UnzipFile(const std::wstring& zip_path, const std::wstring& destination,
               ProgressCallback callback, int start, int end) {
  callback = OrNothing(std::move(callback));
  if (zip_path.empty()) {
    callback(kBadPath, FormatString(L"empty path, zipPath='%s'", zip_path.c_str()));
    return false;
  }
  if (!PathFileExistsW(zip_path.c_str())) {
    callback(kBadPath, FormatString(L"zip not found, path='%s'", zip_path.c_str()));
    return false;
  }
  return UnzipOpened(OpenZip(zip_path.c_str()), zip_path, destination, callback, start, end);
}

bool UnzipFile(HANDLE file, const std::wstring& zip_path, const std::wstring& destination,
               ProgressCallback callback, int start, int end) {
  callback = OrNothing(std::move(callback));
  return UnzipOpened(OpenZipHandle(file), zip_path, destination, callback, start, end);
}

bool UnzipFromHandle(HANDLE file, const std::wstring& destination, ProgressCallback callback,
                     int start, int end) {
  callback = OrNothing(std::move(callback));
  if (file == INVALID_HANDLE_VALUE || !file) {
    callback(kBadPath, L"invalid file handle");
    return false;
  }
  ScopedZip zip(OpenZipHandle(file));
  if (!zip) {
    const DWORD error = GetLastError();
    callback(kBadPath, FormatString(L"OpenZipHandle '0x%08x' failed, error=%d",
                                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(file)),
                                    static_cast<int>(error)));
    return false;
  }
  return UnzipAllItems(zip.get(), destination, callback, start, end);
}

bool UnzipAllItems(ZipArchive* zip, const std::wstring& destination,
                   const ProgressCallback& given_callback, int start, int end) {
  const ProgressCallback callback = OrNothing(given_callback);
  if (destination.empty()) {
    callback(kBadPath, L"empty dest path");
    return false;
  }
  const int created = SHCreateDirectoryExW(nullptr, destination.c_str(), nullptr);
  if (!IsExistingDirectory(destination)) {
    callback(kBadPath, FormatString(L"create target dir failed,path='%s', error=%d",
                                    destination.c_str(), created));
    return false;
  }
  CEntryOutput output(destination);
  std::wstring refusal;
  SetUnzipOutputBelow(zip, &output, &refusal);
  // The maker points at this call's locals; the archive may outlive the call.
  struct MakerReset {
    ZipArchive* zip;
    ~MakerReset() { SetUnzipOutput(zip, nullptr); }
  } maker_reset{zip};
  ZipResult result = SetUnzipBaseDir(zip, destination.c_str());
  if (result != kZipOk) {
    ReportArchiveFailure(callback, FormatString(L"SetUnzipBaseDir '%s' failed, error=%d",
                                                destination.c_str(), static_cast<int>(result)));
    return false;
  }
  ZipEntry entry{};
  result = GetZipItem(zip, -1, &entry);
  if (result != kZipOk) {
    ReportArchiveFailure(callback,
                         FormatString(L"GetZipItem -1 failed, error=%d", static_cast<int>(result)));
    return false;
  }
  const int count = entry.index;
  const double step = count > 0 ? static_cast<double>(end - start) / count : 0.0;
  for (int i = 0; i < count; ++i) {
    // A failed read would leave the previous entry's name in the record.
    result = GetZipItem(zip, i, &entry);
    if (result != kZipOk) {
      ReportArchiveFailure(callback, FormatString(L"GetZipItem %d failed, error=%d", i,
                                                  static_cast<int>(result)));
      return false;
    }
    if (!IsArchiveEntryInside(destination, entry.name)) {
      ReportArchiveFailure(callback,
                           FormatString(L"UnzipItem '%s' refused, path outside the target dir",
                                        entry.name));
      return false;
    }
    result = UnzipItem(zip, i, entry.name);
    // A link planted in the destination stops the extraction, whatever the entry.
    if (result == kZipRefused) {
      ReportArchiveFailure(callback, FormatString(L"UnzipItem '%s' refused, %s", entry.name, refusal.c_str()));
      return false;
    }
    // Directory entries and empty files may fail without loss.
    if (result != kZipOk && entry.uncompressedSize > 0) {
      ReportArchiveFailure(callback, FormatString(L"UnzipItem '%s' failed, error=%d", entry.name,
                                                  static_cast<int>(result)));
      return false;
    }
    callback(std::min(start + static_cast<int>(i * step), end - 1), L"");
  }
  callback(end, L"");
  return true;
}

}  // namespace Utils
