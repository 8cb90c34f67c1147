#pragma once

#include <windows.h>

#include <string>

#include "framework/log/install_events.h"

struct ZipArchive;

namespace Utils {

class CEntryOutput;

// Extract every entry of a ZIP archive below destination, reporting progress in
// start..end (end exactly once, at the close) and failures as a negative code with a
// message: -1 for a bad path or destination, -9996 for the archive itself (also sent as
// the install error). An empty callback is allowed. Entries whose paths would leave the
// destination are not written and fail the extraction.
bool UnzipFile(const std::wstring& zip_path, const std::wstring& destination,
               ProgressCallback callback, int start, int end);
// The same for an archive the caller holds open (the handle stays the caller's), named
// zip_path in the messages.
bool UnzipFile(HANDLE file, const std::wstring& zip_path, const std::wstring& destination,
               ProgressCallback callback, int start, int end);
// The same for an archive open as a file; the handle stays the caller's.
bool UnzipFromHandle(HANDLE file, const std::wstring& destination, ProgressCallback callback,
                     int start, int end);
// The second half of both.
bool UnzipAllItems(ZipArchive* zip, const std::wstring& destination,
                   const ProgressCallback& callback, int start, int end);

// Has the zip kit write every entry through output (entry_output.h): on a walk of handles
// from its destination, so that a link planted there refuses the entry. A refusal is
// logged, its cause left in *refusal.
void SetUnzipOutputBelow(ZipArchive* zip, CEntryOutput* output, std::wstring* refusal);

}  // namespace Utils
