/*
 * Turns resources made by the packer back into their bytes. A resource is either a whole packed
 * stream or a fixed-size slice record. A whole stream is decoded by LZMA and then run back through
 * the x86 branch filter. A slice names another resource of the same type, which is unpacked whole
 * and cut down to the slice. LoadPackedResource and ReleasePackedResourceToFolder both go through
 * UnpackResourceIn, which tells the two kinds apart.
 */
#include "installer/sevenzip/packed_resource.h"

#include <C/Alloc.h>
#include <C/Bra.h>
#include <C/LzmaDec.h>

#include <cstring>

#include "framework/app/resource_data.h"
#include "framework/app/resource_file.h"

namespace {

// 5 property bytes and the 8-byte unpacked size: 13 bytes come before the LZMA data.
constexpr size_t kHeaderSize = LZMA_PROPS_SIZE + 8;
// Far above anything an installer carries; a bad header must not ask for gigabytes.
constexpr UInt64 kMaxUnpackedSize = 256 * 1024 * 1024;
constexpr char kSliceMagic[] = "ORVSLICE";
constexpr size_t kSliceMagicSize = sizeof(kSliceMagic) - 1;
// 8 magic bytes, 2 for the id, and 8 each for offset and length: 26 in all.
constexpr size_t kSliceSize = kSliceMagicSize + 2 + 8 + 8;

UInt64 ReadLittleEndian(const Byte* bytes, int count) {
  UInt64 value = 0;
  // Builds the value from the last byte down, so the bytes 0x2e 0x01 give 0x012e, which is 302.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// A slice's bytes, cut from its shared resource, which must be a packed resource itself.
bool UnpackSliceIn(HMODULE module, const wchar_t* type, const PackedSlice& slice,
                   std::string* out) {
  std::string packed;
  std::string whole;
  // The shared resource goes to UnpackResource directly, so a slice that points at another slice
  // is refused. The length is checked against what is left after the offset, which cannot overflow
  // as offset plus length could.
  if (Utils::LoadResourceData(module, slice.shared_id, type, &packed, false) <= 0 ||
      !UnpackResource(packed.data(), packed.size(), &whole) || slice.offset > whole.size() ||
      slice.length > whole.size() - slice.offset) {
    return false;
  }
  out->assign(whole, static_cast<size_t>(slice.offset), static_cast<size_t>(slice.length));
  return true;
}

bool UnpackResourceIn(HMODULE module, const wchar_t* type, const void* data, size_t size,
                      std::string* out) {
  PackedSlice slice;
  if (ReadPackedSlice(data, size, &slice)) return UnpackSliceIn(module, type, slice, out);
  return UnpackResource(data, size, out);
}

}  // namespace

bool ReadPackedSlice(const void* data, size_t size, PackedSlice* slice) {
  const Byte* bytes = static_cast<const Byte*>(data);
  if (size != kSliceSize || memcmp(bytes, kSliceMagic, kSliceMagicSize) != 0) return false;
  slice->shared_id = static_cast<int>(ReadLittleEndian(bytes + kSliceMagicSize, 2));
  slice->offset = ReadLittleEndian(bytes + kSliceMagicSize + 2, 8);
  slice->length = ReadLittleEndian(bytes + kSliceMagicSize + 10, 8);
  return true;
}

bool UnpackResource(const void* data, size_t size, std::string* out) {
  if (size < kHeaderSize) return false;
  const Byte* bytes = static_cast<const Byte*>(data);
  const UInt64 unpacked = ReadLittleEndian(bytes + LZMA_PROPS_SIZE, 8);
  if (unpacked > kMaxUnpackedSize) return false;
  std::string result(static_cast<size_t>(unpacked), '\0');
  SizeT out_size = result.size();
  SizeT in_size = size - kHeaderSize;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes decoded =
      LzmaDecode(reinterpret_cast<Byte*>(&result[0]), &out_size, bytes + kHeaderSize, &in_size,
                 bytes, LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, &g_Alloc);
  // Decoding must fill the buffer exactly and consume every input byte, so a short stream or a
  // trailing byte fails; the end mark may be present or absent.
  if (decoded != SZ_OK || out_size != result.size() || in_size != size - kHeaderSize ||
      (status != LZMA_STATUS_FINISHED_WITH_MARK &&
       status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)) {
    return false;
  }
  UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  z7_BranchConvSt_X86_Dec(reinterpret_cast<Byte*>(&result[0]), result.size(), 0, &state);
  // The result reaches out only on success; on any failure out keeps what it had.
  out->swap(result);
  return true;
}

int ReleasePackedResourceToFolder(HMODULE module, int id, const wchar_t* type, const Utils::CWalkedFolder& folder,
                                  const std::wstring& name) {
  return Utils::ReleaseDecodedResourceToFolder(
      module, id, type, folder, name, [module, type](const void* data, size_t size, std::string* out) {
        return UnpackResourceIn(module, type, data, size, out);
      });
}

bool LoadPackedResource(HMODULE module, int id, const wchar_t* type, std::string* out) {
  std::string packed;
  return Utils::LoadResourceData(module, id, type, &packed, false) > 0 &&
         UnpackResourceIn(module, type, packed.data(), packed.size(), out);
}
