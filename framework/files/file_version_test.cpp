/*
 * Checks ReadFileVersionStrings against fixtures beside the test module: an executable with a
 * version resource, one without, and a path that does not exist.
 */
#include "framework/files/file_version.h"

#include <gtest/gtest.h>

#include "framework/files/path_utils.h"

namespace {

TEST(FileVersionTest, ReadsTheStringsOfTheFirstTranslation) {
  Utils::FileVersionStrings strings;
  // Preset so that the test can see a key the fixture lacks keep its earlier value.
  strings.comments = L"kept";
  ASSERT_TRUE(Utils::ReadFileVersionStrings(
      Utils::JoinPath(Utils::GetModuleDirectory(), L"fixture_version_6_1_0.exe"), &strings));
  EXPECT_EQ(L"6.1.0", strings.product_version);
  EXPECT_EQ(L"6.1.0", strings.file_version);
  EXPECT_EQ(L"Mivo", strings.product_name);
  EXPECT_EQ(L"Orvel Test", strings.company_name);
  EXPECT_EQ(L"Version fixture", strings.file_description);
  EXPECT_EQ(L"fixture.exe", strings.original_filename);
  EXPECT_EQ(L"kept", strings.comments) << "a key the file lacks keeps its value";
  EXPECT_EQ(L"", strings.special_build);
  strings.Clear();
  EXPECT_EQ(L"", strings.product_version);
  EXPECT_EQ(L"", strings.comments);
}

TEST(FileVersionTest, NoVersionResourceOrNoFileLeavesTheRecordUnchanged) {
  // Both a file without a version resource and a missing file fail at the size query, before the
  // record is touched.
  for (const wchar_t* name : {L"fixture_plain.exe", L"no_such_file.exe"}) {
    Utils::FileVersionStrings strings;
    strings.product_version = L"before";
    EXPECT_FALSE(Utils::ReadFileVersionStrings(
        Utils::JoinPath(Utils::GetModuleDirectory(), name), &strings));
    EXPECT_EQ(L"before", strings.product_version);
  }
}

}  // namespace
