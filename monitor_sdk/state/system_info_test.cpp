/*
 * Checks the system-information functions in two ways. Table tests feed built inputs to
 * FormatOsVersion, ArchitectureName and PickGpuName, and live tests compare the stored getters
 * with what this machine reports. The live OS and architecture tests expect a 64-bit process in a
 * Windows 10 environment. The GPU test reads the adapter list itself to know the right answer. The
 * registry test redirects this process's HKEY_LOCAL_MACHINE to a scratch key under
 * HKEY_CURRENT_USER, so ReadRegistryText sees values the test wrote.
 */
#include "monitor_sdk/state/system_info.h"

#include <dxgi.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <regex>

#include "monitor_sdk/base/string_conversion.h"

namespace veltrin {
namespace {

TEST(SystemInfoTest, OsVersionTextTable) {
  const OsVersionNumbers none;
  const OsVersionNumbers win10{true, 10, 0, 19045};
  const OsVersionNumbers win8{true, 6, 2, 9200};
  const OsVersionNumbers win81{true, 6, 3, 9600};
  const OsVersionNumbers win7{true, 6, 1, 7601};
  const OsVersionNumbers xp{true, 5, 1, 2600};
  // Each case lists the family followed by the real, compatible and legacy numbers. For example,
  // an empty family with legacy 10.0 prints a leading space, and a probe with no numbers prints
  // "Unknown" with the 8.1 flag left true.
  struct Case {
    OsVersionProbe probe;
    const char* text;
    bool windows81;
  } cases[] = {
      {{"Windows NT", win10, win10, none}, "Windows NT 10.0.19045", true},
      {{"Windows NT", win10, none, none}, "Windows NT 10.0.19045", true},
      {{"Windows NT", win10, win8, none}, "Windows NT 10.0.19045(6.2.9200)", true},
      {{"Windows NT", win7, win10, none}, "Windows NT 6.1.7601(10.0.19045)", false},
      {{"Unknown", none, win81, none}, "Unknown 6.3.9600", true},
      {{"Windows NT", none, win8, none}, "Windows NT 6.2.9200", false},
      {{"Windows NT", none, none, xp}, "Windows NT 5.1.2600", false},
      {{"", none, none, win10}, " 10.0.19045", true},
      {{"Windows NT", none, none, none}, "Unknown", true},
  };
  for (const Case& c : cases) {
    const OsVersion v = FormatOsVersion(c.probe);
    EXPECT_EQ(c.text, v.text);
    EXPECT_EQ(c.windows81, v.windows81_or_later) << c.text;
  }
}

// The harness's prefix says Windows 10; Wine's kernel32 names no NT family.
TEST(SystemInfoTest, OsVersionOfThisSystem) {
  const std::string text = GetOsVersionText();
  EXPECT_TRUE(std::regex_match(text, std::regex("(Windows NT|Unknown) 10\\.0\\.[0-9]+"))) << text;
  // A second call must return the stored text unchanged.
  EXPECT_EQ(text, GetOsVersionText());
  EXPECT_TRUE(IsWindows81OrLater());
}

TEST(SystemInfoTest, ArchitectureTable) {
  struct Case {
    bool wow64;
    WORD arch;
    const char* name;
  } cases[] = {
      {true, PROCESSOR_ARCHITECTURE_AMD64, "x86"},  // a 32-bit process on 64-bit Windows
      {false, PROCESSOR_ARCHITECTURE_AMD64, "amd64"},
      {false, PROCESSOR_ARCHITECTURE_IA64, "amd64"},
      {false, PROCESSOR_ARCHITECTURE_INTEL, "x86"},
      {false, 12 /* ARM64 */, "x86"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.name, ArchitectureName(c.wow64, c.arch));
  // The live check expects the tests to run as a 64-bit process, where WOW64 is off.
  EXPECT_EQ("amd64", GetArchitecture());
}

TEST(SystemInfoTest, GpuNameIsLastHardwareAdapter) {
  EXPECT_EQ("GPU A", PickGpuName({{0, L"GPU A"}, {2, L"Software Rasterizer"}}));
  // Flag 1 is not the software bit, so the second adapter wins as the last hardware one, converted
  // from UTF-16 to UTF-8.
  EXPECT_EQ("GPU \xC3\xA9", PickGpuName({{0, L"GPU A"}, {1, L"GPU \x00E9"}, {2, L"Soft"}}));
  EXPECT_EQ("", PickGpuName({{2, L"Soft"}}));
  EXPECT_EQ("", PickGpuName({}));
}

// What the display offers differs from machine to machine, so the system's own adapter
// list, read here apart from the code under test, says what the name must be.
TEST(SystemInfoTest, GpuNameOfThisSystem) {
  std::vector<GpuAdapter> adapters;
  Microsoft::WRL::ComPtr<IDXGIFactory1> factory;
  ASSERT_TRUE(SUCCEEDED(::CreateDXGIFactory1(__uuidof(IDXGIFactory1),
                                             reinterpret_cast<void**>(factory.GetAddressOf()))));
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  for (UINT i = 0; SUCCEEDED(factory->EnumAdapters1(i, adapter.ReleaseAndGetAddressOf())); ++i) {
    DXGI_ADAPTER_DESC1 desc = {};
    ASSERT_TRUE(SUCCEEDED(adapter->GetDesc1(&desc)));
    adapters.push_back(GpuAdapter{desc.Flags, desc.Description});
  }
  bool any_hardware = false;
  std::string last_hardware;
  for (const GpuAdapter& a : adapters) {
    if (a.flags & DXGI_ADAPTER_FLAG_SOFTWARE) continue;
    any_hardware = true;
    last_hardware = veltrin_base::Utf16ToUtf8(a.description);
  }
  const std::string name = GetGpuName();
  EXPECT_EQ(last_hardware, name) << adapters.size() << " adapters";
  // With no hardware adapter the name must be empty, and the stored result must come back
  // unchanged.
  EXPECT_EQ(any_hardware, !name.empty());
  EXPECT_EQ(name, GetGpuName());
}

TEST(SystemInfoTest, RegistryTexts) {
  // Called before the override below, so it reads the machine's real key.
  EXPECT_FALSE(GetCpuName().empty());  // Wine fills ProcessorNameString

  HKEY scratch = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VltSystemInfoTest", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch,
                                             nullptr));
  // Until the override is removed, every HKEY_LOCAL_MACHINE path in this process resolves under
  // the scratch key.
  ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Vlt\\Model", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const char model[] = "Model X";
  ::RegSetValueExA(key, "SystemProductName", 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                   sizeof(model));
  ::RegCloseKey(key);

  EXPECT_EQ("Model X", ReadRegistryText("Vlt\\Model", "SystemProductName"));
  // A missing value and a missing key both give empty text.
  EXPECT_EQ("", ReadRegistryText("Vlt\\Model", "Missing"));
  EXPECT_EQ("", ReadRegistryText("Vlt\\Missing", "SystemProductName"));

  ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  ::RegCloseKey(scratch);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VltSystemInfoTest");
}

}  // namespace
}  // namespace veltrin
