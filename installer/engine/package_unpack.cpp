#include "installer/engine/package_unpack.h"

#include <windows.h>

#include "framework/archive/zip_extraction.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/seven_zip_library_dir.h"
#include "installer/sevenzip/extract_7z_archive.h"
#include "installer/sevenzip/packed_resource.h"

namespace {

constexpr int kSevenZipLibraryResource = 109;
constexpr size_t kFileListLimit = 0xFFFFF;

}  // namespace

void WriteFileList(const std::wstring& destination, const std::vector<std::wstring>& entries) {
  std::string list;
  for (const std::wstring& entry : entries) {
    const std::string line = Utils::WideToUtf8(entry) + "\n";
    if (list.size() + line.size() > kFileListLimit) {
      LogError(L"Write filelist.ini size exceed 1MB");
      break;
    }
    list += line;
  }
  Utils::WriteStringToFile(Utils::JoinPath(destination, L"filelist.ini"), list, false);
}

bool ReleaseAndExtract7z(HANDLE package, const std::wstring& package_path, const std::wstring& library_path,
                         const std::wstring& destination, ProgressCallback callback, int start,
                         int end, std::wstring* released) {
  const int result = ReleasePackedResourceToFile(
      GetModuleHandleW(nullptr), kSevenZipLibraryResource, L"BIN", library_path);
  if (result != 0) {
    LogError(L"InstallUtils::Install release 7z_dll.dll to '%s' failed, error=%d",
             library_path.c_str(), static_cast<int>(GetLastError()));
    if (result != -1) *released = library_path;
    return false;
  }
  *released = library_path;
  // Nobody may change the library between its release and its load.
  CScopedKernelHandle hold(CreateFileW(library_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!hold.valid()) {
    LogError(L"InstallUtils::Install hold '%s' failed, error=%d", library_path.c_str(),
             static_cast<int>(GetLastError()));
    return false;
  }
  std::vector<std::wstring> entries;
  if (!Extract7zArchiveFromFile(library_path, package, package_path, destination, callback, &entries,
                                start, end)) {
    return false;
  }
  WriteFileList(destination, entries);
  return true;
}

int UnzipPackage(const std::wstring& package_path, const std::wstring& destination,
                 ProgressCallback callback, int start, int end) {
  // Held without write sharing from the check of its kind to the end of the extraction.
  CScopedKernelHandle package(CreateFileW(package_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!package.valid()) {
    // The zip road names what is wrong with the path (missing, empty) to the callback.
    if (!Utils::UnzipFile(package_path, destination, callback, start, end)) {
      LogError(L"Unzip failed, zip_path: %s, error=%d", package_path.c_str(),
               static_cast<int>(GetLastError()));
      return -7;
    }
    return 0;
  }
  return UnzipPackageFile(package.get(), package_path, destination, std::move(callback), start, end);
}

int UnzipPackageFile(HANDLE package, const std::wstring& package_path,
                     const std::wstring& destination, ProgressCallback callback, int start,
                     int end) {
  bool ok = false;
  CSevenZipLibraryDir::RemoveLeftovers();
  if (Utils::IsSevenZipFile(package)) {
    const CSevenZipLibraryDir library_dir;
    if (!library_dir.path().empty()) {
      std::wstring released;
      ok = ReleaseAndExtract7z(package, package_path, Utils::JoinPath(library_dir.path(), L"7z_dll.dll"),
                               destination, callback, start, end, &released);
      if (!released.empty()) DeleteFileW(released.c_str());
    }
  } else {
    ok = Utils::UnzipFile(package, package_path, destination, callback, start, end);
  }
  if (!ok) {
    LogError(L"Unzip failed, zip_path: %s, error=%d", package_path.c_str(),
             static_cast<int>(GetLastError()));
    return -7;
  }
  return 0;
}
