#include "launcher/compat_layers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "framework/registry/registry_utils.h"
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

}  // namespace
