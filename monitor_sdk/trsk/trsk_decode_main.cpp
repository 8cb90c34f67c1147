// trsk_decode --key-file=<file with the hex private key> <file>...
// Prints the lines of ".trsk.hot" files and ".trsk.cache" block files. The key is read
// from a file so that it never shows on a command line.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_config.h"
#include "monitor_sdk/trsk/trsk_decoder.h"

namespace {

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  size_t n = wcslen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Every byte at or below the space character is dropped before decoding, so a key file that ends
// in "\r\n" or has spaces between the digits still loads. Any other non-hex byte fails DecodeHex,
// and the key must come out as exactly 32 bytes.
bool LoadKey(const std::wstring& path, std::vector<uint8_t>* key) {
  std::vector<uint8_t> data;
  if (!trsk::ReadWholeFile(path, &data)) return false;
  std::string hex;
  for (uint8_t c : data) {
    if (c > ' ') hex.push_back(static_cast<char>(c));
  }
  return trsk::DecodeHex(hex.data(), hex.size(), key) && key->size() == 32;
}

void PrintRecord(const trsk::DecodedRecord& record) {
  for (const std::string& line : record.lines) {
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Binary mode stops each '\n' written by PrintRecord from turning into "\r\n", so the output
  // holds the lines exactly as they were stored.
  _setmode(_fileno(stdout), _O_BINARY);
  trsk::CTrskDecoder decoder;
  std::vector<std::wstring> files;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg.compare(0, 11, L"--key-file=") == 0) {
      std::vector<uint8_t> key;
      if (!LoadKey(arg.substr(11), &key)) {
        fprintf(stderr, "trsk_decode: the key file must hold 64 hexadecimal characters\n");
        return 2;
      }
      // The same key is registered for both curves, because each record's header names the curve
      // whose key the decoder looks up.
      decoder.SetPrivateKey(TRSK_CURVE_SECP256K1, key);
      decoder.SetPrivateKey(TRSK_CURVE_SECP256R1, key);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    fprintf(stderr, "usage: trsk_decode [--key-file=<private key file>] <file>...\n");
    return 2;
  }
  int result = 0;
  for (const std::wstring& file : files) {
    std::string error;
    // Only the ".trsk.cache" suffix selects block decoding; every other file, whatever its name,
    // is read as a log of records.
    if (EndsWith(file, L".trsk.cache")) {
      trsk::DecodedRecord record;
      if (decoder.DecodeBlockFile(file, &record, &error)) PrintRecord(record);
    } else {
      std::vector<trsk::DecodedRecord> records;
      // Records decoded before and after a damaged place are still printed, even when an error is
      // reported for the file.
      decoder.DecodeLogFile(file, &records, &error);
      for (const trsk::DecodedRecord& record : records) PrintRecord(record);
    }
    // The exit code is 2 for usage or key-file problems, 1 if any file reported an error, and 0
    // otherwise.
    if (!error.empty()) {
      fprintf(stderr, "trsk_decode: %ls: %s\n", file.c_str(), error.c_str());
      result = 1;
    }
  }
  return result;
}
