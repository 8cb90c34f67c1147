/*
 * Turns raw log and block bytes back into text lines. ReadWholeFile loads a file; DecodeLog then
 * walks it record by record through CheckRecord, using NextRecord to resynchronise past damage,
 * while DecodeBlock checks a single header. Both hand each whole record to _DecodePayload. That
 * step looks up the private key registered for the record's curve and derives the shared secret
 * with the client public key stored in the record. It then deciphers the payload in place,
 * decompresses it within max_text_ and splits it at newlines. Keys must be set with SetPrivateKey
 * before enciphered records can be decoded.
 */
#include "monitor_sdk/trsk/trsk_decoder.h"

#include <windows.h>

#include <zstd.h>

#include <memory>

#include "monitor_sdk/trsk/trsk_key_agreement.h"
#include "monitor_sdk/trsk/trsk_platform.h"
#include "monitor_sdk/trsk/trsk_tea.h"

namespace trsk {

namespace {

struct DctxFree {
  void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

std::string TooLarge(size_t limit) {
  return "decompressed text passes " + std::to_string(limit) + " bytes, record refused";
}

// Stream-mode payloads end in a frame that was flushed but never ended. A few bytes of
// zstd may stand for gigabytes: the output stops at |limit|.
bool Decompress(const std::vector<uint8_t>& input, size_t limit, std::string* output,
                std::string* error) {
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
  if (!dctx) {
    *error = "out of memory";
    return false;
  }
  ZSTD_inBuffer in = {input.data(), input.size(), 0};
  std::vector<char> chunk(ZSTD_DStreamOutSize());
  // Each pass fills at most one output chunk, and the running total is checked before appending.
  // So at most one chunk past the bound is ever produced, and a text of exactly |limit| bytes is
  // accepted.
  while (in.pos < in.size) {
    ZSTD_outBuffer out = {chunk.data(), chunk.size(), 0};
    size_t rc = ZSTD_decompressStream(dctx.get(), &out, &in);
    if (ZSTD_isError(rc)) {
      *error = std::string("zstd: ") + ZSTD_getErrorName(rc);
      return false;
    }
    if (output->size() + out.pos > limit) {
      *error = TooLarge(limit);
      return false;
    }
    output->append(chunk.data(), out.pos);
  }
  // Drain what the last input produced.
  for (;;) {
    ZSTD_outBuffer out = {chunk.data(), chunk.size(), 0};
    size_t rc = ZSTD_decompressStream(dctx.get(), &out, &in);
    if (ZSTD_isError(rc)) {
      *error = std::string("zstd: ") + ZSTD_getErrorName(rc);
      return false;
    }
    if (output->size() + out.pos > limit) {
      *error = TooLarge(limit);
      return false;
    }
    output->append(chunk.data(), out.pos);
    if (out.pos < out.size) return true;
  }
}

void SplitLines(const std::string& text, std::vector<std::string>* lines) {
  size_t start = 0;
  while (start < text.size()) {
    // A text without a final '\n' still yields its last line, and a final '\n' adds no empty line.
    // "a\n\nb" gives "a", "", "b"; an empty text gives no lines.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines->push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

void CTrskDecoder::SetPrivateKey(uint8_t curve, const std::vector<uint8_t>& key) {
  // A later key for the same curve replaces the earlier one; the key's length is checked only when
  // a record needs it.
  keys_[curve] = key;
}

bool CTrskDecoder::_DecodePayload(const uint8_t* record, const BlockHeader& header,
                                  DecodedRecord* out, std::string* error) const {
  out->header = header;
  std::vector<uint8_t> payload(record + header.HeaderSize(),
                               record + header.HeaderSize() + header.payload_length);
  if (header.Enciphered()) {
    auto key = keys_.find(header.curve);
    if (key == keys_.end() || key->second.size() != kPrivateKeySize) {
      *error = "no private key for curve " + std::to_string(header.curve);
      return false;
    }
    uint8_t secret[32];
    // The client public key sits right after the fixed header and the version text. Combined with
    // the server's private key, it gives the same secret that AgreeKey produced on the writing
    // side.
    const uint8_t* client_key = record + kFixedHeaderSize + header.version_length;
    if (SharedSecret(header.curve, key->second.data(), client_key, secret) != 0) {
      *error = "key agreement failed";
      return false;
    }
    TeaKey tea;
    tea.mode = header.encrypt_mode;
    // Only the first sizeof(tea.key) bytes of the 32-byte secret become the cipher key, matching
    // AgreeKey.
    memcpy(tea.key, secret, sizeof(tea.key));
    TeaDecipher(tea, payload.data(), payload.size());
  }
  std::string text;
  // Type 2 is decompressed as zstd and type 0 is taken as is; any other value fails the record.
  if (header.compress_type == 2) {
    if (!Decompress(payload, max_text_, &text, error)) return false;
  } else if (header.compress_type == 0) {
    text.assign(payload.begin(), payload.end());
  } else {
    *error = "unknown compress type " + std::to_string(header.compress_type);
    return false;
  }
  SplitLines(text, &out->lines);
  return true;
}

namespace {

enum class RecordState { kWhole, kDamaged, kTruncated };

// A record that starts well but runs past the end is truncated; anything else that is
// not a whole record with its trailer is damaged.
RecordState CheckRecord(const uint8_t* data, uint64_t size, uint64_t offset, BlockHeader* header,
                        std::string* what) {
  const uint64_t rest = size - offset;
  // The few remaining bytes are copied into a zero-filled buffer so ReadHeader never reads past
  // the data. If at least three of them read as a header, the tail counts as a cut-off record
  // rather than damage.
  if (rest < kFixedHeaderSize) {
    BlockHeader unused;
    uint8_t head[kFixedHeaderSize] = {};
    memcpy(head, data + offset, static_cast<size_t>(rest));
    if (rest >= 3 && ReadHeader(head, &unused)) {
      *what = "truncated record";
      return RecordState::kTruncated;
    }
    *what = "bad record header";
    return RecordState::kDamaged;
  }
  // UINT64_MAX leaves the size bound to the comparison with |rest| below.
  if (!ReadHeader(data + offset, header) || !HeaderValid(*header, UINT64_MAX)) {
    *what = "bad record header";
    return RecordState::kDamaged;
  }
  if (header->RecordSize() > rest) {
    *what = "truncated record";
    return RecordState::kTruncated;
  }
  if (data[offset + header->RecordSize() - 1] != kTrailer) {
    *what = "bad record trailer";
    return RecordState::kDamaged;
  }
  return RecordState::kWhole;
}

// The next offset after |from| where a whole record starts, or |size|.
uint64_t NextRecord(const uint8_t* data, uint64_t size, uint64_t from) {
  // The scan moves one byte at a time. A position counts only when a full fixed header fits and
  // the record there is whole, trailer included, so a run of 0xA1 bytes like the one in the tests
  // is passed over. Returning |size| gives up the rest of the data.
  for (uint64_t at = from + 1; at + kFixedHeaderSize <= size; ++at) {
    BlockHeader header;
    std::string what;
    if (data[at] == 0xA1 && CheckRecord(data, size, at, &header, &what) == RecordState::kWhole)
      return at;
  }
  return size;
}

void AddError(std::string* error, const std::string& text) {
  // Problems are joined with "; " so that one string carries every problem, in the order met.
  if (!error->empty()) *error += "; ";
  *error += text;
}

}  // namespace

bool CTrskDecoder::DecodeLog(const uint8_t* data, size_t size, std::vector<DecodedRecord>* out,
                             std::string* error) const {
  error->clear();
  if (size == 0) {
    *error = "empty log file";
    return false;
  }
  uint64_t offset = 0;
  while (offset < size) {
    BlockHeader header;
    std::string what;
    if (CheckRecord(data, size, offset, &header, &what) != RecordState::kWhole) {
      // A crash or a bad sector damages one place; the records after it are intact.
      const uint64_t next = NextRecord(data, size, offset);
      // The message names the damaged offset and, only when a whole record follows, the count of
      // skipped bytes; for example, 50 garbage bytes give ", skipped 50 bytes".
      AddError(error, what + " at offset " + std::to_string(offset) +
                          (next < size ? ", skipped " + std::to_string(next - offset) + " bytes"
                                       : std::string()));
      offset = next;
      continue;
    }
    DecodedRecord record;
    std::string failure;
    // A whole record that fails to decode (no key, bad zstd, text too large) is reported and
    // stepped over by its size, so the records after it still come out.
    if (_DecodePayload(data + offset, header, &record, &failure)) {
      out->push_back(std::move(record));
    } else {
      AddError(error, failure + " (record at offset " + std::to_string(offset) + ")");
    }
    offset += header.RecordSize();
  }
  return error->empty();
}

bool CTrskDecoder::DecodeBlock(const uint8_t* data, size_t size, DecodedRecord* out,
                               std::string* error) const {
  BlockHeader header;
  // The size test guards ReadHeader's fixed-size read. HeaderValid is given the real size here,
  // unlike in CheckRecord.
  if (size < kFixedHeaderSize || !ReadHeader(data, &header) || !HeaderValid(header, size)) {
    *error = "bad block header";
    return false;
  }
  return _DecodePayload(data, header, out, error);
}

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* data) {
  // Write and delete sharing let the reader open a file that a writer still holds open.
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  // Files larger than 2 GiB are refused. The size is taken once, so bytes appended during the read
  // are left out, and a read that returns nothing before |size| bytes fails.
  if (!file.is_valid() || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (1LL << 31))
    return false;
  data->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < data->size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), data->data() + done, static_cast<DWORD>(data->size() - done), &got,
                  nullptr) || got == 0)
      return false;
    done += got;
  }
  return true;
}

bool CTrskDecoder::DecodeLogFile(const std::wstring& path, std::vector<DecodedRecord>* out,
                                 std::string* error) const {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data)) {
    *error = "cannot read the file";
    return false;
  }
  return DecodeLog(data.data(), data.size(), out, error);
}

bool CTrskDecoder::DecodeBlockFile(const std::wstring& path, DecodedRecord* out,
                                   std::string* error) const {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data)) {
    *error = "cannot read the file";
    return false;
  }
  return DecodeBlock(data.data(), data.size(), out, error);
}

}  // namespace trsk
