#include "installer/engine/package_file.h"

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

bool IsHeldAt(HANDLE held, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION held_info = {};
  // No access asked, so the hold's sharing does not stand in the way.
  CScopedKernelHandle named(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  return named.valid() && GetFileInformationByHandle(held, &held_info) && Utils::IsSameFile(named.get(), held_info);
}

bool DeleteHeldFile(HANDLE held, const std::wstring& path) {
  if (!IsHeldAt(held, path)) {
    SetLastError(ERROR_FILE_INVALID);
    return false;
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(held, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

bool CPackageFile::Create(const std::wstring& path) {
  path_ = path;
  md5_.Reset();
  // DELETE: the package is removed through the hold, so a link planted at its name
  // afterwards never steers the delete elsewhere.
  file_.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file_.valid();
}

bool CPackageFile::CreateUnique(const std::wstring& dir, const std::wstring& prefix) {
  // An empty folder would make a name relative to whatever the current directory is.
  if (dir.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return Create(Utils::JoinPath(dir, prefix + Utils::Utf8ToWide(Utils::CreateGuidString()) + L".zip"));
}

bool CPackageFile::Write(const void* bytes, DWORD count) {
  DWORD written = 0;
  const BOOL ok = count == 0 || WriteFile(file_.get(), bytes, count, &written, nullptr);
  md5_.Update(bytes, written);
  return ok && written == count;
}

void CPackageFile::Discard() {
  if (!file_.valid()) return;
  DeleteHeldFile(file_.get(), path_);
  file_.reset();
}
