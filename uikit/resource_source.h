#pragma once

#include <cstdint>
#include <map>
#include <string>

// Where the kit reads layouts and images: an in-memory ZIP archive (stored or deflated
// entries) or a folder. Paths are relative, with '/' or '\'.
namespace uikit {

class CResourceSource {
 public:
  // Takes the archive's bytes; false when its central directory cannot be read.
  bool OpenZip(std::string bytes);
  void OpenFolder(const std::wstring& folder);
  // The file's bytes; false when it is missing or cannot be read.
  bool Read(const std::wstring& path, std::string* bytes) const;

  // The process-wide source the windows use.
  static CResourceSource& Instance();

 private:
  struct Entry {
    uint16_t method;
    uint32_t compressed_size;
    uint32_t size;
    uint32_t local_header;
  };
  bool ReadEntry(const Entry& entry, std::string* bytes) const;

  std::string zip_;
  std::map<std::string, Entry> entries_;  // by lower-case UTF-8 name with '/'
  std::wstring folder_;
  bool is_zip_ = false;
};

}  // namespace uikit
