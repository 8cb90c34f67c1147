/*
 * Table tests for the removal guards: which names count as one path component, and which paths lie
 * strictly below a fixed roaming directory. Each row is traced in UTF-8 so a failure names its
 * input.
 */
#include "uninstaller/removal_guards.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "framework/text_conversion.h"

namespace {

TEST(RemovalGuards, OnlyAPlainNameIsASinglePathComponent) {
  const struct {
    std::wstring name;
    bool single;
  } cases[] = {
      {L"app", true},
      {L"1.33.7-beta", true},
      {L"\u30a2\u30d7\u30ea 1", true},
      {L"..a", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"...", false},
      {L". .", false},
      {L".. ", false},
      {L"..\\..\\Windows", false},
      {L"../victim", false},
      {L"app\\..\\..", false},
      {L"C:\\Windows", false},
      {L"C:", false},
      {L"\\\\server\\share", false},
      {L"app:stream", false},
      {L"a*", false},
      {L"1.2.0\r\n", false},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE takes narrow text, hence the conversion; the trace lasts one iteration.
    SCOPED_TRACE(Utils::WideToUtf8(c.name));
    EXPECT_EQ(c.single, UninstallUtils::IsSinglePathComponent(c.name));
  }
}

TEST(RemovalGuards, InsideMeansStrictlyBelowAfterDotsAreResolved) {
  // GetFullPathNameW resolves paths as text without touching the disk, so none of these folders
  // need exist.
  const std::wstring roaming = L"C:\\Users\\u\\AppData\\Roaming";
  const struct {
    std::wstring path;
    bool inside;
  } cases[] = {
      {roaming + L"\\Mivo\\User Data", true},
      {roaming + L"\\Mivo\\User Data\\..", true},
      {roaming + L"\\", false},
      {roaming, false},
      {roaming + L"\\.", false},
      {roaming + L"\\..\\Local\\Mivo", false},
      {roaming + L"\\Mivo\\..\\..\\..", false},
      {roaming + L"Evil\\Mivo", false},
      {L"D:\\Mivo", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.path));
    // "User Data\.." resolves to a child and is inside, while "Roaming\." resolves to the
    // directory itself and is not.
    EXPECT_EQ(c.inside, UninstallUtils::IsStrictlyInside(c.path, roaming));
  }
  // An empty directory is rejected before any path is resolved.
  EXPECT_FALSE(UninstallUtils::IsStrictlyInside(roaming + L"\\x", L""));
}

}  // namespace
