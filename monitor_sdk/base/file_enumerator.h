#pragma once

#include <cstddef>
#include <vector>

#include "monitor_sdk/base/file_path.h"

namespace veltrin_base {

// Lists everything at construction, depth first from the most recently found directory.
// A directory's listing stops once 1000 paths are collected; directories still on the
// stack are opened, so the total may pass 1000 by a few.
class FileEnumerator {
 public:
  enum Kinds { kFiles = 1, kDirectories = 2 };

  FileEnumerator(const FilePath& root, bool recursive, int kinds);

  // The next collected path, then an empty path.
  FilePath Next();

 private:
  FilePath root_;
  std::vector<FilePath> results_;
  size_t next_ = 0;
  std::vector<FilePath> pending_;
};

}  // namespace veltrin_base
