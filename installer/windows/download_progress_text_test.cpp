#include "installer/windows/download_progress_text.h"

#include <gtest/gtest.h>

namespace {

const wchar_t kEnglishFormat[] = L"%s MB / %sMB \u00b7 %s mins %s secs";

TEST(DownloadProgressText, SpeedUnitsSwitchAtKibiAndMebi) {
  const struct {
    int64_t speed;
    const wchar_t* text;
  } cases[] = {{0, L"0 B/s"},         {1000, L"1000 B/s"},        {1023, L"1023 B/s"},
               {1024, L"1.0 KB/s"},   {1536, L"1.5 KB/s"},        {1048575, L"1024.0 KB/s"},
               {3145728, L"3.0 MB/s"}};
  for (const auto& c : cases) EXPECT_EQ(DownloadProgressText::SpeedText(c.speed), c.text) << c.speed;
}

TEST(DownloadProgressText, SizeTextWithAndWithoutSpeed) {
  EXPECT_EQ(DownloadProgressText::SizeText(kEnglishFormat, 104857600, 52428800, 1048576),
            L"50.0 MB / 100.0MB \u00b7 0 mins 50 secs");
  // Two hours left are shown as the longest time the line can hold.
  EXPECT_EQ(DownloadProgressText::SizeText(kEnglishFormat, 7200, 0, 1), L"0.0 MB / 0.0MB \u00b7 59 mins 59 secs");
  // Without a speed the two sizes swap places and the time is unknown.
  EXPECT_EQ(DownloadProgressText::SizeText(kEnglishFormat, 104857600, 52428800, 0),
            L"100.0 MB / 50.0MB \u00b7 - mins - secs");
  // More bytes than announced leave nothing to wait for.
  EXPECT_EQ(DownloadProgressText::SizeText(kEnglishFormat, 100, 200, 10), L"0.0 MB / 0.0MB \u00b7 0 mins 0 secs");
}

TEST(DownloadProgressText, SpeedIsSmoothedOverSamples) {
  EXPECT_EQ(DownloadProgressText::SmoothedSpeed(2000, 0, 2, 0), 800);
  EXPECT_EQ(DownloadProgressText::SmoothedSpeed(2000, 1000, 1, 500), 900);
  // Bytes that stand still for a second leave a fifth of the last speed.
  EXPECT_EQ(DownloadProgressText::SmoothedSpeed(5000, 5000, 1, 1000), 200);
}

}  // namespace
