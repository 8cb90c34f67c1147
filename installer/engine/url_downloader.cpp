#include "installer/engine/url_downloader.h"

#include "framework/log/log.h"

CUrlDownloader::CUrlDownloader(const std::wstring& host, const std::wstring& path,
                               const std::wstring& file_path)
    : CUrlBase(host, path), file_path_(file_path) {
  if (host.empty() || path.empty() || file_path.empty()) return;
  DeleteFileW(file_path.c_str());
  // Read access: the package is checked and unpacked through this handle. No write or
  // delete sharing: nobody else changes the file while it is held.
  file_.reset(CreateFileW(file_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_.valid()) {
    LogError(L"CUrlDownloader create file '%s' failed, error=%d", file_path.c_str(),
             static_cast<int>(GetLastError()));
  }
}

CUrlDownloader::~CUrlDownloader() = default;

bool CUrlDownloader::Download(ProgressCallback callback) {
  if (!file_.valid()) {
    if (callback) callback(-1, L"Create file failed");
    return false;
  }
  callback_ = callback ? std::move(callback) : [](int, const std::wstring&) {};
  md5_.Reset();
  const bool ok = CUrlBase::Download(
      [this](const char* bytes, int count, int percent) { WriteChunk(bytes, count, percent); });
  if (!ok) {
    // A part of a package is of no use to the next run, which downloads afresh.
    file_.reset();
    DeleteFileW(file_path_.c_str());
    callback_(-1, L"Download file failed");
  }
  return ok;
}

void CUrlDownloader::WriteChunk(const char* bytes, int count, int percent) {
  if (!bytes || count < 0 || percent < 0) {
    callback_(-1, std::wstring());
    return;
  }
  DWORD written = 0;
  if (count > 0) WriteFile(file_.get(), bytes, static_cast<DWORD>(count), &written, nullptr);
  // Only what reached the file: a short write then fails the MD5 check.
  md5_.Update(bytes, written);
  callback_(percent, std::wstring());
}
