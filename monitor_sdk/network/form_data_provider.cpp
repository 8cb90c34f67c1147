/*
 * Streams one multipart/form-data body in bounded pieces. head_ holds the text parts given to
 * SetFields, and after Build it also holds either the closing line or the file part's boundary and
 * header. The file's bytes follow through a FileReader, then a newline and the closing line.
 * SetFields and AddFilePart take effect only before Build; Read, ReadInto, Rewind and
 * ContentLength work only after a Build that left the provider valid. position_ counts the bytes
 * handed out over head and file, which picks the source of each piece, and finished_ turns every
 * later Read into 0.
 */
#include "monitor_sdk/network/form_data_provider.h"

#include <algorithm>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

using veltrin_base::kVltError;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

// Written after "--" on every boundary line and also sent in the request's Content-Type header, so
// the two must carry the same text.
const char kFormBoundary[] = "10bVoEuLnTdRaIrNy24";

namespace {

std::string BoundaryLine() { return std::string("--") + kFormBoundary; }

std::string ClosingLine() { return BoundaryLine() + "--"; }

}  // namespace

// A std::map iterates in ascending key order, so the parts come out sorted by name.
std::string WriteFormTextParts(const std::map<std::string, std::string>& fields) {
  return WriteFormTextParts(FormFields(fields.begin(), fields.end()));
}

std::string WriteFormTextParts(const FormFields& fields) {
  std::string out;
  for (const auto& field : fields) {
    out += BoundaryLine() + "\n";
    out += "Content-Disposition: form-data; name=\"" + field.first + "\"\n\n";
    // An empty value goes out as one blank, e.g. {"empty", ""} gives the value line " ".
    out += (field.second.empty() ? std::string(" ") : field.second) + "\n";
  }
  return out;
}

FormDataProvider::~FormDataProvider() {
  if (reader_) reader_->Close();
}

void FormDataProvider::SetFields(const std::string& text) {
  // After Build, head_ already ends in the closing line or the file header, so later text is
  // dropped.
  if (!built_) head_ = text;
}

void FormDataProvider::AddFilePart(const std::wstring& file_path, const std::string& content_type,
                                   const std::string& field_name,
                                   const std::map<std::string, std::string>& attributes) {
  if (file_path.empty()) {
    VeltrinLog(kVltWarning, "vlt_network", "Error: The filepath is null");
    return;
  }
  if (built_) {
    VeltrinLog(kVltError, "vlt_network", "Error: The form body has been built");
    return;
  }
  // A later call replaces the earlier file, so the body carries at most one file part.
  file_path_ = file_path;
  std::string header = "Content-Disposition: form-data; name=\"" + field_name + "\"; ";
  for (const auto& attribute : attributes) {
    if (attribute.second.empty()) continue;
    header += attribute.first + "=\"" + attribute.second + "\"; ";
  }
  header += "filename=\"" + veltrin_base::FilePath(file_path).BaseName().AsUTF8() + "\"\n";
  header += "Content-Type: " + content_type + "\n\n";
  file_header_ = header;
}

bool FormDataProvider::Build() {
  built_ = true;
  // Without a file, the closing line ends head_ directly, with no newline before it; the Read
  // after the head finds no reader and ends the body.
  if (file_path_.empty()) {
    head_ += ClosingLine();
    return valid_;
  }
  reader_ = std::make_shared<FileReader>(file_path_);
  if (!reader_->Exists()) {
    VeltrinLog(kVltError, "vlt_network", "Error: File doesn't exist: %s",
               veltrin_base::FilePath(file_path_).AsUTF8().c_str());
    valid_ = false;
    return valid_;
  }
  if (!reader_->Open()) {
    VeltrinLog(kVltWarning, "vlt_network", "Error: form data provider failed to open file");
    valid_ = false;
    return valid_;
  }
  // A negative size counts as 0; this one size fixes both ContentLength and how much of the file
  // Read hands out.
  file_size_ = std::max<int64_t>(reader_->Size(), 0);
  head_ += BoundaryLine() + "\n" + file_header_;
  return valid_;
}

int FormDataProvider::Read(std::string* out, size_t maximum) {
  out->clear();
  if (!built_ || !valid_) {
    VeltrinLog(kVltError, "vlt_network", "The body stream isn't built || The request is invalid");
    return -1;
  }
  if (finished_) {
    VeltrinLog(veltrin_base::kVltInfo, "vlt_network", "Has finished read all data");
    return 0;
  }
  const uint64_t head_size = head_.size();
  if (position_ < head_size) {
    *out = head_.substr(position_, std::min<uint64_t>(maximum, head_size - position_));
  } else if (reader_) {
    const uint64_t file_end = head_size + static_cast<uint64_t>(file_size_);
    if (position_ < file_end) {
      // Never past the announced size: a live log goes on growing while it is sent.
      reader_->Read(out, static_cast<size_t>(std::min<uint64_t>(maximum, file_end - position_)));
    } else {
      *out = "\n" + ClosingLine();
      finished_ = true;
    }
  } else {
    finished_ = true;
  }
  // Counts head and file bytes alike, e.g. a 300-byte head and a 70000-byte file put the file's
  // end at position 70300.
  position_ += out->size();
  return static_cast<int>(out->size());
}

int FormDataProvider::ReadInto(char* buffer, size_t maximum) {
  if (!buffer) return -1;
  std::string piece;
  const int got = Read(&piece, maximum);
  // Copies without a terminating NUL; the caller's buffer must hold maximum bytes.
  if (got > 0) piece.copy(buffer, piece.size());
  return got;
}

bool FormDataProvider::Rewind() {
  if (!built_ || !valid_) return false;
  // The size announced at Build stays: a sent-again body must be as long as the first.
  if (reader_ && !reader_->Rewind()) return false;
  position_ = 0;
  finished_ = false;
  return true;
}

int64_t FormDataProvider::ContentLength() const {
  if (!built_ || !valid_) return -1;
  int64_t length = static_cast<int64_t>(head_.size());
  // The 1 is the newline that Read puts before the closing line after the file.
  if (reader_) length += file_size_ + 1 + static_cast<int64_t>(ClosingLine().size());
  return length;
}

}  // namespace veltrin
