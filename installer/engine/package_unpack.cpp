/*
 * Unpacks an installation package into a folder, reading it through a handle held open so that the
 * bytes unpacked are the bytes the caller checked. A 7z package goes through a 7-Zip library taken
 * from a resource of the running executable and written into a fresh library folder. That library
 * is loaded by its path only after checking that the path still leads to the written file. Any
 * other package goes to the zip extractor. A successful 7z extraction also leaves filelist.ini
 * listing the entries, and a test hook, null in normal runs, is called with each path after
 * writing and before use.
 */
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
constexpr wchar_t kSevenZipLibraryName[] = L"7z_dll.dll";
// Just under 1 MiB (1048575 bytes). WriteFileList stops at the first line that would cross it, so
// the list keeps whole lines only.
constexpr size_t kFileListLimit = 0xFFFFF;

BeforeUseHook g_before_use = nullptr;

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
  // An empty entry list yields an empty file.
  Utils::WriteStringToFile(Utils::JoinPath(destination, L"filelist.ini"), list, false);
}

void SetBeforeUseHookForTesting(BeforeUseHook hook) { g_before_use = hook; }

bool ReleaseAndExtract7z(HANDLE package, const std::wstring& package_path, CSevenZipLibraryDir* library_dir,
                         const std::wstring& destination, ProgressCallback callback, int start, int end) {
  const std::wstring library_path = Utils::JoinPath(library_dir->path(), kSevenZipLibraryName);
  std::string library;
  if (!LoadPackedResource(GetModuleHandleW(nullptr), kSevenZipLibraryResource, L"BIN", &library) ||
      !library_dir->Release(library, kSevenZipLibraryName)) {
    LogError(L"InstallUtils::Install release 7z_dll.dll to '%s' failed, error=%d",
             library_path.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  // The hook may swap the file at this point; the held check below is what catches that.
  if (g_before_use) g_before_use(library_path);
  // The loader opens the library by name: it must still be the file held.
  if (!library_dir->IsHeldAtPath()) {
    LogError(L"InstallUtils::Install 7z_dll.dll at '%s' is not the one released", library_path.c_str());
    return false;
  }
  std::vector<std::wstring> entries;
  // The library is loaded from library_path, while the package is read through its handle and
  // never reopened by name.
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
  // When the path cannot be opened, the path-based zip extractor runs anyway so that its callback
  // reports the cause; its failure also yields -7.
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
  DWORD error = ERROR_SUCCESS;
  if (g_before_use) g_before_use(package_path);
  CSevenZipLibraryDir::RemoveLeftovers();
  if (Utils::IsSevenZipFile(package)) {
    CSevenZipLibraryDir library_dir;
    // Taken right after the library folder is made, so that an empty path logs why making it
    // failed.
    error = GetLastError();
    if (!library_dir.path().empty()) {
      ok = ReleaseAndExtract7z(package, package_path, &library_dir, destination, callback, start, end);
      error = GetLastError();
    }
    // Removing the library and its folder must not hide why the extraction failed.
  } else {
    ok = Utils::UnzipFile(package, package_path, destination, callback, start, end);
    error = GetLastError();
  }
  if (!ok) {
    LogError(L"Unzip failed, zip_path: %s, error=%d", package_path.c_str(), static_cast<int>(error));
    return -7;
  }
  return 0;
}
