#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "monitor_sdk/util/file_reader.h"

namespace veltrin {

// Lines of a multipart body end in LF only; the HTTP headers use CRLF.
extern const char kFormBoundary[];

// The text parts of a multipart body, in the given order; an empty value is sent as one
// blank.
using FormFields = std::vector<std::pair<std::string, std::string>>;
std::string WriteFormTextParts(const FormFields& fields);
// In ascending byte order of the names.
std::string WriteFormTextParts(const std::map<std::string, std::string>& fields);

// One multipart/form-data body: text parts, at most one file part, the closing line.
// The file is read in pieces while the body goes out; it is never held whole.
class FormDataProvider {
 public:
  FormDataProvider() = default;
  FormDataProvider(const FormDataProvider&) = delete;
  FormDataProvider& operator=(const FormDataProvider&) = delete;
  ~FormDataProvider();

  // The text parts (WriteFormTextParts); ignored once built.
  void SetFields(const std::string& text);
  // Attributes with an empty value are left out of the part's header.
  void AddFilePart(const std::wstring& file_path, const std::string& content_type,
                   const std::string& field_name,
                   const std::map<std::string, std::string>& attributes);
  // Measures the file: the body announces that size and never carries more of the file,
  // however much a live file grows meanwhile.
  bool Build();
  // The next piece, from one source only (head, file or closing line): its length, 0 at
  // the end, -1 when not built or not valid.
  int Read(std::string* out, size_t maximum);
  // The same into the caller's buffer of at least maximum bytes; -1 for a null buffer.
  int ReadInto(char* buffer, size_t maximum);
  // Starts the body over from its first byte, for a request that is sent again; false when
  // not built or not valid, or when the file cannot be read from its start again.
  bool Rewind();
  // The whole body's length as announced; -1 when not built or not valid.
  int64_t ContentLength() const;

 private:
  bool valid_ = true;
  bool built_ = false;
  std::string head_;
  std::string file_header_;
  std::wstring file_path_;
  std::shared_ptr<FileReader> reader_;
  int64_t file_size_ = 0;
  uint64_t position_ = 0;
  bool finished_ = false;
};

}  // namespace veltrin
