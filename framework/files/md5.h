#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// MD5 (RFC 1321) with a lower-case hex digest. Updating after a digest has been taken
// goes on from where the data left off.
class MD5 {
 public:
  MD5();
  explicit MD5(const std::string& bytes);
  MD5(const void* data, size_t length);
  // Hashes the rest of the stream and closes it.
  explicit MD5(std::ifstream& stream);

  void Reset();
  void Update(const void* data, size_t length);
  void Update(const std::string& bytes);
  // Reads to the end and closes the stream. False when the stream was already failed or
  // a read failed on the way, so a partly read file is never taken for a whole one.
  bool Update(std::ifstream& stream);
  void Finalize();
  std::string HexDigest();

 private:
  void _Transform(const uint8_t* block);

  uint32_t state_[4];
  uint32_t count_[2];  // bits hashed so far, low word first
  uint8_t buffer_[64];
  uint8_t digest_[16];
  bool finalized_;
};
