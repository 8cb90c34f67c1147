#pragma once

#include <string>

#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/file_path.h"

namespace veltrin {

// "<device_id>.vltconfig": the header "vltconfig_001" and a NUL (14 bytes), the body's
// length as NUL-padded decimal digits (8 bytes), the body. Opened for one read or write
// and closed at once; nobody else may open it meanwhile.
class SettingsCacheFile {
 public:
  explicit SettingsCacheFile(const veltrin_base::FilePath& path);
  SettingsCacheFile(const SettingsCacheFile&) = delete;
  SettingsCacheFile& operator=(const SettingsCacheFile&) = delete;

  // create: create always; else open an existing file.
  bool Open(bool create);
  // True also when the body could not be read (out empty then).
  bool Read(std::string* out);
  bool Write(const std::string& text);
  bool Reset();

 private:
  veltrin_base::FilePath path_;
  veltrin_base::File file_;
  bool opened_ = false;
};

}  // namespace veltrin
