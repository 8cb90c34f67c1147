/*
 * Builds the texts of the progress line: speeds in binary units, sizes in MB with the time left,
 * and a speed sample smoothed against the previous one.
 */
#include "installer/windows/download_progress_text.h"

#include "framework/text/string_utils.h"

namespace DownloadProgressText {

std::wstring SpeedText(int64_t s) {
  if (s < 1024) return Utils::FormatString(L"%lld B/s", static_cast<long long>(s));
  if (s < 1048576) return Utils::FormatString(L"%.1f KB/s", static_cast<double>(s) / 1024);
  return Utils::FormatString(L"%.1f MB/s", static_cast<double>(s) / 1048576);
}

std::wstring SizeText(const std::wstring& format, uint64_t total, uint64_t done, int64_t speed) {
  const std::wstring total_mb = Utils::FormatString(L"%.1f", static_cast<double>(total) / 1048576);
  const std::wstring done_mb = Utils::FormatString(L"%.1f", static_cast<double>(done) / 1048576);
  if (speed == 0) {
    return Utils::FormatString(format.c_str(), total_mb.c_str(), done_mb.c_str(), L"-", L"-");
  }
  // A byte count past the total (a server that sent more) leaves nothing to wait for.
  const int64_t left = done < total ? static_cast<int64_t>(total - done) : 0;
  // 52428800 bytes left at 1048576 bytes per second give 50 seconds, shown as 0 and 50; anything
  // from an hour up shows as 59:59.
  int64_t secs = left / speed;
  if (secs >= 3600) secs = 3599;
  return Utils::FormatString(format.c_str(), done_mb.c_str(), total_mb.c_str(),
                             std::to_wstring(secs / 60).c_str(), std::to_wstring(secs % 60).c_str());
}

int64_t SmoothedSpeed(uint64_t done, uint64_t last_done, int64_t seconds, int64_t last_speed) {
  const int64_t delta = static_cast<int64_t>(done - last_done);
  // A zero or negative interval counts as no bytes moved, so only 20% of the last speed remains.
  // For example, 1000 bytes in 1 second after a speed of 500 give 800 + 100 = 900.
  const int64_t rate = seconds > 0 ? delta / seconds : 0;
  return static_cast<int64_t>(static_cast<double>(rate) * 0.8 + static_cast<double>(last_speed) * 0.2);
}

}  // namespace DownloadProgressText
