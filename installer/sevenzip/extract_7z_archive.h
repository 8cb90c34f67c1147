#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/log/install_events.h"

// Extracts every entry of a 7z archive below destination with the 7-Zip library at
// library_path, reporting progress in start..end (a log callback when progress is
// empty) and appending each entry's path inside the archive to entries (may be null).
// True only when every entry was written cleanly and none would leave destination.
bool Extract7zArchive(const std::wstring& library_path, const std::wstring& archive_path,
                      const std::wstring& destination, ProgressCallback progress,
                      std::vector<std::wstring>* entries, int start, int end);

// The same for an archive the caller holds open (read from its start; the handle stays
// the caller's); archive_path only names it in the log.
bool Extract7zArchiveFromFile(const std::wstring& library_path, HANDLE archive,
                              const std::wstring& archive_path, const std::wstring& destination,
                              ProgressCallback progress, std::vector<std::wstring>* entries,
                              int start, int end);
