/*
 * Checks the version text and that the process id text matches std::to_wstring.
 */
#include "monitor_sdk/util/sdk_utils.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace veltrin {
namespace {

TEST(SdkUtilsTest, VersionAndProcessIdTexts) {
  EXPECT_EQ("1.5.9.0", GetSdkVersionText());
  EXPECT_EQ(std::to_wstring(::GetCurrentProcessId()), GetProcessIdText());
}

}  // namespace
}  // namespace veltrin
