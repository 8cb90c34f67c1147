#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrin {

// One module ("image") of the process, as the server maps stack addresses to binaries and
// symbol files. Fixed size; every stored text ends with a zero inside its field, and a
// text that would not fit leaves its field all zero.
struct ModuleRecord {
  uint64_t start;
  uint64_t end;
  uint64_t fileoff;
  uint64_t filesize;
  char uuid[40];
  char name[100];
  char debug_name[100];
  bool is_app;
  bool unloaded;
};
static_assert(sizeof(ModuleRecord) == 280, "module records have a fixed size");

using ModuleList = std::vector<ModuleRecord>;

// The loaded modules of the current process with their program-database identity, then the
// modules it has unloaded, latest first. False when the process could not be opened or no
// loaded module was found; the list is left as it was then.
bool CollectModuleList(ModuleList* out);

// The steps below work on bytes and names only, so that they can be checked without a
// matching module in the process.

// A zero-filled record.
ModuleRecord MakeEmptyModuleRecord();
// Copies text into a field of capacity bytes when it fits with its terminating zero;
// otherwise the field is zero-filled.
void StoreModuleText(char* field, size_t capacity, const std::string& text);
// The part after the last '/' or '\'.
std::string ModuleFileName(const std::string& path);
// False for modules below the Windows system directories, in any letter case.
bool IsAppModulePath(const std::wstring& path);
// From an "RSDS" CodeView record: the GUID in upper-case hex and the age in lower-case
// hex, and the file name of the program database. False for any other record.
bool ParseCodeViewRecord(const uint8_t* bytes, size_t size, std::string* uuid,
                         std::string* debug_name);
// Records of the non-empty elements of an unload event trace, in reverse trace order.
ModuleList ParseUnloadTrace(const uint8_t* elements, size_t element_size, size_t count);

}  // namespace veltrin
