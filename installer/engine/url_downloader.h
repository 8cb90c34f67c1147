#pragma once

#include <string>

#include "framework/log/install_events.h"
#include "installer/engine/package_file.h"
#include "installer/engine/url_base.h"

// Downloads one resource into a file, reporting the percent of the announced length.
class CUrlDownloader : public CUrlBase {
 public:
  // Deletes any file at file_path and makes a new one there, ready for the download.
  CUrlDownloader(const std::wstring& host, const std::wstring& path, const std::wstring& file_path);
  ~CUrlDownloader() override;

  using CUrlBase::Download;
  // The file is complete on return and stays open for reading (see file()). A failed
  // download reports (-1, "Download file failed") and removes what it had written.
  bool Download(ProgressCallback callback);
  void WriteChunk(const char* bytes, int count, int percent);

  // After a download: the file, open for reading and shared with no writer until this
  // object goes, so that what is checked and unpacked is what was downloaded.
  HANDLE file() const { return file_.get(); }
  // Lower-case hex MD5 of the bytes written to the file, taken as they were written.
  std::string FileMd5() { return file_.Md5(); }
  // Deletes the downloaded file through its hold.
  void DiscardFile() { file_.Discard(); }

 private:
  ProgressCallback callback_;
  CPackageFile file_;
};
