#include "framework/files/device_paths.h"

#include <windows.h>

#include "framework/text/string_utils.h"

namespace Utils {

bool GetDosDevices(std::vector<DosDevice>* devices) {
  wchar_t drives[512] = {};
  // One element is held back so the buffer keeps its final NUL; a length that does not fit makes
  // the call fail.
  const DWORD length = GetLogicalDriveStringsW(ARRAYSIZE(drives) - 1, drives);
  if (length == 0 || length >= ARRAYSIZE(drives)) return false;
  for (const wchar_t* drive = drives; *drive; drive += wcslen(drive) + 1) {
    DosDevice device;
    device.drive.assign(drive, 2);
    wchar_t target[MAX_PATH] = {};
    // A drive QueryDosDeviceW fails for is skipped; only the first target name is kept.
    if (!QueryDosDeviceW(device.drive.c_str(), target, MAX_PATH)) continue;
    device.target = target;
    devices->push_back(device);
  }
  return true;
}

std::wstring DevicePathToDosPath(const std::wstring& device_path, const std::vector<DosDevice>& devices) {
  const std::wstring nt_prefix = L"\\??\\";
  if (StartsWith(device_path, nt_prefix)) {
    const std::wstring rest = device_path.substr(nt_prefix.size());
    if (rest.size() >= 2 && rest[1] == L':') return rest;
  }
  for (const DosDevice& device : devices) {
    // The device name must end where the path's next component begins: \Device\HarddiskVolume1
    // is no prefix of \Device\HarddiskVolume10\a.
    const std::wstring prefix = device.target + L"\\";
    // For example, \Device\HarddiskVolume1\dir\a.exe gives C: plus \dir\a.exe.
    if (!device.target.empty() && StartsWithNoCase(device_path, prefix))
      return device.drive + device_path.substr(prefix.size() - 1);
  }
  return std::wstring();
}

}  // namespace Utils
