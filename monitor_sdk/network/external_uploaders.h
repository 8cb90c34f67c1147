#pragma once

#include <cstdint>

namespace veltrin {

// Uploaders of the application that take over the SDK's own sends; the environment
// carries them when the application's builder set them.
struct ExternalUploadResult {
  int32_t status_code = 0;
  const char* response = nullptr;  // null: no response text
};

class ExternalRecordUploader {
 public:
  virtual ~ExternalRecordUploader() = default;
  virtual ExternalUploadResult Upload(const char* url, const char* body, uint64_t body_length,
                                      const char* content_type, const char* content_encoding) = 0;
};

class ExternalCrashUploader {
 public:
  virtual ~ExternalCrashUploader() = default;
  virtual ExternalUploadResult Upload(const char* url, const char* crash_json,
                                      const char* field_name, const char* dump_path,
                                      const char* content_type, uint64_t json_length) = 0;
};

}  // namespace veltrin
