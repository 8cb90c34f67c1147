#pragma once

#include <cstdint>
#include <string>

// A short value appended to a signed program inside the padding at the end of its
// certificate table, which leaves the signature intact. The file's last N bytes:
//   prefix, value, zero padding to a multiple of 8, four zero bytes, N (32-bit LE).
class CPeTag {
 public:
  explicit CPeTag(std::string prefix);

  // The value of the tag that ends the file. The last four bytes come from outside the
  // signature, so N is taken only when it is a multiple of 8, covers at least the prefix
  // and the two trailing words, and lies inside the file.
  bool ReadTag(const std::wstring& path, std::string* value);
  // 0 when the file is an x86 or x64 image whose certificate table ends the file; -1.
  int CheckPeFormat(const std::wstring& path);
  // Appends a tag to bytes that passed CheckPeFormat and grows the certificate table.
  int AppendTag(const std::string& value);
  // CheckPeFormat(input), AppendTag(value as UTF-8), save to output; 0 or -1.
  int WriteTag(const std::wstring& input, const std::wstring& output, const std::wstring& value);

 private:
  bool _Load(const std::wstring& path);
  bool _Save(const std::wstring& path);
  // Address of size bytes at offset, or null (logged) when they do not lie inside.
  uint8_t* _View(size_t offset, size_t size);

  std::string bytes_;
  // Offset of the certificate table's directory entry (file offset, size), once checked.
  size_t security_entry_ = 0;
  std::string prefix_;
};

// The tag of a program file with the suite's prefix.
bool ReadPeTag(const std::wstring& path, std::string* value);

// Reads the running program's tag, writes it to "channel_name" in the data directory
// (an empty tag empties the file) and, when it is not empty, stores it in channel.
bool ReadPeWriteToChannelFile(std::wstring& channel);
