/*
 * Builds the head and the text of one log line in a caller's buffer. NowUtc splits the millisecond
 * clock into seconds and milliseconds. FormatLineHead writes one of four head forms: plain or
 * readable time, each with a plain or a bracketed layout. BuildTextLine and BuildFormattedLine
 * take the current time as the line's stamp and write the head. They append the text clipped to
 * the room left, and FinishLine then ends the line with a single '\n' and a zero byte.
 */
#include "monitor_sdk/trsk/trsk_line.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "monitor_sdk/trsk/trsk_platform.h"

namespace trsk {

namespace {

// Indexed by level 0 to 5; the string's own terminating zero is never used as a letter.
const char kLevelLetters[] = "VDIWEF";

char LevelLetter(int level) {
  // Any level outside 0..5 shows as '?' rather than reading past the table.
  return level >= 0 && level <= 5 ? kLevelLetters[level] : '?';
}

// Newlines at the end of the text give way to exactly one.
int FinishLine(char* buffer, int head_length, int text_length) {
  // Only newlines inside the text are stripped, never the head's last byte: "abc\n\n\n" becomes
  // "abc\n", and empty text becomes just "\n".
  int length = head_length + text_length;
  while (length > head_length && buffer[length - 1] == '\n') --length;
  // Writes two bytes past the text, which is why both builders keep two bytes of room.
  buffer[length++] = '\n';
  buffer[length] = '\0';
  return length;
}

}  // namespace

LineTime NowUtc() {
  uint64_t ms = NowUnixMs();
  LineTime time;
  time.seconds = static_cast<int64_t>(ms / 1000);
  time.milliseconds = static_cast<int>(ms % 1000);
  return time;
}

uint32_t CurrentThreadId() {
  // Looked up once per thread and cached for every later line of that thread.
  static thread_local uint32_t id = GetCurrentThreadId();
  return id;
}

int FormatLineHead(const Config& config, int level, const char* tag, const LineTime& time,
                   uint32_t thread_id, char* buffer, size_t capacity) {
  // Only the bracketed forms print the marker, and only when the thread id equals the pid.
  const char* marker = thread_id == config.pid ? "*" : "";
  char letter = LevelLetter(level);
  int pid = static_cast<int>(config.pid);
  int tid = static_cast<int>(thread_id);
  int n;
  // The plain time form prints raw seconds.milliseconds with config.tz_text; the readable form
  // prints local calendar time with a zone built from the system's current bias, not from tz_text.
  if (config.readable_time == 0) {
    long long seconds = time.seconds;
    long ms = time.milliseconds;
    const char* tz = config.tz_text.c_str();
    if (config.bracket_head == 0)
      n = snprintf(buffer, capacity, "%lld.%03ld%s %d-%d %c %.128s: ", seconds, ms, tz, pid, tid,
                   letter, tag);
    else
      n = snprintf(buffer, capacity, "%lld.%03ld%s [%d:%d%s][%c][%.128s][, , ]", seconds, ms, tz,
                   pid, tid, marker, letter, tag);
  } else {
    __time64_t seconds = time.seconds;
    struct tm local = {};
    _localtime64_s(&local, &seconds);
    long bias = 0;
    SystemUtcBias(&bias);
    std::string zone = TimeZoneText(bias);
    if (config.bracket_head == 0)
      n = snprintf(buffer, capacity, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%s %d-%d %c %.128s: ",
                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec, static_cast<long>(time.milliseconds), zone.c_str(),
                   pid, tid, letter, tag);
    else
      n = snprintf(buffer, capacity,
                   "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%s [%d:%d%s][%c][%.128s][, , ]",
                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec, static_cast<long>(time.milliseconds), zone.c_str(),
                   pid, tid, marker, letter, tag);
  }
  // snprintf returns the length it wanted, so a clipped head counts only the capacity - 1 bytes it
  // actually wrote; for example, capacity 10 and 40 wanted gives 9.
  if (n < 0) return 0;
  return n < static_cast<int>(capacity) ? n : static_cast<int>(capacity) - 1;
}

int BuildTextLine(const Config& config, int level, const char* tag, const char* text,
                  char* buffer, uint64_t* stamp) {
  LineTime time = NowUtc();
  *stamp = time.Stamp();
  int head = FormatLineHead(config, level, tag, time, CurrentThreadId(), buffer, kLineBufferSize);
  // The two bytes held back are for FinishLine's '\n' and '\0'.
  size_t room = static_cast<size_t>(kLineBufferSize - head - 2);
  // strnlen stops at kMaxTextBytes, so the text is capped there even when the buffer has more
  // room.
  size_t length = strnlen(text, kMaxTextBytes);
  if (length > room) length = room;
  memcpy(buffer + head, text, length);
  return FinishLine(buffer, head, static_cast<int>(length));
}

int BuildFormattedLine(const Config& config, int level, const char* tag, const char* format,
                       va_list args, char* buffer, uint64_t* stamp) {
  LineTime time = NowUtc();
  *stamp = time.Stamp();
  int head = FormatLineHead(config, level, tag, time, CurrentThreadId(), buffer, kLineBufferSize);
  int room = kLineBufferSize - head - 2;
  // The size passed is room + 1 because vsnprintf spends one byte on its zero; that zero lands
  // where FinishLine puts the newline. Only the room bounds this text, not kMaxTextBytes.
  int n = vsnprintf(buffer + head, static_cast<size_t>(room) + 1, format, args);
  // An encoding error leaves the line with an empty text.
  if (n < 0) n = 0;
  if (n > room) n = room;
  return FinishLine(buffer, head, n);
}

}  // namespace trsk
