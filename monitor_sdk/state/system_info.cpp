/*
 * Works out the operating system's version text, the process architecture, and the CPU, system
 * product and GPU names. The version comes from up to three probes: ntdll's RtlGetNtVersionNumbers
 * and RtlGetVersion, both looked up at run time, and GetVersionExW only when neither gave numbers.
 * FormatOsVersion turns a probe into text plus a Windows 8.1 flag, and EnsureOsVersion stores that
 * result once under g_os_mutex. Each hardware name sits in a function-local store that
 * ReadOnceNotEmpty fills under its own mutex.
 */
#include "monitor_sdk/state/system_info.h"

#include <dxgi.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kEnvTag[] = "vlt_env";
constexpr char kOsvTag[] = "vlt_osv";
constexpr char kUtilTag[] = "vlt_util";
constexpr DWORD kNtWindows32 = 0x40004;  // VOS_NT_WINDOWS32
constexpr UINT kSoftwareAdapter = 2;     // DXGI_ADAPTER_FLAG_SOFTWARE

// Names the family from the dwFileOS bits of kernel32.dll's fixed file information: "Windows NT"
// when every bit of kNtWindows32 is set, "Unknown" otherwise. It returns empty text when the
// version data cannot be read.
std::string ReadFamilyWord() {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(L"kernel32.dll", &ignored);
  if (size == 0) return std::string();
  std::unique_ptr<BYTE[]> data(new BYTE[size]);
  if (!::GetFileVersionInfoW(L"kernel32.dll", 0, size, data.get())) return std::string();
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return std::string();
  return (info->dwFileOS & kNtWindows32) == kNtWindows32 ? "Windows NT" : "Unknown";
}

OsVersionProbe ProbeOsVersion() {
  using GetNtVersionNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OsVersionProbe probe;
  probe.family = ReadFamilyWord();
  // Both ntdll functions are looked up by name, so either one may be missing; a missing function
  // leaves its numbers marked not present.
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    auto get_numbers = reinterpret_cast<GetNtVersionNumbers>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
    auto get_version = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (get_numbers) {
      VeltrinLog(kVltInfo, kEnvTag, "Get real os version by RtlGetNtVersionNumbers");
      DWORD major = 0, minor = 0, build = 0;
      get_numbers(&major, &minor, &build);
      // Only the low 16 bits of the reported build are kept as the build number; the compatible
      // numbers are kept as given.
      probe.real = {true, major, minor, build & 0xFFFF};
    }
    if (get_version) {
      VeltrinLog(kVltInfo, kEnvTag, "Get compatible os version by RtlGetVersion");
      OSVERSIONINFOW info = {};
      info.dwOSVersionInfoSize = sizeof(info);
      if (get_version(&info) == 0)
        probe.compatible = {true, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
    }
  }
  // GetVersionExW is asked only when neither ntdll probe gave numbers, so a probe from this
  // function never has legacy numbers alongside real or compatible ones.
  if (!probe.real.present && !probe.compatible.present) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
    if (ok) {
      VeltrinLog(kVltInfo, kOsvTag, "Get os version info by GetVersionEx");
      probe.legacy = {true, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
    } else {
      VeltrinLog(kVltError, kOsvTag, "can't get os version info by GetVersionEx");
    }
  }
  return probe;
}

bool Before81(const OsVersionNumbers& v) { return v.major < 6 || (v.major == 6 && v.minor < 3); }

bool SameNumbers(const OsVersionNumbers& a, const OsVersionNumbers& b) {
  return a.major == b.major && a.minor == b.minor && a.build == b.build;
}

std::mutex g_os_mutex;
std::atomic<bool> g_os_done{false};
OsVersion g_os_version;

// The unlocked load skips the lock once the work is done. The second load, under the lock, stops a
// thread that waited from probing again. g_os_done is set only after g_os_version is filled, so a
// reader that sees it true also sees the finished result.
void EnsureOsVersion() {
  if (g_os_done.load()) return;
  std::lock_guard<std::mutex> lock(g_os_mutex);
  if (g_os_done.load()) return;
  g_os_version = FormatOsVersion(ProbeOsVersion());
  g_os_done.store(true);
}

