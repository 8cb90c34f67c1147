// Reads ".trsk.hot" files and cache block files back into lines, given the private key
// that matches the server key the log was opened with.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk_block_format.h"

namespace trsk {

struct DecodedRecord {
  BlockHeader header;
  std::vector<std::string> lines;  // each without its "\n"
};

// The text of one record never passes the cache block it was written from; the SDK's
// blocks are 64 KiB, and a stream-mode block of lines that compress a thousandfold still
// stays below this.
constexpr size_t kMaxRecordText = 64 * 1024 * 1024;

class CTrskDecoder {
 public:
  // The key serves the blocks of |curve|.
  void SetPrivateKey(uint8_t curve, const std::vector<uint8_t>& key);
  // A record whose text would pass |bytes| is refused.
  void SetMaxRecordText(size_t bytes) { max_text_ = bytes; }

  // Records one after another, each with its trailer. A damaged place is reported and
  // skipped up to the next whole record; a record that cannot be decoded is reported and
  // left out. False, with every problem in |error|, unless all of the data was decoded.
  bool DecodeLog(const uint8_t* data, size_t size, std::vector<DecodedRecord>* out,
                 std::string* error) const;
  // One block at the start of the data, with no trailer.
  bool DecodeBlock(const uint8_t* data, size_t size, DecodedRecord* out,
                   std::string* error) const;

  bool DecodeLogFile(const std::wstring& path, std::vector<DecodedRecord>* out,
                     std::string* error) const;
  bool DecodeBlockFile(const std::wstring& path, DecodedRecord* out, std::string* error) const;

 private:
  bool _DecodePayload(const uint8_t* record, const BlockHeader& header, DecodedRecord* out,
                      std::string* error) const;

  std::map<uint8_t, std::vector<uint8_t>> keys_;
  size_t max_text_ = kMaxRecordText;
};

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* data);

}  // namespace trsk
