#pragma once

#include <string>

#include "framework/directory_utils.h"
#include "framework/known_folders.h"
#include "framework/path_utils.h"
#include "framework/string_utils.h"
#include "framework/text_conversion.h"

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
  std::wstring Join(const std::wstring& name) const { return Utils::JoinPath(path_, name); }

 private:
  std::wstring path_;
};
