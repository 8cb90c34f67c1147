#include "framework/log/log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/no_follow_file.h"
#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "framework/text/time_utils.h"

namespace {

// Never closed: lines are written up to the process's end. Opened for appending only:
// each write lands at the file's end, also with another process writing to it.
HANDLE g_log_file = nullptr;
std::wstring g_log_tag;
std::mutex g_write_mutex;

// A line as logged, its time as the system gives it: made local time, and the line
// text, only when the line is written, so that a held line costs no more than its message.
struct LogLine {
  int64_t time_ms;
  std::wstring level;
  DWORD thread_id;
  std::wstring tag;
  std::wstring message;
};

// Lines kept while the log is held, and the log file still to be opened at the release.
std::recursive_mutex g_hold_mutex;
bool g_holding = false;
std::vector<LogLine> g_held_lines;
bool g_open_at_release = false;
LogFolderWalk g_walk_at_release;
std::wstring g_file_at_release;

const wchar_t kLogStart[] = L"------------ Log start -------------";

const wchar_t kUsers[] = L"\\Users\\";
constexpr size_t kUsersLength = sizeof(kUsers) / sizeof(kUsers[0]) - 1;

void WriteLine(const LogLine& logged) {
  const std::wstring line = Utils::FormatString(
      L"%s [%s][%5d][%5d] [%s] %s", Utils::FormatTime(logged.time_ms, true, true).c_str(), logged.level.c_str(),
      static_cast<int>(GetCurrentProcessId()), static_cast<int>(logged.thread_id), logged.tag.c_str(),
      logged.message.c_str());
  const std::string bytes = Utils::WideToUtf8(EncryptPathSpan(MaskUserName(line))) + "\r\n";
  // One write per line, one thread at a time: under Wine two threads' appends through one
  // handle can land on the same place, and a line is lost.
  std::lock_guard<std::mutex> lock(g_write_mutex);
  DWORD written = 0;
  WriteFile(g_log_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The log itself cannot say it: the debug output and, where there is a console, the
// standard error.
void SayNoLog(const std::wstring& text) {
  OutputDebugStringW((text + L"\n").c_str());
  fputws((text + L"\n").c_str(), stderr);
  fflush(stderr);
}

// The folder as given, opened by its path from the nearest level that is there; the
// levels below it are made relative to their held parents.
Utils::WalkResult OpenGivenFolder(const std::wstring& directory, Utils::CWalkedFolder* folder) {
  // An empty folder joined with the file name is the name alone: the current directory.
  std::wstring root = Utils::GetFullPath(directory.empty() ? L"." : directory);
  std::wstring below;
  while (!root.empty() && !Utils::IsExistingDirectory(root)) {
    while (root.size() > 1 && Utils::IsPathSeparator(root.back())) root.pop_back();
    const std::wstring parent = Utils::GetDirectoryPart(root);
    if (parent.empty() || parent.size() >= root.size()) break;
    const std::wstring name = root.substr(parent.size());
    below = below.empty() ? name : Utils::JoinPath(name, below);
    root = parent;
  }
  if (root.empty()) root = directory;
  return Utils::CWalkedFolder::Open(root, below, true, folder);
}

void SetLogFile(Utils::WalkResult walked, const Utils::CWalkedFolder& folder, const std::wstring& file_name) {
  CScopedKernelHandle file;
  if (file_name.empty()) {
    // No file: the log is closed.
  } else if (walked != Utils::WalkResult::kOpened) {
    SayNoLog(Utils::FormatString(L"OpenLogFile folder %s not opened: %s, error=%d", folder.path().c_str(),
                                 Utils::DescribeWalkResult(walked), static_cast<int>(GetLastError())));
  } else {
    const Utils::NoFollowOpen opened = folder.OpenFileForAppend(file_name, &file);
    if (opened != Utils::NoFollowOpen::kOpened) {
      SayNoLog(Utils::FormatString(L"OpenLogFile %s refused: %s, error=%d", folder.Join(file_name).c_str(),
                                   Utils::DescribeNoFollowOpen(opened), static_cast<int>(GetLastError())));
    }
  }
  if (g_log_file) CloseHandle(g_log_file);
  g_log_file = file.release();
}

}  // namespace

void OpenLogFile(const std::wstring& directory, const std::wstring& file_name) {
  Utils::CWalkedFolder folder;
  const Utils::WalkResult walked = OpenGivenFolder(directory, &folder);
  OpenLogFile(walked, folder, file_name);
}

void OpenLogFile(Utils::WalkResult walked, const Utils::CWalkedFolder& folder, const std::wstring& file_name) {
  SetLogFile(walked, folder, file_name);
  LogInfo(kLogStart);
}

void OpenLogFileAtRelease(const LogFolderWalk& walk, const std::wstring& file_name) {
  std::lock_guard<std::recursive_mutex> lock(g_hold_mutex);
  g_holding = true;
  g_open_at_release = true;
  g_walk_at_release = walk;
  g_file_at_release = file_name;
  LogInfo(kLogStart);
}

void SetLogTag(const std::wstring& tag) { g_log_tag = tag; }

void LogWrite(const wchar_t* level, const wchar_t* format, va_list args) {
  // Enciphering loads the crypto DLL; a line that goes nowhere must not pay for it.
  if (!g_log_file && !g_open_at_release) return;
  const LogLine line{Utils::GetCurrentTimeMs(), level, GetCurrentThreadId(), g_log_tag,
                     Utils::FormatStringV(format, args)};
  {
    std::lock_guard<std::recursive_mutex> lock(g_hold_mutex);
    if (g_holding) {
      g_held_lines.push_back(line);
      return;
    }
  }
  if (g_log_file) WriteLine(line);
}

void HoldLogLines() {
  std::lock_guard<std::recursive_mutex> lock(g_hold_mutex);
  g_holding = true;
}

void ReleaseLogLines() {
  // Under the lock, so that a line of another thread cannot overtake the held ones; a line
  // that enciphering itself logs on this thread is written at once, as it is unheld.
  std::lock_guard<std::recursive_mutex> lock(g_hold_mutex);
  g_holding = false;
  if (g_open_at_release) {
    g_open_at_release = false;
    LogFolderWalk walk;
    walk.swap(g_walk_at_release);
    Utils::CWalkedFolder folder;
    const Utils::WalkResult walked = walk(&folder);
    SetLogFile(walked, folder, g_file_at_release);
  }
  std::vector<LogLine> lines;
  lines.swap(g_held_lines);
  // Without a file the lines go nowhere, and are not enciphered for nothing.
  if (!g_log_file) return;
  for (const LogLine& line : lines) WriteLine(line);
}

#define ORVEL_LOG_LEVEL_FN(name, level)   \
  void name(const wchar_t* format, ...) { \
    va_list args;                         \
    va_start(args, format);               \
    LogWrite(level, format, args);        \
    va_end(args);                         \
  }
ORVEL_LOG_LEVEL_FN(LogDebug, L"DEBG")
ORVEL_LOG_LEVEL_FN(LogInfo, L"INFO")
ORVEL_LOG_LEVEL_FN(LogWarn, L"WARN")
ORVEL_LOG_LEVEL_FN(LogError, L"ERRO")

std::wstring MaskUserName(const std::wstring& line) {
  std::wstring out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    if (line.compare(i, kUsersLength, kUsers) != 0) {
      out += line[i++];
      continue;
    }
    out += kUsers;
    i += kUsersLength;
    while (i < line.size() && line[i] == L'\\') out += line[i++];
    const size_t next = line.find(L'\\', i);
    if (next == std::wstring::npos) {
      // The name ends the line: it may be no user name at all.
      out.append(line, i, std::wstring::npos);
      break;
    }
    out += L'*';
    i = next;
  }
  return out;
}

std::wstring EncryptPathSpan(const std::wstring& line) {
  const size_t first = line.find(L'\\');
  if (first == std::wstring::npos) return line;
  const size_t last = line.rfind(L'\\');
  const size_t blank_before = line.rfind(L' ', first);
  const size_t start = blank_before == std::wstring::npos ? 0 : blank_before + 1;
  size_t end = line.find(L' ', last);
  if (end == std::wstring::npos) end = line.size();
  return line.substr(0, start) + EncryptLogText(line.substr(start, end - start)) +
         line.substr(end);
}
