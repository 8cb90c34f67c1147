#pragma once

#include <cstdarg>
#include <functional>
#include <string>

// The framework log: one file per run, process-wide, no object. Lines written before
// OpenLogFile (or OpenLogFileAtRelease) go nowhere. Before a line is written, the user
// name after "\Users\" is masked and the span of the line that holds paths is enciphered
// with the embedded public key (or replaced by its length), so that logs sent in reveal
// no local paths.

namespace Utils {
class CWalkedFolder;
enum class WalkResult;
}  // namespace Utils

// The log file file_name in directory, the folder as the caller gives it (an
// administrator's switch, a test's folder): the levels that are missing are made
// relative to the nearest one there. The file itself is never reached through a link,
// and a file with a second name is not written.
void OpenLogFile(const std::wstring& directory, const std::wstring& file_name);
// The log file in a folder reached by the folder walk (walked: what the walk gave): the
// log of an elevated program in its user's folders. A log that cannot be opened is said
// once on the debug output and the standard error; the program runs on without a log.
// An empty file_name closes the log.
void OpenLogFile(Utils::WalkResult walked, const Utils::CWalkedFolder& folder, const std::wstring& file_name);
void SetLogTag(const std::wstring& tag);
void SetLogEncodeDisabled(bool disabled);

// Wide printf-style formats, MSVC style: "%s" takes a wide string.
void LogWrite(const wchar_t* level, const wchar_t* format, va_list args);
void LogDebug(const wchar_t* format, ...);
void LogInfo(const wchar_t* format, ...);
void LogWarn(const wchar_t* format, ...);
void LogError(const wchar_t* format, ...);

// While held, lines keep their time and order but are masked, enciphered and written only
// at the release: enciphering loads the crypto DLL, which is slow to start, and a program
// may have a first step that must not wait for it.
void HoldLogLines();
void ReleaseLogLines();
// Reaches the log's folder, as OpenUserFolder does.
using LogFolderWalk = std::function<Utils::WalkResult(Utils::CWalkedFolder* folder)>;
// Holds the lines, the "Log start" line first, and leaves the log file to the release:
// walk reaches its folder then and file_name is opened in it, as OpenLogFile does, before
// the held lines are written. Reaching the folder takes many calls, which a first step
// need not wait for.
void OpenLogFileAtRelease(const LogFolderWalk& walk, const std::wstring& file_name);

// C:\Users\alice\AppData becomes C:\Users\*\AppData; a name that ends the line stays.
std::wstring MaskUserName(const std::wstring& line);
// Replaces the words from the first to the last backslash-bearing one by EncryptLogText.
std::wstring EncryptPathSpan(const std::wstring& line);
// Base64 of the raw RSA blocks of the span's UTF-8 bytes, or "str size:<n>" when
// encipherment is disabled or has failed once in this process.
std::wstring EncryptLogText(const std::wstring& span);