// A stored hardware text: read again until a read gives something.
std::string ReadOnceNotEmpty(std::mutex* mutex, std::string* stored,
                             std::string (*read)()) {
  // The lock is held across the read, so concurrent first callers wait for a single read. An empty
  // result is not kept, so the next call reads again.
  std::lock_guard<std::mutex> lock(*mutex);
  if (stored->empty()) *stored = read();
  return *stored;
}

std::string ReadCpuName() {
  return ReadRegistryText("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                          "ProcessorNameString");
}

std::string ReadSystemProductName() {
  return ReadRegistryText("HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemProductName");
}

std::string ReadGpuName() {
  Microsoft::WRL::ComPtr<IDXGIFactory1> factory;
  if (FAILED(::CreateDXGIFactory1(__uuidof(IDXGIFactory1),
                                  reinterpret_cast<void**>(factory.GetAddressOf())))) {
    VeltrinLog(kVltError, kUtilTag, "Failed to create DXGI factory, error code: %d.",
               static_cast<int>(::GetLastError()));
    return std::string();
  }
  std::vector<GpuAdapter> adapters;
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  // Enumeration runs until EnumAdapters1 fails, which marks the end of the list;
  // ReleaseAndGetAddressOf drops the previous adapter before the next one is fetched.
  for (UINT i = 0; SUCCEEDED(factory->EnumAdapters1(i, adapter.ReleaseAndGetAddressOf())); ++i) {
    DXGI_ADAPTER_DESC1 desc = {};
    if (FAILED(adapter->GetDesc1(&desc))) {
      VeltrinLog(kVltError, kUtilTag, "Failed to get adapter description, error code: %d.",
                 static_cast<int>(::GetLastError()));
      // A failed description discards the adapters found so far; the empty name is not kept, so a
      // later GetGpuName tries again.
      return std::string();
    }
    adapters.push_back(GpuAdapter{desc.Flags, desc.Description});
  }
  return PickGpuName(adapters);
}

}  // namespace

// The real numbers win when present, with the compatible ones added in brackets only if they
// differ. Otherwise the compatible numbers, then the legacy ones, are printed alone. For example,
// real 6.1.7601 with compatible 10.0.19045 gives "Windows NT 6.1.7601(10.0.19045)".
OsVersion FormatOsVersion(const OsVersionProbe& probe) {
  OsVersion result;
  char text[1024] = "";
  const char* family = probe.family.c_str();
  const OsVersionNumbers* used = nullptr;
  if (probe.real.present) {
    used = &probe.real;
    const OsVersionNumbers& r = probe.real;
    const OsVersionNumbers& c = probe.compatible;
    if (!c.present || SameNumbers(r, c)) {
      std::snprintf(text, sizeof(text), "%s %lu.%lu.%lu", family, static_cast<unsigned long>(r.major),
                    static_cast<unsigned long>(r.minor), static_cast<unsigned long>(r.build));
    } else {
      VeltrinLog(kVltInfo, kEnvTag, "Compatible os version isn't same as real os version");
      std::snprintf(text, sizeof(text), "%s %lu.%lu.%lu(%lld.%lld.%lld)", family,
                    static_cast<unsigned long>(r.major), static_cast<unsigned long>(r.minor),
                    static_cast<unsigned long>(r.build), static_cast<long long>(c.major),
                    static_cast<long long>(c.minor), static_cast<long long>(c.build));
    }
  } else if (probe.compatible.present) {
    used = &probe.compatible;
    const OsVersionNumbers& c = probe.compatible;
    VeltrinLog(kVltInfo, kOsvTag, "Only compatible os version info");
    std::snprintf(text, sizeof(text), "%s %lld.%lld.%lld", family, static_cast<long long>(c.major),
                  static_cast<long long>(c.minor), static_cast<long long>(c.build));
  } else if (probe.legacy.present) {
    used = &probe.legacy;
    const OsVersionNumbers& l = probe.legacy;
    std::snprintf(text, sizeof(text), "%s %lu.%lu.%lu", family, static_cast<unsigned long>(l.major),
                  static_cast<unsigned long>(l.minor), static_cast<unsigned long>(l.build));
  }
  // The text stays empty only when no probe had numbers, and it then becomes "Unknown" with no
  // family.
  result.text = text[0] ? text : "Unknown";
  // The 8.1 check uses the same numbers that lead the text, so real 6.1 beside compatible 10.0
  // gives false; with no numbers, the default of true stays.
  if (used && Before81(*used)) result.windows81_or_later = false;
  return result;
}

