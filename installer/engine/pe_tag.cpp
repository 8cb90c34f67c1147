/*
 * Reads a tag from, and appends a tag to, the end of a PE image, inside its security (certificate)
 * directory. CPeTag loads the whole file into bytes_. CheckPeFormat validates the DOS and NT
 * headers, accepts only x86 or x64 images whose security directory ends exactly at the end of the
 * file, and records where that directory's entry sits. AppendTag then adds the tag after that
 * directory and grows its size so that it still reaches the end. WriteTag runs these steps in
 * order and saves the result to another path, ReadTag looks only at the file's tail, and
 * ReadPeWriteToChannelFile stores the running executable's tag as the channel name.
 */
#include "installer/engine/pe_tag.h"

#include <windows.h>

#include <cstring>

#include "framework/app/orvel_app.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/setup_log.h"

namespace {

constexpr char kTagPrefix[] = "Sollentra-PE-Tag=";
// The two trailing words: four zero bytes and N.
constexpr size_t kTrailerSize = 8;

// Little-endian, as all PE header fields are.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string U32Bytes(uint32_t value) {
  std::string out(4, '\0');
  WriteU32(reinterpret_cast<uint8_t*>(&out[0]), value);
  return out;
}

}  // namespace

CPeTag::CPeTag(std::string prefix) : prefix_(std::move(prefix)) {}

bool CPeTag::_Load(const std::wstring& path) {
  bytes_.clear();
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  CScopedKernelHandle file(raw);
  LARGE_INTEGER size = {};
  // A file over 0x7FFFFFFF bytes is refused, so each read count fits a DWORD and sizes fit the int
  // logging.
  if (!file.valid() || !GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) {
    CSetupLog::Instance().WriteW(L"fail to read file: %s", path.c_str());
    return false;
  }
  bytes_.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes_.size()) {
    DWORD got = 0;
    // Reads until the buffer is full; a read that returns zero bytes means the file ended early,
    // and that fails the load.
    if (!ReadFile(file.get(), &bytes_[done], static_cast<DWORD>(bytes_.size() - done), &got,
                  nullptr) ||
        got == 0) {
      CSetupLog::Instance().WriteW(L"fail to read file: %s", path.c_str());
      bytes_.clear();
      return false;
    }
    done += got;
  }
  return true;
}

bool CPeTag::_Save(const std::wstring& path) {
  return Utils::WriteStringToFile(path, bytes_, false) == static_cast<int>(bytes_.size());
}

uint8_t* CPeTag::_View(size_t offset, size_t size) {
  // Written so that offset + size can never overflow: size is compared with the room left after
  // offset.
  if (offset > bytes_.size() || size > bytes_.size() - offset) {
    CSetupLog::Instance().Write("offset is out of range. offset=%d, typesize=%d, bufsize=%d",
                                static_cast<int>(offset), static_cast<int>(size),
                                static_cast<int>(bytes_.size()));
    return nullptr;
  }
  return reinterpret_cast<uint8_t*>(&bytes_[offset]);
}

bool CPeTag::ReadTag(const std::wstring& path, std::string* value) {
  CSetupLog& log = CSetupLog::Instance();
  if (!_Load(path)) return false;
  const size_t file_size = bytes_.size();
  const uint8_t* last = file_size >= 4 ? _View(file_size - 4, 4) : nullptr;
  const uint32_t length = last ? ReadU32(last) : 0;
  if (length == 0) {
    log.Write("tag length is zero");
    return false;
  }
  log.Write("pe tag whole length is %d", static_cast<int>(length));
  // The block is built in 8-byte steps and must at least hold the prefix and the trailer. For
  // example, a 1000-byte file ending in length 32 puts the prefix at byte 968.
  if (length % 8 != 0 || length < prefix_.size() + kTrailerSize || length > file_size) {
    log.Write("fail to get tag from pe format");
    return false;
  }
  const size_t start = file_size - length;
  if (bytes_.compare(start, prefix_.size(), prefix_) != 0) {
    log.Write("tag prefix mismatch");
    return false;
  }
  // The value and its padding end where the trailer begins.
  const size_t value_start = start + prefix_.size();
  const size_t value_end = file_size - kTrailerSize;
  // The value ends at its first zero padding byte, or at the trailer when no zero comes before it.
  const size_t zero = bytes_.find('\0', value_start);
  value->assign(bytes_, value_start,
                (zero == std::string::npos || zero > value_end ? value_end : zero) - value_start);
  return true;
}

