/*
 * Makes a scratch folder named after a fresh GUID under the temporary folder and deletes it with
 * the object. Copying is deleted, so exactly one owner removes the folder.
 */
#pragma once

#include <string>

#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

// A fresh directory under the temporary folder for one test, removed afterwards.
class CTestScratchDir {
 public:
  CTestScratchDir()
      : path_(Utils::GetTempDirPathEx(L"orvel-test-" + Utils::Utf8ToWide(Utils::CreateGuidString()),
                                      true)) {}
  ~CTestScratchDir() { Utils::DeleteDirectory(path_, false); }
  CTestScratchDir(const CTestScratchDir&) = delete;
  CTestScratchDir& operator=(const CTestScratchDir&) = delete;

  // Ends in a backslash.
  const std::wstring& path() const { return path_; }
  // Builds a path inside the scratch folder without creating anything there.
  std::wstring Join(const std::wstring& name) const { return Utils::JoinPath(path_, name); }

 private:
  std::wstring path_;
};
