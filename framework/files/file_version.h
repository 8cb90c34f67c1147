#pragma once

#include <string>

namespace Utils {

// The text values of a file's version resource, in the first language it lists.
struct FileVersionStrings {
  std::wstring comments;
  std::wstring company_name;
  std::wstring file_description;
  std::wstring file_version;
  std::wstring internal_name;
  std::wstring legal_copyright;
  std::wstring legal_trademarks;
  std::wstring original_filename;
  std::wstring private_build;
  std::wstring product_name;
  std::wstring product_version;
  std::wstring special_build;

  void Clear();
};

// False without a version resource or translation table. Keys the file lacks keep the
// values the record already had.
bool ReadFileVersionStrings(const std::wstring& path, FileVersionStrings* strings);

}  // namespace Utils