int CPeTag::CheckPeFormat(const std::wstring& path) {
  CSetupLog& log = CSetupLog::Instance();
  if (!_Load(path)) return -1;
  const uint8_t* dos = _View(0, 64);
  if (!dos) {
    log.Write("fail to read dos header");
    return -1;
  }
  const uint16_t magic = static_cast<uint16_t>(dos[0] | dos[1] << 8);
  if (magic != 0x5A4D) {
    log.Write("fail to verify dos header magic bytes: 0x%x", magic);
    return -1;
  }
  const size_t nt = ReadU32(dos + 60);
  // 248 and 264 bytes are the full NT headers of a 32-bit and a 64-bit image; both must fit before
  // the architecture is known.
  const uint8_t* nt32 = _View(nt, 248);
  const uint8_t* nt64 = _View(nt, 264);
  if (!nt32 || !nt64) {
    log.Write("fail to read nt header");
    return -1;
  }
  const uint32_t signature = ReadU32(nt64);
  if (signature != 0x00004550) {
    log.Write("fail to verify nt header signature: 0x%x", signature);
    return -1;
  }
  const uint16_t machine = static_cast<uint16_t>(nt64[4] | nt64[5] << 8);
  const uint16_t optional_magic = static_cast<uint16_t>(nt64[24] | nt64[25] << 8);
  if (machine == 0x014C && optional_magic == 0x010B) {
    log.WriteW(L"the file is a x86 executable image: %s", path.c_str());
    // The security directory entry sits after the 4-byte signature, the 20-byte file header, 96
    // bytes of optional header fields and four 8-byte data directory entries: 152 bytes in all.
    // For x64 it is 168, because the optional header fields take 112 bytes.
    security_entry_ = nt + 152;
  } else if (machine == 0x8664 && optional_magic == 0x020B) {
    log.Write("the file is a x64 executable image");
    security_entry_ = nt + 168;
  } else {
    log.WriteW(L"image architecture type is not recognized and only x86 or x64 is supported: %s",
               path.c_str());
    return -1;
  }
  const uint8_t* entry = _View(security_entry_, 8);
  const uint32_t offset = ReadU32(entry);
  const uint32_t size = ReadU32(entry + 4);
  log.Write("security directory: offset=0x%x, size=0x%x", offset, size);
  const uint64_t end = static_cast<uint64_t>(offset) + size;
  // The appended tag relies on the certificate data being the file's last bytes, since it extends
  // that directory.
  if (end != bytes_.size()) {
    log.Write("security directory end offset=0x%x is not equal to the file size offset=0x%x",
              static_cast<unsigned>(end), static_cast<unsigned>(bytes_.size()));
    return -1;
  }
  return 0;
}

int CPeTag::AppendTag(const std::string& value) {
  std::string block = prefix_ + value;
  // Example with the 17-byte prefix and the value "abc": 20 bytes are padded to 24, the length
  // becomes 32, and a zero word and 32 follow. The file grows by 32 bytes and ends in the length
  // that ReadTag reads first.
  block.append((8 - block.size() % 8) % 8, '\0');
  const uint32_t length = static_cast<uint32_t>(block.size() + kTrailerSize);
  block += U32Bytes(0) + U32Bytes(length);
  bytes_ += block;
  uint8_t* size_word = _View(security_entry_ + 4, 4);
  // Growing the directory's size by length keeps its end equal to the new file size. This uses
  // security_entry_ from CheckPeFormat, which must run first on the same object.
  WriteU32(size_word, ReadU32(size_word) + length);
  return 0;
}

int CPeTag::WriteTag(const std::wstring& input, const std::wstring& output,
                     const std::wstring& value) {
  CSetupLog& log = CSetupLog::Instance();
  const int checked = CheckPeFormat(input);
  if (checked != 0) {
    log.WriteW(L"fail to parse the input exe file: %s", input.c_str());
    return checked;
  }
  const std::string utf8 = Utils::WideToUtf8(value);
  log.Write("write tag content: %s", utf8.c_str());
  AppendTag(utf8);
  if (!_Save(output)) {
    log.WriteW(L"fail to write file: %s", output.c_str());
    return -1;
  }
  log.WriteW(L"succeed to write tag to file: %s", output.c_str());
  return 0;
}

bool ReadPeTag(const std::wstring& path, std::string* value) {
  CSetupLog::Instance().WriteW(L"exe file path: %s", path.c_str());
  return CPeTag(kTagPrefix).ReadTag(path, value);
}

bool ReadPeWriteToChannelFile(std::wstring& channel) {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::string tag;
  // A missing tag is treated as an empty one.
  if (!ReadPeTag(module, &tag)) tag.clear();
  LogWarn(L"GetPeTag exe_path:'%s'", module);
  // Written elevated too, in a folder of the user's: through the folder walk.
  const std::wstring& data_dir_name = COrvelApp::Instance()->GetProductInfo().data_dir;
  Utils::CWalkedFolder data_dir;
  if (Utils::OpenUserFolder(Utils::UserFolder::kLocal, data_dir_name, true, &data_dir) !=
      Utils::WalkResult::kOpened) {
    LogWarn(L"ReadPeWriteToChannelFile data dir cannot be made, error=%d", static_cast<int>(GetLastError()));
    return false;
  }
  // An empty tag empties the file and counts as a failure.
  if (!data_dir.WriteWholeFile(L"channel_name", tag) || tag.empty()) {
    LogWarn(L"ReadPeWriteToChannelFile write '%s' failed, error=%d",
            Utils::JoinPath(Utils::GetLocalAppDataPath(data_dir_name), L"channel_name").c_str(),
            static_cast<int>(GetLastError()));
    return false;
  }
  // Only a non-empty tag that was written reaches the caller.
  channel = Utils::AnsiToWide(tag);
  return true;
}
