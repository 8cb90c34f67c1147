/*
 * Makes a fresh folder under the run's work folder, writes the 7-Zip library into it and keeps a
 * handle on the written file until the object is destroyed. Release writes through CPackageFile
 * and closes that writer. It then reopens the file with a hold that shares reading only, and
 * checks that the hold reaches the same file and that the file has exactly the written bytes. The
 * destructor deletes the held library before removing the folder, because the folder cannot go
 * while the file is in it.
 */
#include "installer/engine/seven_zip_library_dir.h"

#include <windows.h>

#include <algorithm>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/text/string_utils.h"
#include "framework/system/system_checks.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/package_file.h"
#include "installer/engine/run_work_folder.h"

namespace {

// Shared by the constructor and RemoveLeftovers, so leftover folders are found by the prefix they
// were made with.
constexpr wchar_t kDirPrefix[] = L"orvel-7z-";

// Each read compares at most 65536 bytes: 100000 bytes take two reads, 65536 then 34464.
constexpr DWORD kChunk = 1 << 16;

// Read through the hold from the start: nothing else can write while it is held.
bool HoldsExactly(HANDLE file, const std::string& bytes) {
  LARGE_INTEGER size = {};
  // Unequal sizes fail before anything is read.
  if (!GetFileSizeEx(file, &size) || size.QuadPart != static_cast<LONGLONG>(bytes.size())) return false;
  std::string chunk(kChunk, '\0');
  for (size_t done = 0; done < bytes.size();) {
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - done));
    // A zero-byte read before done reaches the size means the file ended early, and the first
    // differing chunk fails at once.
    if (!ReadFile(file, &chunk[0], want, &read, nullptr) || read == 0 ||
        bytes.compare(done, read, chunk, 0, read) != 0) {
      return false;
    }
    done += read;
  }
  return true;
}

}  // namespace

CSevenZipLibraryDir::CSevenZipLibraryDir() {
  if (!folder_.Create(InstallUtils::RunWorkDir(), kDirPrefix, Utils::IsRunningAsAdmin())) {
    LogError(L"InstallUtils::Install create 7z dll dir failed, error=%d", static_cast<int>(GetLastError()));
  }
}

CSevenZipLibraryDir::~CSevenZipLibraryDir() {
  if (library_.valid()) DeleteHeldFile(library_.get(), library_path_);
  library_.reset();
  const std::wstring dir = path();
  if (!dir.empty() && !folder_.Remove()) {
    LogWarn(L"InstallUtils::Install delete 7z dll dir '%s' failed, error=%d", dir.c_str(),
            static_cast<int>(GetLastError()));
  }
}

bool CSevenZipLibraryDir::Release(const std::string& bytes, const std::wstring& name) {
  const std::wstring path = Utils::JoinPath(this->path(), name);
  BY_HANDLE_FILE_INFORMATION written = {};
  {
    CPackageFile out;
    if (!out.Create(path)) return false;
    if (!out.Write(bytes.data(), static_cast<DWORD>(bytes.size())) ||
        !GetFileInformationByHandle(out.get(), &written)) {
      out.Discard();
      return false;
    }
  }
  // The loader shares no writing, so the writer's handle goes first; what the hold finds
  // must be the file written, unchanged.
  CScopedKernelHandle held(CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.valid()) return false;
  if (!Utils::IsSameFile(held.get(), written)) {
    // Another file took the name: it is not ours to delete.
    SetLastError(ERROR_FILE_INVALID);
    return false;
  }
  if (!HoldsExactly(held.get(), bytes)) {
    DeleteHeldFile(held.get(), path);
    SetLastError(ERROR_FILE_INVALID);
    return false;
  }
  // The earlier library is deleted only once the new one is held, so a failed Release leaves the
  // previous library and library_path() as they were.
  if (library_.valid()) DeleteHeldFile(library_.get(), library_path_);
  library_ = std::move(held);
  library_path_ = path;
  return true;
}

bool CSevenZipLibraryDir::IsHeldAtPath() const {
  return library_.valid() && IsHeldAt(library_.get(), library_path_);
}

void CSevenZipLibraryDir::RemoveLeftovers() {
  CInUseFolder::RemoveLeftovers(kDirPrefix, L"7z dll dir");
}
