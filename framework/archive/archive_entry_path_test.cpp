/*
 * Checks IsArchiveEntryInside with every entry case against three spellings of one destination:
 * without a trailing separator, with one, and with forward slashes. A separate test uses an empty
 * destination.
 */
#include "framework/archive/archive_entry_path.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveEntryPathTest, RefusesEntriesThatLeaveTheDestination) {
  // "..a/b.." is accepted because only a component that is exactly ".." is refused; "." and
  // "dir\sub\" resolve to the destination or a folder inside it.
  struct Case {
    const wchar_t* entry;
    bool inside;
  } cases[] = {
      {L"a.txt", true},
      {L"dir/sub/a.txt", true},
      {L"dir\\sub\\", true},
      {L"..a/b..", true},
      {L".", true},
      {L"", false},
      {L"../x", false},
      {L"..\\x", false},
      {L"dir/../../x", false},
      {L"dir/..", false},
      {L"C:\\x", false},
      {L"C:x", false},
      {L"/x", false},
      {L"\\x", false},
      {L"\\\\server\\share\\x", false},
      {L"\\\\?\\C:\\x", false},
      {L"a:b", false},
      {L"dir/a.txt:stream", false},
  };
  // Each case must give the same answer for every spelling of the destination.
  for (const wchar_t* destination : {L"C:\\dest", L"C:\\dest\\", L"C:/dest/"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(c.inside, Utils::IsArchiveEntryInside(destination, c.entry))
          << "destination " << testing::PrintToString(std::wstring(destination)) << ", entry "
          << testing::PrintToString(std::wstring(c.entry));
    }
  }
}

TEST(ArchiveEntryPathTest, EmptyDestinationIsTheCurrentDirectory) {
  // An empty destination resolves from ".", the current directory, and the same rules apply below
  // it.
  EXPECT_TRUE(Utils::IsArchiveEntryInside(L"", L"a/b.txt"));
  EXPECT_FALSE(Utils::IsArchiveEntryInside(L"", L"../b.txt"));
}

}  // namespace
