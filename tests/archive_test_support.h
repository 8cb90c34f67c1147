#pragma once

// Helpers of the extraction tests: the archives written at build time by
// tools/make-archive-fixtures.py, and where in a scratch folder they are extracted to.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/string_utils.h"

inline std::wstring ArchiveFixture(const wchar_t* name) {
  return std::wstring(L"" ORVEL_ARCHIVE_FIXTURES L"/") + name;
}

// The name that every escaping entry of the fixtures ends in.
inline const wchar_t* EscapedName() { return L"escaped.txt"; }

inline bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every byte: the framework's text reader stops at a zero byte.
inline std::string ReadWholeFile(const std::wstring& path) {
  std::string data;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) data.append(buffer, read);
  CloseHandle(file);
  return data;
}

// The extraction's destination inside a scratch folder, not created, so that a test can
// look for files that escaped into the parent.
inline std::wstring DestIn(const CTestScratchDir& scratch) { return scratch.Join(L"dest"); }

// A link a user planted in the destination before an extraction.
struct PlantedLink {
  const char* name;
  const wchar_t* archive;  // the fixture
  const wchar_t* link;     // in the destination
  const wchar_t* target;   // in the folder outside; empty: that folder itself
};

// Extracts each case's archive into a destination of its own, with the case's link planted,
// through extract, which must fail. The file outside keeps its bytes, and none of the
// entries named in never_outside lands in the folder outside.
inline void ExpectPlantedLinksLeaveOutsideAlone(
    const CTestScratchDir& scratch, std::initializer_list<PlantedLink> cases,
    std::initializer_list<const wchar_t*> never_outside,
    const std::function<bool(const std::wstring& archive, const std::wstring& destination)>& extract) {
  const std::wstring outside = scratch.Join(L"outside");
  const std::wstring victim = outside + L"\\victim.txt";
  ASSERT_TRUE(Utils::EnsureDirectory(outside, false));
  for (const PlantedLink& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(4, Utils::WriteStringToFile(victim, "keep", false));
    const std::wstring dest = scratch.Join(L"dest-" + Utils::Utf8ToWide(Utils::CreateGuidString()));
    ASSERT_TRUE(Utils::EnsureDirectory(dest, false));
    const std::wstring link = Utils::JoinPath(dest, c.link);
    ASSERT_TRUE(test_unix_link::Make(link, *c.target ? Utils::JoinPath(outside, c.target) : outside));
    EXPECT_FALSE(extract(ArchiveFixture(c.archive), dest));
    EXPECT_EQ("keep", ReadWholeFile(victim));
    for (const wchar_t* entry : never_outside) {
      EXPECT_FALSE(PathExists(Utils::JoinPath(outside, entry))) << testing::PrintToString(std::wstring(entry));
    }
    test_unix_link::Remove(link);
  }
}
