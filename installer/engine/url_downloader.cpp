#include "installer/engine/url_downloader.h"

#include "framework/log/log.h"

CUrlDownloader::CUrlDownloader(const std::wstring& host, const std::wstring& path,
                               const std::wstring& file_path)
    : CUrlBase(host, path) {
  if (host.empty() || path.empty() || file_path.empty()) return;
  DeleteFileW(file_path.c_str());
  // The package is checked and unpacked through this hold.
  if (!file_.Create(file_path)) {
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
  const bool ok = CUrlBase::Download(
      [this](const char* bytes, int count, int percent) { WriteChunk(bytes, count, percent); });
  if (!ok) {
    // A part of a package is of no use to the next run, which downloads afresh.
    file_.Discard();
    callback_(-1, L"Download file failed");
  }
  return ok;
}

void CUrlDownloader::WriteChunk(const char* bytes, int count, int percent) {
  if (!bytes || count < 0 || percent < 0) {
    callback_(-1, std::wstring());
    return;
  }
  // A short write is not stopped here: the MD5 covers only what reached the file, and so
  // fails the check.
  file_.Write(bytes, static_cast<DWORD>(count));
  callback_(percent, std::wstring());
}
