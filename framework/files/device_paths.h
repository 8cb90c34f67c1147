#pragma once

#include <string>
#include <vector>

// The kernel names files by device (\Device\HarddiskVolume3\dir\a.exe) or, under Wine and
// in the NT namespace, by drive (\??\C:\dir\a.exe); these give the drive-letter form.
namespace Utils {

struct DosDevice {
  std::wstring drive;   // "C:"
  std::wstring target;  // "\Device\HarddiskVolume3"
};

// Every drive letter with its device; false (last error set) when the drives cannot be
// listed.
bool GetDosDevices(std::vector<DosDevice>* devices);

// C:\dir\a.exe for either kernel form; empty when no drive maps the device.
std::wstring DevicePathToDosPath(const std::wstring& device_path, const std::vector<DosDevice>& devices);

}  // namespace Utils
