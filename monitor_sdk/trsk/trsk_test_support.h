// Helpers shared by the trsk test programs: scratch folders, key pairs, decoding a log folder.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_key_agreement.h"

namespace trsk_test {

inline void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
      else DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

class ScratchDir {
 public:
  ScratchDir() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    path_ = std::wstring(temp) + L"trsk_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(GetTickCount()) + L"_" + std::to_wstring(++counter);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchDir() { RemoveTree(path_); }
  const std::wstring& path() const { return path_; }
  std::wstring Sub(const wchar_t* name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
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
  HANDLE find = FindFirstFileW((dir + L"\\" + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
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
