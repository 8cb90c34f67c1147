#pragma once

#include <string>
#include <vector>

// Folders this process makes on the way to a folder it only looks at: taken away again,
// while still empty, when they are no longer needed or when the process ends.
class CCreatedFolders {
 public:
  CCreatedFolders() = default;
  CCreatedFolders(const CCreatedFolders&) = delete;
  CCreatedFolders& operator=(const CCreatedFolders&) = delete;
  ~CCreatedFolders() { RemoveEmpty(); }

  // Notes the folder and those of its parents that do not exist yet; called before
  // they are made.
  void NoteMissing(const std::wstring& folder);
  // Removes the noted folders that exist and are empty, the deepest first.
  void RemoveEmpty();

 private:
  std::vector<std::wstring> missing_;
};
