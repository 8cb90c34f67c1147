#include "installer/sevenzip/packed_resource.h"

#include <C/Alloc.h>
#include <C/Bra.h>
#include <C/LzmaDec.h>

#include "framework/app/resource_data.h"
#include "framework/app/resource_file.h"

namespace {

constexpr size_t kHeaderSize = LZMA_PROPS_SIZE + 8;
// Far above anything an installer carries; a bad header must not ask for gigabytes.
constexpr UInt64 kMaxUnpackedSize = 256 * 1024 * 1024;

}  // namespace

bool UnpackResource(const void* data, size_t size, std::string* out) {
  if (size < kHeaderSize) return false;
  const Byte* bytes = static_cast<const Byte*>(data);
  UInt64 unpacked = 0;
  for (int i = 7; i >= 0; --i) unpacked = (unpacked << 8) | bytes[LZMA_PROPS_SIZE + i];
  if (unpacked > kMaxUnpackedSize) return false;
  std::string result(static_cast<size_t>(unpacked), '\0');
  SizeT out_size = result.size();
  SizeT in_size = size - kHeaderSize;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes decoded =
      LzmaDecode(reinterpret_cast<Byte*>(&result[0]), &out_size, bytes + kHeaderSize, &in_size,
                 bytes, LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, &g_Alloc);
  if (decoded != SZ_OK || out_size != result.size() || in_size != size - kHeaderSize ||
      (status != LZMA_STATUS_FINISHED_WITH_MARK &&
       status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)) {
    return false;
  }
  UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  z7_BranchConvSt_X86_Dec(reinterpret_cast<Byte*>(&result[0]), result.size(), 0, &state);
  out->swap(result);
  return true;
}

int ReleasePackedResourceToFile(HMODULE module, int id, const wchar_t* type,
                                const std::wstring& path) {
  return Utils::ReleaseDecodedResourceToFile(module, id, type, path, &UnpackResource);
}

bool LoadPackedResource(HMODULE module, int id, const wchar_t* type, std::string* out) {
  std::string packed;
  return Utils::LoadResourceData(module, id, type, &packed, false) > 0 &&
         UnpackResource(packed.data(), packed.size(), out);
}
