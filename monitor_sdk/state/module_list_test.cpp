/*
 * Checks the module list helpers on hand-built inputs (paths, text fields, CodeView records,
 * unload trace bytes), then runs CollectModuleList on the running process with a probe library
 * loaded from the test program's folder. The live test compares the probe's record with what the
 * system reports for that library. It then frees the probe and expects it only among the unloaded
 * records, which come after all loaded ones.
 */
#include "monitor_sdk/state/module_list.h"

#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace veltrin {
namespace {

// The drive, the system folder and a component after it must all match. Another drive, the folder
// path itself and a bare file name all count as application modules.
TEST(ModuleListTest, SystemDirectoriesAreNotApplicationModules) {
  const struct {
    const wchar_t* path;
    bool is_app;
  } kCases[] = {
      {L"C:\\Windows\\System32\\kernel32.dll", false},
      {L"c:\\WINDOWS\\SYSTEM32\\ntdll.dll", false},
      {L"C:\\Windows\\SysWOW64\\user32.dll", false},
      {L"C:\\Program Files\\Mivo\\app\\Mivo.exe", true},
      {L"C:\\Windows\\System32", true},  // the folder itself, not a module inside it
      {L"D:\\Windows\\System32\\x.dll", true},
      {L"kernel32.dll", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.is_app, IsAppModulePath(c.path)) << c.path;
  }
}

TEST(ModuleListTest, TextsThatDoNotFitTheirFieldAreLeftOut) {
  ModuleRecord record = MakeEmptyModuleRecord();
  // 99 characters plus the zero fill the 100-byte field exactly. 100 or more characters would need
  // 101 bytes, so the field, still holding the earlier a's, is zeroed.
  StoreModuleText(record.name, sizeof(record.name), std::string(99, 'a'));
  EXPECT_EQ(std::string(99, 'a'), record.name);
  for (size_t length : {100u, 150u}) {
    StoreModuleText(record.name, sizeof(record.name), std::string(length, 'b'));
    EXPECT_EQ(std::string(sizeof(record.name), '\0'),
              std::string(record.name, sizeof(record.name)))
        << length;
  }
  // Both separator kinds count, and a name with no separator comes back whole.
  EXPECT_EQ("probe.pdb", ModuleFileName("C:\\build/out\\probe.pdb"));
  EXPECT_EQ("probe.pdb", ModuleFileName("probe.pdb"));
}

// The record's layout is the signature at 0, the GUID at 4, a 32-bit age at 20 and a
// zero-terminated path from 24.
std::vector<uint8_t> CodeViewBytes(const char* signature, const char* path) {
  const size_t path_size = std::strlen(path) + 1;
  std::vector<uint8_t> bytes(24 + path_size);
  std::memcpy(bytes.data(), signature, 4);
  const GUID guid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  std::memcpy(bytes.data() + 4, &guid, sizeof(guid));
  const uint32_t age = 2;
  std::memcpy(bytes.data() + 20, &age, 4);
  std::memcpy(bytes.data() + 24, path, path_size);
  return bytes;
}

TEST(ModuleListTest, CodeViewRecordGivesUuidAndProgramDatabaseName) {
  std::string uuid;
  std::string debug_name;
  std::vector<uint8_t> bytes = CodeViewBytes("RSDS", "C:\\build\\out\\probe.pdb");
  ASSERT_TRUE(ParseCodeViewRecord(bytes.data(), bytes.size(), &uuid, &debug_name));
  // 32 hex digits of the GUID are followed by the age 2. The GUID fields appear as numbers, not in
  // their little-endian byte order in memory.
  EXPECT_EQ("0123456789ABCDEF0123456789ABCDEF2", uuid);
  EXPECT_EQ("probe.pdb", debug_name);

  // An unterminated path stops at the end of the record.
  bytes = CodeViewBytes("RSDS", "abcd");
  // Drops the path's terminating zero.
  bytes.pop_back();
  ASSERT_TRUE(ParseCodeViewRecord(bytes.data(), bytes.size(), &uuid, &debug_name));
  EXPECT_EQ("abcd", debug_name);

  bytes = CodeViewBytes("NB10", "x.pdb");
  EXPECT_FALSE(ParseCodeViewRecord(bytes.data(), bytes.size(), &uuid, &debug_name));
  // 20 bytes cannot hold the 24-byte header.
  EXPECT_FALSE(ParseCodeViewRecord(bytes.data(), 20, &uuid, &debug_name));
}

TEST(ModuleListTest, UnloadTraceIsReadLatestFirstWithoutEmptySlots) {
  constexpr size_t kElementSize = 104;
  std::vector<uint8_t> trace(3 * kElementSize, 0);
  auto put = [&](size_t index, uint64_t base, uint64_t size, const wchar_t* name) {
    uint8_t* element = trace.data() + index * kElementSize;
    std::memcpy(element, &base, 8);
    std::memcpy(element + 8, &size, 8);
    // The name is copied without its zero and relies on the zero-filled trace. Element 1 stays all
    // zero so that it is skipped.
    std::memcpy(element + 28, name, (wcslen(name)) * sizeof(wchar_t));
  };
  put(0, 0x10000, 0x2000, L"a.dll");
  put(2, 0x30000, 0x1000, L"b.dll");  // slot 1 stays empty
  const ModuleList records = ParseUnloadTrace(trace.data(), kElementSize, 3);
  ASSERT_EQ(2u, records.size());
  EXPECT_STREQ("b.dll", records[0].name);
  EXPECT_STREQ("a.dll", records[1].name);
  EXPECT_EQ(0x10000u, records[1].start);
  // end is base plus size: 0x10000 + 0x2000.
  EXPECT_EQ(0x12000u, records[1].end);
  EXPECT_EQ(0x2000u, records[1].filesize);
  for (const ModuleRecord& record : records) {
    EXPECT_TRUE(record.unloaded);
    EXPECT_FALSE(record.is_app);
    EXPECT_STREQ("", record.uuid);
  }
}

std::wstring ProbePath() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  // find_last_of + 1 keeps the backslash. With no backslash, npos + 1 wraps to 0 and only the file
  // name is returned.
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"module_list_probe.dll";
}

