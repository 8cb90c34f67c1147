/*
 * Holds a UTF-16 path string, cut at its first NUL, and derives new paths from the text alone
 * without touching the file system. Derived paths start from a copy with trailing separators
 * stripped, so Append, BaseName and DirName agree on where the last component ends. A drive letter
 * counts only at the very start, and comparison lowers only that letter.
 */
#include "monitor_sdk/base/file_path.h"

#include "monitor_sdk/base/string_conversion.h"

namespace veltrin_base {

namespace {

constexpr size_t kNpos = std::wstring::npos;

std::wstring CutAtNul(const std::wstring& text) {
  const size_t nul = text.find(L'\0');
  return nul == kNpos ? text : text.substr(0, nul);
}

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Index of the ':' of a leading drive letter, or npos.
size_t FindDriveLetter(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':' && IsAsciiLetter(path[0])) return 1;
  return kNpos;
}

size_t FindLastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

wchar_t ToLowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

}  // namespace

FilePath::FilePath(const std::wstring& path) : path_(CutAtNul(path)) {}

namespace {

// Negative, zero or positive as a's text with a drive letter in lower case sorts before,
// with or after b's.
int Compare(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return a.compare(b);
  // Only a leading drive letter is lowered, so "c:\A" and "C:\A" compare equal while "a\x" and
  // "A\x" do not; the rest is compared as plain text from index 1.
  const wchar_t first_a = FindDriveLetter(a) != kNpos ? ToLowerAscii(a[0]) : a[0];
  const wchar_t first_b = FindDriveLetter(b) != kNpos ? ToLowerAscii(b[0]) : b[0];
  if (first_a != first_b) return first_a < first_b ? -1 : 1;
  return a.compare(1, kNpos, b, 1, kNpos);
}

}  // namespace

bool FilePath::operator==(const FilePath& other) const { return Compare(path_, other.path_) == 0; }

bool FilePath::operator<(const FilePath& other) const { return Compare(path_, other.path_) < 0; }

void FilePath::_StripTrailingSeparators() {
  // start is 1 without a drive letter and 3 with one, so that a root separator stays.
  const size_t start = FindDriveLetter(path_) + 2;
  size_t last_stripped = kNpos;
  for (size_t pos = path_.size(); pos > start && IsSeparator(path_[pos - 1]); --pos) {
    // Two leading separators (a network root) stay, unless more than two led.
    if (pos != start + 1 || last_stripped == start + 2 || !IsSeparator(path_[start - 1])) {
      path_.resize(pos - 1);
      last_stripped = pos;
    }
  }
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath copy(*this);
  copy._StripTrailingSeparators();
  return copy;
}

FilePath FilePath::Append(const std::wstring& component) const {
  const std::wstring appended = CutAtNul(component);
  FilePath result = StripTrailingSeparators();
  if (!appended.empty() && !result.path_.empty() && !IsSeparator(result.path_.back()) &&
      FindDriveLetter(result.path_) + 1 != result.path_.size()) {
    result.path_.push_back(L'\\');
  }
  result.path_.append(appended);
  return result;
}

FilePath FilePath::BaseName() const {
  FilePath result = StripTrailingSeparators();
  const size_t letter = FindDriveLetter(result.path_);
  if (letter != kNpos) result.path_.erase(0, letter + 1);
  const size_t last = FindLastSeparator(result.path_);
  // A root such as "\" has nothing after its separator and is kept whole, so BaseName of "C:\" is
  // "\".
  if (last != kNpos && last + 1 < result.path_.size()) result.path_.erase(0, last + 1);
  return result;
}

FilePath FilePath::DirName() const {
  FilePath result = StripTrailingSeparators();
  // With no drive letter, letter + 1 and letter + 2 wrap to 0 and 1.
  const size_t letter = FindDriveLetter(result.path_);
  const size_t last = FindLastSeparator(result.path_);
  if (last == kNpos) {
    result.path_.resize(letter + 1);
  } else if (last == letter + 1) {
    result.path_.resize(letter + 2);
  } else if (last == letter + 2 && IsSeparator(result.path_[letter + 1])) {
    // A second leading separator marks a network root: "\\srv" has its last separator at 1 and
    // keeps "\\".
    result.path_.resize(letter + 3);
  } else if (last != 0) {
    result.path_.resize(last);
  }
  result._StripTrailingSeparators();
  if (result.path_.empty()) result.path_ = L".";
  return result;
}

std::wstring FilePath::FinalExtension() const {
  const std::wstring base = BaseName().path_;
  // The dots of "." and ".." are not extensions; otherwise the extension runs from the last dot,
  // so "name.tar.gz" gives ".gz".
  if (base == L"." || base == L"..") return std::wstring();
  const size_t dot = base.rfind(L'.');
  return dot == kNpos ? std::wstring() : base.substr(dot);
}

std::string FilePath::AsUTF8() const { return Utf16ToUtf8(path_); }

}  // namespace veltrin_base
