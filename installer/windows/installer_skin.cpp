/*
 * Sets up the window kit from the command line before a skinned window is made: DPI awareness, a
 * forced DPI and a scale percent, then the skin source, either the zip embedded in the executable
 * or a folder on disk. The paint manager settings and the resource source are reached through
 * static and singleton calls, so what Init sets holds for the whole process. ReadUiOverrides is
 * separate: it turns a parsed product configuration into per-control attribute overrides for the
 * download window.
 */
#include "installer/windows/installer_skin.h"

#include "framework/log.h"
#include "framework/resource_data.h"
#include "framework/string_utils.h"
#include "framework/text_conversion.h"
#include "uikit/paint_manager.h"
#include "uikit/resource_source.h"

namespace InstallerSkin {

namespace {

constexpr int kSkinResourceId = 111;

// The decimal digits at the start of a switch value; 0 when there are none.
int LeadingInt(const std::wstring& value) {
  int result = 0;
  for (wchar_t c : value) {
    // Stops at the first non-digit, or once the value passes 100000, so the int cannot overflow:
    // "144dpi" gives 144, "1234567" gives 123456, "x1" gives 0.
    if (c < L'0' || c > L'9' || result > 100000) break;
    result = result * 10 + (c - L'0');
  }
  return result;
}

}  // namespace

bool Init(const CCommandLine& command_line, const ProductInfo& info) {
  LogInfo(L"CInstallApp::_InitUISkin");
  const std::wstring dpiaware = command_line.GetString(L"dpiaware");
  // Any dpiaware value but false, no or 0 turns awareness on; its result and the last error are
  // only logged.
  if (dpiaware != L"false" && dpiaware != L"no" && dpiaware != L"0") {
    const long result = uikit::CPaintManagerUI::SetDPIAwareness(2);
    LogInfo(L"CInstallApp::_InitUISkin, SetDPIAwareness=%d, error=%d", static_cast<int>(result), GetLastError());
  }
  std::wstring value;
  if (command_line.GetValue(L"dpi", &value)) {
    // A value with no leading digits still sets a dpi of 0.
    const int dpi = LeadingInt(value);
    uikit::CPaintManagerUI::SetProcessDpi(dpi);
    LogInfo(L"CInstallApp::_InitUISkin, dpi=%d", dpi);
  }
  if (command_line.GetValue(L"scale", &value)) {
    const int scale = LeadingInt(value);
    // A scale outside 1 to 999 is dropped: "150%" sets 150, while "0" or "abc" sets nothing.
    if (scale >= 1 && scale <= 999) {
      uikit::CPaintManagerUI::SetProcessScale(scale);
      LogInfo(L"CInstallApp::_InitUISkin, scale=%d", scale);
    }
  }
  // Without skin_dir the skin comes from the executable's BIN resource; a zip that loads but
  // cannot be opened is only logged, and Init still returns true.
  if (!command_line.GetValue(L"skin_dir", &value)) {
    std::string zip;
    if (Utils::LoadResourceData(GetModuleHandleW(nullptr), kSkinResourceId, L"BIN", &zip, false) <= 0) {
      LogError(L"CInstallWindow::_InitUISkin, load skin zip failed, error=%d", GetLastError());
      return false;
    }
    if (!uikit::CResourceSource::Instance().OpenZip(std::move(zip))) {
      LogError(L"CInstallWindow::_InitUISkin, skin zip cannot be read");
    }
    return true;
  }
  // A skin_dir with an empty value means a folder under the instance path named after the English
  // product name plus "_installer_skin".
  if (value.empty()) {
    value = uikit::CPaintManagerUI::GetInstancePath() +
            Utils::FormatString(L"%s_installer_skin", info.name_en.c_str());
  }
  uikit::CResourceSource::Instance().OpenFolder(value);
  return true;
}

CDownloadWindow::UiOverrides ReadUiOverrides(const cJSON* config) {
  CDownloadWindow::UiOverrides overrides;
  // A null config, or an installer_ui that is missing or not an object, gives empty overrides.
  const cJSON* ui = config ? cJSON_GetObjectItem(config, "installer_ui") : nullptr;
  if (!cJSON_IsObject(ui)) return overrides;
  for (const cJSON* control = ui->child; control; control = control->next) {
    if (!cJSON_IsObject(control) || !control->string) continue;
    const std::wstring name = Utils::Utf8ToWide(control->string);
    if (name.empty()) continue;
    std::map<std::wstring, std::wstring> attributes;
    for (const cJSON* attribute = control->child; attribute; attribute = attribute->next) {
      // Only string attributes with a non-empty key count; a repeated key keeps its last value.
      if (!cJSON_IsString(attribute) || !attribute->string || !attribute->string[0]) continue;
      attributes[Utils::Utf8ToWide(attribute->string)] = Utils::Utf8ToWide(attribute->valuestring);
    }
    // A control with no usable attribute is left out, and a repeated control name replaces the
    // earlier entry.
    if (!attributes.empty()) overrides[name] = attributes;
  }
  return overrides;
}

}  // namespace InstallerSkin
