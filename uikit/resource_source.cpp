#include "uikit/resource_source.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>

#include "framework/scoped_handle.h"
#include "framework/text_conversion.h"

namespace uikit {

namespace {

uint16_t Read16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t Read32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(Read16(b, at)) | static_cast<uint32_t>(Read16(b, at + 2)) << 16;
}

// The whole file, binary: images hold zero bytes.
bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
  CScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > (64 << 20)) return false;
  bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  return ReadFile(file.get(), &(*bytes)[0], static_cast<DWORD>(size.QuadPart), &read, nullptr) &&
         read == size.QuadPart;
}

std::string NormaliseName(const std::string& name) {
  std::string out = name;
  std::replace(out.begin(), out.end(), '\\', '/');
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

CResourceSource& CResourceSource::Instance() {
  static CResourceSource source;
  return source;
}

bool CResourceSource::OpenZip(std::string bytes) {
  entries_.clear();
  is_zip_ = false;
  zip_ = std::move(bytes);
  if (zip_.size() < 22) return false;
  // The end record sits within the last 22 + 65535 bytes (its comment).
  const size_t lowest = zip_.size() > 22 + 65535 ? zip_.size() - 22 - 65535 : 0;
  size_t end = std::string::npos;
  for (size_t at = zip_.size() - 22 + 1; at-- > lowest;) {
    if (Read32(zip_, at) == 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return false;
  const uint16_t count = Read16(zip_, end + 10);
  size_t at = Read32(zip_, end + 16);
  for (uint16_t i = 0; i < count; ++i) {
    if (at + 46 > zip_.size() || Read32(zip_, at) != 0x02014b50) return false;
    Entry entry;
    entry.method = Read16(zip_, at + 10);
    entry.compressed_size = Read32(zip_, at + 20);
    entry.size = Read32(zip_, at + 24);
    const uint16_t name_length = Read16(zip_, at + 28);
    const uint16_t extra_length = Read16(zip_, at + 30);
    const uint16_t comment_length = Read16(zip_, at + 32);
    entry.local_header = Read32(zip_, at + 42);
    if (at + 46 + name_length > zip_.size()) return false;
    entries_[NormaliseName(zip_.substr(at + 46, name_length))] = entry;
    at += 46u + name_length + extra_length + comment_length;
  }
  is_zip_ = true;
  return true;
}

void CResourceSource::OpenFolder(const std::wstring& folder) {
  is_zip_ = false;
  entries_.clear();
  zip_.clear();
  folder_ = folder;
}

bool CResourceSource::ReadEntry(const Entry& entry, std::string* bytes) const {
  const size_t header = entry.local_header;
  if (header + 30 > zip_.size() || Read32(zip_, header) != 0x04034b50) return false;
  const size_t data = header + 30 + Read16(zip_, header + 26) + Read16(zip_, header + 28);
  if (data + entry.compressed_size > zip_.size()) return false;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.size) return false;
    bytes->assign(zip_, data, entry.size);
    return true;
  }
  if (entry.method != 8) return false;
  bytes->assign(entry.size, '\0');
  z_stream stream = {};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip_.data() + data));
  stream.avail_in = entry.compressed_size;
  stream.next_out = reinterpret_cast<Bytef*>(&(*bytes)[0]);
  stream.avail_out = entry.size;
  const int result = inflate(&stream, Z_FINISH);
  const bool complete = result == Z_STREAM_END && stream.total_out == entry.size;
  inflateEnd(&stream);
  return complete;
}

bool CResourceSource::Read(const std::wstring& path, std::string* bytes) const {
  if (is_zip_) {
    const auto it = entries_.find(NormaliseName(Utils::WideToUtf8(path)));
    return it != entries_.end() && ReadEntry(it->second, bytes);
  }
  if (folder_.empty()) return false;
  std::wstring full = folder_;
  if (full.back() != L'\\' && full.back() != L'/') full += L'\\';
  for (wchar_t c : path) full += c == L'/' ? L'\\' : c;
  return ReadWholeFile(full, bytes);
}

}  // namespace uikit
