/*
 * Checks DevicePathToDosPath against a fixed two-drive list. The cases cover the Volume1/Volume10
 * prefix trap, case-insensitive matching, Wine's form and paths that no drive maps; the test then
 * checks that this machine lists at least one drive.
 */
#include "framework/files/device_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(DevicePaths, BothKernelFormsBecomeDrivePaths) {
  const std::vector<Utils::DosDevice> devices = {{L"C:", L"\\Device\\HarddiskVolume1"},
                                                 {L"D:", L"\\Device\\HarddiskVolume10"}};
  const struct {
    const wchar_t* device_path;
    const wchar_t* expected;
  } cases[] = {
      {L"\\Device\\HarddiskVolume1\\dir\\a.exe", L"C:\\dir\\a.exe"},
      {L"\\Device\\HarddiskVolume10\\a.exe", L"D:\\a.exe"},
      {L"\\device\\harddiskvolume1\\a", L"C:\\a"},
      // How Wine names a file object.
      {L"\\??\\Z:\\tmp\\a", L"Z:\\tmp\\a"},
      {L"\\Device\\HarddiskVolume2\\a", L""},
      {L"\\Device\\HarddiskVolume1", L""},
      {L"\\??\\unix\\tmp", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, Utils::DevicePathToDosPath(c.device_path, devices)) << c.device_path;

  std::vector<Utils::DosDevice> real;
  ASSERT_TRUE(Utils::GetDosDevices(&real));
  EXPECT_FALSE(real.empty());
}

}  // namespace
