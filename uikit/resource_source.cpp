/*
 * Serves file bytes by relative path from an in-memory ZIP or from a folder. OpenZip indexes every
 * readable entry once by normalised name. While an archive is open, Read looks names up there
 * under the lock. Otherwise Read joins the path to the folder and reads the file whole.
 */
#include "uikit/resource_source.h"

#include <windows.h>

#include <algorithm>

#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"

namespace uikit {

namespace {

// The whole file, binary: images hold zero bytes.
bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
  CScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER size;
  // Empty files and files over 64 MiB are refused.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > (64 << 20)) return false;
  bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  return ReadFile(file.get(), &(*bytes)[0], static_cast<DWORD>(size.QuadPart), &read, nullptr) &&
         read == size.QuadPart;
}

// File names match as Windows matches them: without case, either separator.
std::wstring NormaliseName(const std::wstring& name) {
  std::wstring out = Utils::ToLower(name);
  std::replace(out.begin(), out.end(), L'\\', L'/');
  return out;
}

}  // namespace

CResourceSource& CResourceSource::Instance() {
  // Built on the first call and shared for the rest of the process.
  static CResourceSource source;
  return source;
}

bool CResourceSource::OpenZip(std::string bytes) {
  std::lock_guard<std::mutex> lock(archive_lock_);
  entries_.clear();
  // The old archive is released before zip_ is replaced, because it reads those bytes in place.
  archive_.reset();
  zip_ = std::move(bytes);
  archive_.reset(OpenZipMemory(zip_.data(), zip_.size()));
  ZipEntry entry{};
  if (!archive_ || GetZipItem(archive_.get(), -1, &entry) != kZipOk) {
    archive_.reset();
    return false;
  }
  // Item -1 reports the entry count in its index field.
  const int count = entry.index;
  for (int i = 0; i < count; ++i) {
    const ZipResult result = GetZipItem(archive_.get(), i, &entry);
    // A name too long for a path is no file a layout can name.
    if (result == kZipBadArgument) continue;
    if (result != kZipOk) {
      entries_.clear();
      archive_.reset();
      return false;
    }
    // Names that normalise alike keep the later entry's index.
    entries_[NormaliseName(entry.name)] = i;
  }
  return true;
}

void CResourceSource::OpenFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(archive_lock_);
  archive_.reset();
  entries_.clear();
  zip_.clear();
  folder_ = folder;
}

bool CResourceSource::Read(const std::wstring& path, std::string* bytes) const {
  {
    std::lock_guard<std::mutex> lock(archive_lock_);
    if (archive_) {
      const auto it = entries_.find(NormaliseName(path));
      return it != entries_.end() && ReadZipItem(archive_.get(), it->second, bytes) == kZipOk;
    }
  }
  // Reached with no archive open, including after a failed OpenZip, which leaves any earlier
  // folder in place.
  if (folder_.empty()) return false;
  std::wstring full = folder_;
  if (full.back() != L'\\' && full.back() != L'/') full += L'\\';
  for (wchar_t c : path) full += c == L'/' ? L'\\' : c;
  return ReadWholeFile(full, bytes);
}

}  // namespace uikit
