/*
 * Gathers the current process's module list: each loaded image with its address range and program
 * database identity, followed by the modules ntdll records as unloaded. CollectModuleList holds a
 * process-wide mutex, opens its own process, lets the DbgHelp enumeration callback build one
 * record per image, fills each record's uuid and debug_name from its first debug directory entry,
 * and then appends the parsed unload trace. The parsing helpers take plain byte buffers and do not
 * touch the process.
 */
#include "monitor_sdk/state/module_list.h"

#include <windows.h>

#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/string_conversion.h"

namespace veltrin {

namespace {

constexpr uint32_t kCodeViewSignature = 0x53445352;  // "RSDS"
constexpr size_t kCodeViewHeaderSize = 28;           // signature, GUID, age, first path byte
// An element must reach past its name field: 28 + 32 × 2 = 92 bytes, which is within the 96
// required.
constexpr size_t kMinUnloadElementSize = 96;
constexpr size_t kUnloadBaseOffset = 0;
constexpr size_t kUnloadSizeOffset = 8;
constexpr size_t kUnloadNameOffset = 28;
constexpr size_t kUnloadNameChars = 32;

using GetUnloadEventTraceExFn = void(NTAPI*)(PULONG* element_size, PULONG* element_count,
                                             PVOID* event_trace);

// Carries the output list through the enumeration's void* context.
struct EnumContext {
  ModuleList* records;
};

// Returns TRUE to keep the enumeration going. Example: base 0x10000000 with size 0x5000 gives end
// 0x10005000. A null path becomes an empty name, and an empty path counts as an app module.
BOOL CALLBACK OnLoadedModule(PCWSTR module_path, DWORD64 base, ULONG size, PVOID context) {
  ModuleList* records = static_cast<EnumContext*>(context)->records;
  ModuleRecord record = MakeEmptyModuleRecord();
  record.start = base;
  record.end = base + size;
  record.filesize = size;
  const std::wstring path = module_path ? module_path : L"";
  StoreModuleText(record.name, sizeof(record.name),
                  ModuleFileName(veltrin_base::Utf16ToUtf8(path)));
  record.is_app = IsAppModulePath(path);
  records->push_back(record);
  return TRUE;
}

// Fills uuid and debug_name of one loaded module from its CodeView record; any failure
// leaves both empty.
void FillProgramDatabaseIdentity(HANDLE process, ModuleRecord* record) {
  const std::string name = record->name;
  // A start of 0 cannot be a mapped image, so nothing is read from it.
  if (record->start == 0) {
    VLT_LOG(veltrin_base::kLogWarning)
        << " ImageDirectoryEntryToDataEx could not get debug directory with invalid address.";
    return;
  }
  void* base = reinterpret_cast<void*>(static_cast<uintptr_t>(record->start));
  ULONG directory_size = 0;
  // TRUE asks for the image as mapped, so AddressOfRawData is an offset from base; only the first
  // debug entry is examined.
  auto* directory = static_cast<IMAGE_DEBUG_DIRECTORY*>(::ImageDirectoryEntryToDataEx(
      base, TRUE, IMAGE_DIRECTORY_ENTRY_DEBUG, &directory_size, nullptr));
  if (!directory) {
    VLT_LOG(veltrin_base::kLogWarning)
        << name << " ImageDirectoryEntryToDataEx could not get debug directory, error code: "
        << ::GetLastError();
    return;
  }
  if (directory->Type != IMAGE_DEBUG_TYPE_CODEVIEW) {
    VLT_LOG(veltrin_base::kLogWarning) << name << " debug directory type is not CodeView";
    return;
  }
  if (directory->AddressOfRawData != 0 && directory->SizeOfData < kCodeViewHeaderSize) {
    VLT_LOG(veltrin_base::kLogWarning) << "CodeView debug entry of unexpected size in " << name;
    return;
  }
  std::vector<uint8_t> bytes(directory->SizeOfData);
  SIZE_T read = 0;
  // The read may come back short; only the bytes actually read are parsed.
  if (!::ReadProcessMemory(process, static_cast<uint8_t*>(base) + directory->AddressOfRawData,
                           bytes.data(), bytes.size(), &read)) {
    VLT_LOG(veltrin_base::kLogWarning)
        << name << " could not read CodeViewRecord. ERROR CODE: " << ::GetLastError();
    return;
  }
  std::string uuid;
  std::string debug_name;
  if (!ParseCodeViewRecord(bytes.data(), read, &uuid, &debug_name)) {
    VLT_LOG(veltrin_base::kLogWarning) << "encountered non-7.0 CodeView debug record";
    return;
  }
  StoreModuleText(record->uuid, sizeof(record->uuid), uuid);
  StoreModuleText(record->debug_name, sizeof(record->debug_name), debug_name);
}

GetUnloadEventTraceExFn LookUpUnloadEventTrace() {
  // A static local is initialized once, even with concurrent callers; a failed lookup stays null,
  // and every later call then logs the failure.
  static const GetUnloadEventTraceExFn function = [] {
    HMODULE ntdll = ::LoadLibraryW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<GetUnloadEventTraceExFn>(
                       reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetUnloadEventTraceEx")))
                 : nullptr;
  }();
  return function;
}

void AppendUnloadedModules(HANDLE process, ModuleList* records) {
  GetUnloadEventTraceExFn get_trace = LookUpUnloadEventTrace();
  PULONG element_size = nullptr;
  PULONG element_count = nullptr;
  PVOID trace_address = nullptr;
  // On success the call fills in pointers to ntdll's element size, its element count and a pointer
  // to the trace array.
  if (get_trace) get_trace(&element_size, &element_count, &trace_address);
  if (!get_trace || !element_size || !element_count) {
    VLT_LOG(veltrin_base::kLogError) << "Failed to read unload event trace";
    return;
  }
  if (!trace_address) {
    VLT_LOG(veltrin_base::kLogError) << "unexpected event trace address";
    return;
  }
  if (*element_size < kMinUnloadElementSize) {
    VLT_LOG(veltrin_base::kLogError) << "unexpected unloaded module list element size";
    return;
  }
  // trace_address points at the array's pointer, so one dereference gives the start of the
  // elements; a null start returns without logging.
  const void* trace = *static_cast<void**>(trace_address);
  if (!trace) return;
  const size_t size = static_cast<size_t>(*element_size);
  const size_t count = static_cast<size_t>(*element_count);
  // Element size times count: for example 96 × 16 = 1536 bytes.
  std::vector<uint8_t> bytes(size * count);
  SIZE_T read = 0;
  if (bytes.empty() ||
      !::ReadProcessMemory(process, trace, bytes.data(), bytes.size(), &read) || read == 0) {
    VLT_LOG(veltrin_base::kLogError) << "Failed to read unloaded module data" << ::GetLastError();
    return;
  }
  // read / size drops a partial trailing element: reading 200 bytes of 96-byte elements parses 2.
  const ModuleList unloaded = ParseUnloadTrace(bytes.data(), size, read / size);
  records->insert(records->end(), unloaded.begin(), unloaded.end());
}

// DbgHelp functions must be called by one thread at a time, so collections run one after another.
std::mutex& CollectionMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ModuleRecord MakeEmptyModuleRecord() {
  ModuleRecord record;
  // Zeroing the whole record leaves every text field terminated and every number 0 until it is
  // set.
  std::memset(&record, 0, sizeof(record));
  return record;
}

// With capacity 8, "abc" is stored followed by five zeros, while "abcdefgh" leaves the field all
// zeros.
void StoreModuleText(char* field, size_t capacity, const std::string& text) {
  std::memset(field, 0, capacity);
  // A text of exactly the field's width would lose its terminating zero: it is left out.
  if (text.size() < capacity) std::memcpy(field, text.data(), text.size());
}

std::string ModuleFileName(const std::string& path) {
  // "C:\dir\b.dll" gives "b.dll"; a path with no slash is returned whole.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAppModulePath(const std::wstring& path) {
  std::wstring lower = path;
  // Only ASCII letters are lowered; this is enough for the two prefixes below.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  });
  // Only paths under C:'s system32 or syswow64 are not app modules; any other path, including an
  // empty one, is.
  return lower.rfind(L"c:\\windows\\system32\\", 0) != 0 &&
         lower.rfind(L"c:\\windows\\syswow64\\", 0) != 0;
}

bool ParseCodeViewRecord(const uint8_t* bytes, size_t size, std::string* uuid,
                         std::string* debug_name) {
  uint32_t signature = 0;
  // Layout: a 4-byte signature, a 16-byte GUID at offset 4, a 4-byte age at offset 20, and a path
  // from offset 24.
  if (size < kCodeViewHeaderSize) return false;
  std::memcpy(&signature, bytes, 4);
  if (signature != kCodeViewSignature) return false;
  GUID guid;
  uint32_t age = 0;
  std::memcpy(&guid, bytes + 4, sizeof(guid));
  std::memcpy(&age, bytes + 20, 4);
  char text[64];
  // 32 uppercase hex digits for the GUID, then the age in lowercase hex with no padding: an age of
  // 1 adds a single "1".
  std::snprintf(text, sizeof(text), "%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X%x",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7], age);
  *uuid = text;
  const char* path = reinterpret_cast<const char*>(bytes + 24);
  *debug_name = ModuleFileName(std::string(path, strnlen(path, size - 24)));
  return true;
}

ModuleList ParseUnloadTrace(const uint8_t* elements, size_t element_size, size_t count) {
  ModuleList records;
  // Each element is read with a 64-bit base at offset 0, a 64-bit size at offset 8 and up to 32
  // UTF-16 characters of name at offset 28; elements with an empty name are skipped.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* element = elements + i * element_size;
    wchar_t name[kUnloadNameChars];
    std::memcpy(name, element + kUnloadNameOffset, sizeof(name));
    const std::wstring image_name(name, wcsnlen(name, kUnloadNameChars));
    if (image_name.empty()) continue;
    uint64_t base = 0;
    uint64_t size = 0;
    std::memcpy(&base, element + kUnloadBaseOffset, sizeof(base));
    std::memcpy(&size, element + kUnloadSizeOffset, sizeof(size));
    ModuleRecord record = MakeEmptyModuleRecord();
    record.start = base;
    record.end = base + size;
    record.filesize = size;
    StoreModuleText(record.name, sizeof(record.name), veltrin_base::Utf16ToUtf8(image_name));
    record.unloaded = true;
    records.push_back(record);
  }
  // The records come out in the reverse of their order in the trace.
  std::reverse(records.begin(), records.end());
  return records;
}

// Fails if its own process cannot be opened or no loaded module is found, leaving out untouched; a
// failure to read the unload trace only leaves the unloaded records out.
bool CollectModuleList(ModuleList* out) {
  std::lock_guard<std::mutex> hold(CollectionMutex());
  veltrin_base::ScopedKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ::GetCurrentProcessId()));
  if (!process.is_valid()) {
    VLT_PLOG(veltrin_base::kLogWarning)
        << "Failed to open current process handle. Error code : " << ::GetLastError();
    return false;
  }
  ModuleList records;
  EnumContext context{&records};
  ::EnumerateLoadedModulesExW(process.get(), &OnLoadedModule, &context);
  if (records.empty()) {
    VLT_LOG(veltrin_base::kLogWarning) << "Failed to get valid image list.";
    return false;
  }
  // Identity is filled before the unloaded modules are appended, so unloaded records keep an empty
  // uuid and debug_name.
  for (ModuleRecord& record : records) FillProgramDatabaseIdentity(process.get(), &record);
  AppendUnloadedModules(process.get(), &records);
  *out = std::move(records);
  return true;
}

}  // namespace veltrin
