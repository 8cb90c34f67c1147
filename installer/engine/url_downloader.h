#pragma once

#include <string>

#include "framework/install_events.h"
#include "framework/scoped_handle.h"
#include "installer/engine/url_base.h"

// Downloads one resource into a file, reporting the percent of the announced length.
class CUrlDownloader : public CUrlBase {
 public:
  // Replaces any file at file_path with an empty one, ready for the download.
  CUrlDownloader(const std::wstring& host, const std::wstring& path, const std::wstring& file_path);
  ~CUrlDownloader() override;

  using CUrlBase::Download;
  // The file is complete and closed on return; a failed download leaves it as far as it
  // got and reports (-1, "Download file failed").
  bool Download(ProgressCallback callback);
  void WriteChunk(const char* bytes, int count, int percent);

 private:
  ProgressCallback callback_;
  std::wstring file_path_;
  CScopedKernelHandle file_;
};
