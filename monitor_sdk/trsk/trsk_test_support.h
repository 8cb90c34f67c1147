// Helpers shared by the trsk test programs: scratch folders, key pairs, decoding a log folder.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/scoped_temp_dir.h"
#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_key_agreement.h"

namespace trsk_test {

// The SDK base's scratch folder, with the wide-text paths the trsk calls take.
class ScratchDir {
 public:
  const std::wstring& path() const { return dir_.path().value(); }
  std::wstring Sub(const wchar_t* name) const { return dir_.path().Append(name).value(); }

 private:
  veltrin_base::ScopedTempDir dir_;
};

struct KeyPair {
  uint8_t curve = 0;
  std::vector<uint8_t> private_key = std::vector<uint8_t>(32);
  std::vector<uint8_t> public_key = std::vector<uint8_t>(64);

  static KeyPair Make(uint8_t curve) {
    KeyPair pair;
    pair.curve = curve;
    trsk::GenerateKeyPair(curve, pair.private_key.data(), pair.public_key.data());
    return pair;
  }
  std::string PublicHex() const {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : public_key) {
      hex.push_back(kDigits[b >> 4]);
      hex.push_back(kDigits[b & 15]);
    }
    return hex;
  }
};

inline std::vector<std::wstring> ListFiles(const std::wstring& dir, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  veltrin_base::ScopedFindHandle find(FindFirstFileW((dir + L"\\" + pattern).c_str(), &data));
  if (!find.is_valid()) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find.get(), &data));
  std::sort(names.begin(), names.end());
  return names;
}

// Every record of every ".trsk.hot" file of |dir|, files in name order.
inline bool DecodeFolder(const trsk::CTrskDecoder& decoder, const std::wstring& dir,
                         std::vector<trsk::DecodedRecord>* records, std::string* error) {
  for (const std::wstring& name : ListFiles(dir, L"*.trsk.hot")) {
    // A run killed between creating a file and its first write leaves it empty.
    if (!decoder.DecodeLogFile(dir + L"\\" + name, records, error) &&
        *error != "empty log file")
      return false;
    error->clear();
  }
  return true;
}

// The same with a decoder holding the server's private key.
inline bool DecodeLogs(const KeyPair& server, const std::wstring& dir,
                       std::vector<trsk::DecodedRecord>* records, std::string* error) {
  trsk::CTrskDecoder decoder;
  decoder.SetPrivateKey(server.curve, server.private_key);
  return DecodeFolder(decoder, dir, records, error);
}

// The text of a line after the bracketed head.
inline std::string LineText(const std::string& line) {
  size_t at = line.find("][, , ]");
  return at == std::string::npos ? line : line.substr(at + 7);
}

}  // namespace trsk_test
