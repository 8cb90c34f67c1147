#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veltrin {

// Each text is computed once per process and then served from a stored copy; the three
// hardware texts are read again while they are still empty.
std::string GetOsVersionText();
bool IsWindows81OrLater();
std::string GetArchitecture();  // "x86" or "amd64"
std::string GetCpuName();
std::string GetSystemProductName();
std::string GetGpuName();
// A value under HKEY_LOCAL_MACHINE\path as ANSI text; empty on failure.
std::string ReadRegistryText(const std::string& path, const std::string& name);

// The steps behind the texts above, apart from the system calls that feed them.
struct OsVersionNumbers {
  bool present = false;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};
struct OsVersionProbe {
  std::string family;           // "Windows NT", "Unknown" or empty
  OsVersionNumbers real;        // RtlGetNtVersionNumbers
  OsVersionNumbers compatible;  // RtlGetVersion, as the compatibility layer reports it
  OsVersionNumbers legacy;      // GetVersionExW, asked only when both above are missing
};
struct OsVersion {
  std::string text;
  bool windows81_or_later = true;
};
OsVersion FormatOsVersion(const OsVersionProbe& probe);
const char* ArchitectureName(bool wow64, WORD processor_architecture);
struct GpuAdapter {
  UINT flags;
  std::wstring description;
};
// The last adapter that is not the software rasteriser; empty when there is none.
std::string PickGpuName(const std::vector<GpuAdapter>& adapters);

}  // namespace veltrin