std::string GetOsVersionText() {
  EnsureOsVersion();
  // Read without the lock: once EnsureOsVersion has returned, g_os_version is never written again.
  return g_os_version.text;
}

bool IsWindows81OrLater() {
  EnsureOsVersion();
  std::lock_guard<std::mutex> lock(g_os_mutex);
  return g_os_version.windows81_or_later;
}

// A WOW64 process counts as x86 whatever the processor; otherwise only AMD64 and IA64 map to
// amd64, so any other value, ARM64 included, gives x86.
const char* ArchitectureName(bool wow64, WORD processor_architecture) {
  if (wow64) return "x86";
  return processor_architecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 processor_architecture == PROCESSOR_ARCHITECTURE_IA64
             ? "amd64"
             : "x86";
}

std::string GetArchitecture() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
  BOOL wow64 = FALSE;
  // IsWow64Process is looked up by name; if it is missing or fails, the process is treated as not
  // running under WOW64.
  if (HMODULE kernel32 = ::GetModuleHandleW(L"kernel32")) {
    auto is_wow64 = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel32, "IsWow64Process")));
    if (is_wow64 && !is_wow64(::GetCurrentProcess(), &wow64)) wow64 = FALSE;
  }
  SYSTEM_INFO info = {};
  ::GetSystemInfo(&info);
  return ArchitectureName(wow64 != FALSE, info.wProcessorArchitecture);
}

std::string ReadRegistryText(const std::string& path, const std::string& name) {
  HKEY raw = nullptr;
  // The registry functions return their error instead of setting the thread's last error.
  LONG status = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &raw);
  if (status != ERROR_SUCCESS) {
    VeltrinLog(kVltError, kUtilTag, "Failed to open %s, error code: %d.", path.c_str(),
               static_cast<int>(status));
    return std::string();
  }
  veltrin_base::ScopedRegKey key(raw);
  // One byte more than the size offered, so that the text always ends in a NUL.
  char buffer[256] = {};
  DWORD size = 255;
  status = ::RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr,
                              reinterpret_cast<BYTE*>(buffer), &size);
  if (status != ERROR_SUCCESS) {
    VeltrinLog(kVltError, kUtilTag, "Failed to retrieve %s, error code: %d.", name.c_str(),
               static_cast<int>(status));
  }
  // A failed query is logged, but the buffer still becomes the result up to its first NUL, so a
  // buffer that was never written gives empty text.
  return std::string(buffer);
}

std::string GetCpuName() {
  static std::mutex mutex;
  static std::string stored;
  return ReadOnceNotEmpty(&mutex, &stored, &ReadCpuName);
}

std::string GetSystemProductName() {
  static std::mutex mutex;
  static std::string stored;
  return ReadOnceNotEmpty(&mutex, &stored, &ReadSystemProductName);
}

std::string PickGpuName(const std::vector<GpuAdapter>& adapters) {
  std::string name;
  for (const GpuAdapter& adapter : adapters) {
    // Every hardware adapter overwrites the name, so the last one in the list wins; flags without
    // the software bit, such as 1, count as hardware.
    if (adapter.flags & kSoftwareAdapter) continue;
    name = veltrin_base::Utf16ToUtf8(adapter.description);
  }
  return name;
}

std::string GetGpuName() {
  static std::mutex mutex;
  static std::string stored;
  return ReadOnceNotEmpty(&mutex, &stored, &ReadGpuName);
}

}  // namespace veltrin
