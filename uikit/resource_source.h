#pragma once

#include <map>
#include <mutex>
#include <string>

#include "zipkit/zip_archive.h"

// Where the kit reads layouts and images: an in-memory ZIP archive (stored or deflated
// entries) or a folder. Paths are relative, with '/' or '\'.
namespace uikit {

class CResourceSource {
 public:
  // Takes the archive's bytes; false when its directory cannot be read.
  bool OpenZip(std::string bytes);
  void OpenFolder(const std::wstring& folder);
  // The file's bytes; false when it is missing or cannot be read.
  bool Read(const std::wstring& path, std::string* bytes) const;

  // The process-wide source the windows use.
  static CResourceSource& Instance();

 private:
  std::string zip_;  // the archive reads it in place
  ScopedZip archive_;
  std::map<std::wstring, int> entries_;  // index by lower-case name with '/'
  mutable std::mutex archive_lock_;  // the archive keeps its position between reads
  std::wstring folder_;
};

}  // namespace uikit
