#pragma once

#include <string>

namespace veltrin_base {

// A UTF-16 path. Separators are '\' and '/'; '\' is the one inserted.
class FilePath {
 public:
  FilePath() = default;
  explicit FilePath(const std::wstring& path);
  FilePath(const FilePath&) = default;
  FilePath(FilePath&&) noexcept = default;
  FilePath& operator=(const FilePath&) = default;
  FilePath& operator=(FilePath&&) noexcept = default;

  const std::wstring& value() const { return path_; }
  bool empty() const { return path_.empty(); }

  // A drive letter's case does not count, in equality and in order alike.
  bool operator==(const FilePath& other) const;
  bool operator!=(const FilePath& other) const { return !(*this == other); }
  // For ordered containers: text order, agreeing with ==.
  bool operator<(const FilePath& other) const;

  FilePath Append(const std::wstring& component) const;
  FilePath Append(const FilePath& component) const { return Append(component.value()); }
  FilePath BaseName() const;
  FilePath DirName() const;
  std::wstring FinalExtension() const;
  FilePath StripTrailingSeparators() const;

  std::string AsUTF8() const;

  static bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

 private:
  void _StripTrailingSeparators();

  std::wstring path_;
};

}  // namespace veltrin_base
