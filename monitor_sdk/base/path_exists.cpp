/*
 * Answers existence questions with one GetFileAttributesW call each. Any failure of that call, not
 * only a missing path, counts as not existing.
 */
#include "monitor_sdk/base/path_exists.h"

#include <windows.h>

namespace veltrin_base {

bool DirectoryExists(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace veltrin_base
