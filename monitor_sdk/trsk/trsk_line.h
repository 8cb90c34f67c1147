// The line head and the building of one log line.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "monitor_sdk/trsk/trsk_config.h"

namespace trsk {

struct LineTime {
  int64_t seconds = 0;  // since 1970, UTC
  int milliseconds = 0;
  uint64_t Stamp() const { return static_cast<uint64_t>(seconds) * 1000000 + milliseconds * 1000; }
};

LineTime NowUtc();
uint32_t CurrentThreadId();

// Formats the head at the start of |buffer|; returns its length.
int FormatLineHead(const Config& config, int level, const char* tag, const LineTime& time,
                   uint32_t thread_id, char* buffer, size_t capacity);

// Builds head, text and one "\n" into |buffer| (kLineBufferSize bytes); returns the
// line length, without the terminating zero.
int BuildTextLine(const Config& config, int level, const char* tag, const char* text,
                  char* buffer, uint64_t* stamp);
int BuildFormattedLine(const Config& config, int level, const char* tag, const char* format,
                       va_list args, char* buffer, uint64_t* stamp)
    __attribute__((format(gnu_printf, 4, 0)));

}  // namespace trsk
