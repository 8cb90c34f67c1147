/*
 * Reads the text values of a file's version resource into a FileVersionStrings record. The whole
 * resource block is loaded first. The first entry of its translation table picks the language and
 * code page. Each of twelve standard keys is then looked up under that pair and copied into its
 * field through a member pointer, and fields whose key is absent keep their earlier value.
 */
#include "framework/files/file_version.h"

#include <windows.h>

#include <vector>

#include "framework/text/string_utils.h"

namespace Utils {

void FileVersionStrings::Clear() { *this = FileVersionStrings(); }

bool ReadFileVersionStrings(const std::wstring& path, FileVersionStrings* strings) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  // A size of zero means the file has no version resource or could not be read, so the record is
  // left untouched.
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return false;

  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translation = nullptr;
  UINT length = 0;
  // A translation table shorter than one entry gives no language to query, so the call fails
  // before any field is written.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation))
    return false;

  const struct {
    const wchar_t* key;
    std::wstring FileVersionStrings::*field;
  } keys[] = {
      {L"Comments", &FileVersionStrings::comments},
      {L"CompanyName", &FileVersionStrings::company_name},
      {L"FileDescription", &FileVersionStrings::file_description},
      {L"FileVersion", &FileVersionStrings::file_version},
      {L"InternalName", &FileVersionStrings::internal_name},
      {L"LegalCopyright", &FileVersionStrings::legal_copyright},
      {L"LegalTrademarks", &FileVersionStrings::legal_trademarks},
      {L"OriginalFilename", &FileVersionStrings::original_filename},
      {L"PrivateBuild", &FileVersionStrings::private_build},
      {L"ProductName", &FileVersionStrings::product_name},
      {L"ProductVersion", &FileVersionStrings::product_version},
      {L"SpecialBuild", &FileVersionStrings::special_build},
  };
  for (const auto& k : keys) {
    // Language and code page are written as four hex digits each: for example, language 0x0409
    // with code page 0x04b0 gives \StringFileInfo\040904b0\ProductVersion.
    const std::wstring query = FormatString(L"\\StringFileInfo\\%04x%04x\\%s",
                                            translation->language, translation->code_page, k.key);
    wchar_t* value = nullptr;
    UINT chars = 0;
    if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) &&
        value)
      strings->*k.field = std::wstring(value, wcsnlen(value, chars));
  }
  return true;
}

}  // namespace Utils