// Under Wine the enumeration gives module names without their folders and extensions, so
// names are matched without extension, and the system directory test above stands for the
// is_app of real modules.
bool IsModule(const ModuleRecord& record, const char* stem) {
  const size_t length = std::strlen(stem);
  // The match must stop at the name's end or at a dot, so a stem does not match a longer name that
  // merely begins with it.
  return _strnicmp(record.name, stem, length) == 0 &&
         (record.name[length] == '\0' || record.name[length] == '.');
}

const ModuleRecord* FindModule(const ModuleList& list, const char* stem, bool unloaded) {
  for (const ModuleRecord& record : list) {
    if (record.unloaded == unloaded && IsModule(record, stem)) return &record;
  }
  return nullptr;
}

TEST(ModuleListTest, CollectsLoadedModulesWithIdentityThenUnloadedOnes) {
  HMODULE probe = ::LoadLibraryW(ProbePath().c_str());
  ASSERT_NE(nullptr, probe) << ::GetLastError();
  MODULEINFO info = {};
  ::GetModuleInformation(::GetCurrentProcess(), probe, &info, sizeof(info));

  ModuleList list;
  ASSERT_TRUE(CollectModuleList(&list));
  const ModuleRecord* loaded = FindModule(list, "module_list_probe", false);
  ASSERT_NE(nullptr, loaded);
  // A module handle is its base address.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(probe), loaded->start);
  EXPECT_EQ(loaded->start + info.SizeOfImage, loaded->end);
  EXPECT_EQ(info.SizeOfImage, loaded->filesize);
  EXPECT_EQ(0u, loaded->fileoff);
  EXPECT_STREQ("module_list_probe.pdb", loaded->debug_name);
  const std::string uuid = loaded->uuid;
  // At least one age digit follows the 32 GUID digits.
  EXPECT_GE(uuid.size(), 33u);
  EXPECT_EQ(std::string::npos, uuid.substr(0, 32).find_first_not_of("0123456789ABCDEF"));

  // The test program itself carries no debug directory: it stays, without identity.
  const ModuleRecord* self = FindModule(list, "monitor_sdk_module_list_test", false);
  ASSERT_NE(nullptr, self);
  EXPECT_STREQ("", self->uuid);
  EXPECT_STREQ("", self->debug_name);

  ASSERT_TRUE(::FreeLibrary(probe));
  list.clear();
  ASSERT_TRUE(CollectModuleList(&list));
  EXPECT_EQ(nullptr, FindModule(list, "module_list_probe", false));
  // Loaded records come first, and this loop finds where the unloaded ones begin.
  size_t first_unloaded = 0;
  while (first_unloaded < list.size() && !list[first_unloaded].unloaded) ++first_unloaded;
  ASSERT_LT(first_unloaded, list.size());
  for (size_t i = first_unloaded; i < list.size(); ++i) EXPECT_TRUE(list[i].unloaded);
  // Latest unload first.
  EXPECT_TRUE(IsModule(list[first_unloaded], "module_list_probe")) << list[first_unloaded].name;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(probe), list[first_unloaded].start);
}

}  // namespace
}  // namespace veltrin
