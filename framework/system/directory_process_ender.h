#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/system/process_finders.h"

// Ends the processes, other than this one, that run from below some directories. Each
// process is opened once during the walk, with no more rights than reading its image
// name, ending it and waiting for it; its image is read on that handle and it is ended
// through it. An id that is reused after the walk therefore never reaches another
// process, and a process that cannot be opened so is not ended.
class CDirectoryProcessEnder {
 public:
  // Runs between the walk and the end with the records found; tests rewrite an id there
  // to play one that a stranger took over after the walk.
  using BetweenWalkAndEnd = std::function<void(std::vector<CFoundProcess>* found)>;

  explicit CDirectoryProcessEnder(BetweenWalkAndEnd between_walk_and_end = nullptr)
      : between_walk_and_end_(std::move(between_walk_and_end)) {}

  // Ends what it finds (exit code 0) and waits up to wait_ms for it to be gone. Returns
  // the records found, listed as CDirectoryProcessFinder lists them: directory by
  // directory, a process below two of them twice (it is ended once).
  std::vector<CFoundProcess> End(const std::vector<std::wstring>& directories, DWORD wait_ms);

 private:
  BetweenWalkAndEnd between_walk_and_end_;
};

namespace Utils {

std::vector<CFoundProcess> EndProcessesInDirectories(const std::vector<std::wstring>& directories,
                                                     DWORD wait_ms);

}  // namespace Utils
