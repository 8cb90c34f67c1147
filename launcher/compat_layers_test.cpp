#include "launcher/compat_layers.h"

#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <vector>

#include "framework/registry/registry_utils.h"
#include "framework/registry/scoped_reg_key.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/text/text_conversion.h"

namespace {

const wchar_t kLayers[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
const wchar_t kExe[] = L"C:\\Program Files\\Mivo\\Mivo.exe";
const wchar_t kGone[] = L"<gone>";

TEST(RemoveAppCompatFlagsEntry, StripsOldWindowsLayersOnly) {
  CScopedRegistryOverride registry;
  ASSERT_TRUE(registry.ok());
  const struct {
    const wchar_t* value;  // nullptr: no value
    const wchar_t* after;
    bool changed;
  } cases[] = {
      {L"~ WIN8RTM HIGHDPIAWARE", L"~", true},
      {L"WIN7RTM", kGone, true},
      {L"win95 winxpsp3 VistaSp2", kGone, true},
      {L"RUNASADMIN", L"RUNASADMIN", false},
      {L"~ RUNASADMIN WINXPSP2 DISABLEDXMAXIMIZEDWINDOWEDMODE",
       L"~ RUNASADMIN DISABLEDXMAXIMIZEDWINDOWEDMODE", true},
      // Nothing removed, but the rebuilt text has single spaces.
      {L"~  RUNASADMIN", L"~ RUNASADMIN", true},
      {L"~ runasadmin", L"~ runasadmin", false},
      // Only spaces: the value goes, but nothing was there to remove.
      {L"   ", kGone, false},
      {nullptr, kGone, false},
  };
  for (const auto& c : cases) {
    const std::string label = c.value ? Utils::WideToUtf8(c.value) : "no value";
    SCOPED_TRACE(label);
    Utils::DeleteRegistryValue(HKEY_CURRENT_USER, kLayers, kExe);
    if (c.value) {
      ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, kLayers, kExe, c.value));
    }
    EXPECT_EQ(c.changed, LauncherUpkeep::RemoveAppCompatFlagsEntry(kExe));
    EXPECT_EQ(c.after, Utils::GetRegistryString(HKEY_CURRENT_USER, kLayers, kExe, kGone));
  }
  EXPECT_FALSE(LauncherUpkeep::RemoveAppCompatFlagsEntry(L""));
}

// The kernel's name of a key ("\REGISTRY\USER\<sid>\..."), the form a registry link
// takes as its target.
std::wstring KernelNameOf(HKEY key) {
  using NtQueryKeyFn = NTSTATUS(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query =
      reinterpret_cast<NtQueryKeyFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
  const int kKeyNameInformation = 3;
  std::vector<BYTE> buffer(4096);
  ULONG size = 0;
  if (!query || !NT_SUCCESS(query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &size))) {
    return std::wstring();
  }
  const ULONG length = *reinterpret_cast<const ULONG*>(buffer.data());
  return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof(ULONG)), length / sizeof(wchar_t));
}

// A registry link at HKCU\path to target, as a user may make one in the own hive;
// removed as a link (a plain delete would follow it).
class CRegistryLink {
 public:
  CRegistryLink(const std::wstring& path, HKEY target) {
    const std::wstring target_name = KernelNameOf(target);
    if (target_name.empty()) return;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                        KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, link_.receive(), nullptr) != ERROR_SUCCESS) {
      return;
    }
    ok_ = RegSetValueExW(link_.get(), L"SymbolicLinkValue", 0, REG_LINK,
                         reinterpret_cast<const BYTE*>(target_name.c_str()),
                         static_cast<DWORD>(target_name.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~CRegistryLink() {
    using NtDeleteKeyFn = NTSTATUS(NTAPI*)(HANDLE);
    const auto remove =
        reinterpret_cast<NtDeleteKeyFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    if (link_.get() && remove) remove(link_.get());
  }
  bool ok() const { return ok_; }

 private:
  CScopedRegKey link_;
  bool ok_ = false;
};

// The task's runner strips the layers elevated, in its user's hive: a link the user put
// on the way leads no write or delete into the key it names.
TEST(RemoveAppCompatFlagsEntry, ARegistryLinkOnTheWayLeadsNothingElsewhere) {
  CScopedRegistryOverride registry;
  ASSERT_TRUE(registry.ok());
  const std::wstring flags = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags";
  const struct {
    const char* name;
    std::wstring link;    // made a link to the key Victim
    std::wstring victim;  // where the value lies, seen through the link
  } cases[] = {
      {"Layers a link", kLayers, L"Victim"},
      {"a key above it a link", flags, L"Victim\\Layers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CScopedRegKey victim;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Victim", 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, victim.receive(), nullptr));
      ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, c.victim, kExe, L"WIN7RTM"));
      const std::wstring above = c.link.substr(0, c.link.rfind(L'\\'));
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, above.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, CScopedRegKey().receive(), nullptr));
      Utils::DeleteRegistryKey(HKEY_CURRENT_USER, c.link);
      CRegistryLink link(c.link, victim.get());
      ASSERT_TRUE(link.ok());
      // The link leads there, as the launcher's reads and writes by path went.
      ASSERT_EQ(L"WIN7RTM", Utils::GetRegistryString(HKEY_CURRENT_USER, kLayers, kExe, kGone));
      EXPECT_FALSE(LauncherUpkeep::RemoveAppCompatFlagsEntry(kExe));
      EXPECT_EQ(L"WIN7RTM", Utils::GetRegistryString(HKEY_CURRENT_USER, c.victim, kExe, kGone));
    }
    Utils::DeleteRegistryKey(HKEY_CURRENT_USER, L"Victim");
  }
}

}  // namespace
