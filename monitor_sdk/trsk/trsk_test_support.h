// Helpers shared by the trsk test programs: scratch folders, key pairs, decoding a log folder.
#pragma once

#include <windows.h>

#include <stdio.h>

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

// Every line of the unenciphered ".trsk.hot" files of |dir|, in order.
inline std::vector<std::string> ReadPlainLines(const std::wstring& dir) {
  std::vector<trsk::DecodedRecord> records;
  std::string error;
  std::vector<std::string> lines;
  if (!DecodeFolder(trsk::CTrskDecoder(), dir, &records, &error)) lines.push_back(error);
  for (const trsk::DecodedRecord& record : records)
    lines.insert(lines.end(), record.lines.begin(), record.lines.end());
  return lines;
}

// A log of "app" and "default" under |dir| whose cache is two blocks of one page, which a
// burst fills long before the writer thread returns one; not enciphered.
inline trsk_handle* OpenTwoPageCache(const ScratchDir& dir, uint8_t compress_type) {
  trsk_handle* handle = nullptr;
  int rc = trsk_open(&handle, 0, 0, L"default", L"app", dir.Sub(L"log").c_str(), 4 << 20,
                     64 << 20, 7, dir.Sub(L"cache").c_str(), 4096, 8192, "1.0", 0, 0, 1,
                     compress_type, 0, 0, nullptr);
  return rc == TRSK_OK ? handle : nullptr;
}

// The text of a line after the bracketed head.
inline std::string LineText(const std::string& line) {
  size_t at = line.find("][, , ]");
  return at == std::string::npos ? line : line.substr(at + 7);
}

// The number of lines a summary line says were dropped, or -1 for any other line.
inline long long DroppedCount(const std::string& line) {
  if (line.find("][W][trsk][, , ]") == std::string::npos) return -1;
  unsigned long long count = 0, bytes = 0;
  char rest[64] = {};
  if (sscanf(LineText(line).c_str(), "dropped %llu lines (%llu bytes) written from %63[^\n]",
             &count, &bytes, rest) != 3)
    return -1;
  return static_cast<long long>(count);
}

}  // namespace trsk_test
