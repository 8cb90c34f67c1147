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
#include "framework/log/log.h"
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
  const char* log;         // what the refusal's log line says
};

// Extracts each case's archive into a destination of its own, with the case's link planted,
// through extract, which must fail and log the case's line. The file outside keeps its
// bytes, and none of the entries named in never_outside lands in the folder outside.
inline void ExpectPlantedLinksLeaveOutsideAlone(
    const CTestScratchDir& scratch, std::initializer_list<PlantedLink> cases,
    std::initializer_list<const wchar_t*> never_outside,
    const std::function<bool(const std::wstring& archive, const std::wstring& destination)>& extract) {
  const std::wstring outside = scratch.Join(L"outside");
  const std::wstring victim = outside + L"\\victim.txt";
  ASSERT_TRUE(Utils::EnsureDirectory(outside, false));
  SetLogEncodeDisabled(true);
  for (const PlantedLink& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(4, Utils::WriteStringToFile(victim, "keep", false));
    const std::wstring dest = scratch.Join(L"dest-" + Utils::Utf8ToWide(Utils::CreateGuidString()));
    ASSERT_TRUE(Utils::EnsureDirectory(dest, false));
    const std::wstring link = Utils::JoinPath(dest, c.link);
    ASSERT_TRUE(test_unix_link::Make(link, *c.target ? Utils::JoinPath(outside, c.target) : outside));
    const std::wstring log_name = L"extract-" + Utils::Utf8ToWide(Utils::CreateGuidString()) + L".log";
    OpenLogFile(scratch.path(), log_name);
    EXPECT_FALSE(extract(ArchiveFixture(c.archive), dest));
    std::string log;
    Utils::ReadFileToString(scratch.Join(log_name), &log);
    EXPECT_NE(std::string::npos, log.find(c.log)) << c.log;
    EXPECT_EQ("keep", ReadWholeFile(victim));
    for (const wchar_t* entry : never_outside) {
      EXPECT_FALSE(PathExists(Utils::JoinPath(outside, entry))) << testing::PrintToString(std::wstring(entry));
    }
    test_unix_link::Remove(link);
  }
  OpenLogFile(L"", L"");
  SetLogEncodeDisabled(false);
}

// What trailing.zip and trailing.7z hold ("dot.", "space ", "dir./f.txt"), under the names
// a path trims them to, and nothing under the names as stored (looked for through names
// that keep a trailing dot or blank).
inline void ExpectTrailingDotsAndBlanksTrimmed(const std::wstring& dest) {
  EXPECT_EQ("dot", ReadWholeFile(dest + L"\\dot"));
  EXPECT_EQ("space", ReadWholeFile(dest + L"\\space"));
  EXPECT_EQ("f", ReadWholeFile(dest + L"\\dir\\f.txt"));
  const std::wstring exact = L"\\\\?\\" + dest + L"\\";
  for (const wchar_t* stored : {L"dot.", L"space ", L"dir."}) {
    EXPECT_FALSE(PathExists(exact + stored)) << testing::PrintToString(std::wstring(stored));
  }
}
