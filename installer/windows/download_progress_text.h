#pragma once

#include <cstdint>
#include <string>

// The texts of the install window's progress lines.
namespace DownloadProgressText {

// "1000 B/s", "1.5 KB/s", "3.0 MB/s".
std::wstring SpeedText(int64_t bytes_per_second);

// format has four %s: done MB, total MB, minutes and seconds left (capped at 59:59);
// without a speed: total MB, done MB, "-" and "-".
std::wstring SizeText(const std::wstring& format, uint64_t total, uint64_t done, int64_t speed);

// One speed sample: 80% of the bytes per second since the last sample and 20% of the
// last speed.
int64_t SmoothedSpeed(uint64_t done, uint64_t last_done, int64_t seconds, int64_t last_speed);

}  // namespace DownloadProgressText
