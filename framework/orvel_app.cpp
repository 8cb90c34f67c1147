/*
 * Application object that holds the product's embedded JSON configuration. _InitConfigInfo loads
 * the "BIN" resource, parses it and fills product_info_, and InitLog then names the log file after
 * the parsed product. The last constructed object can be reached through Instance until it is
 * destroyed.
 */
#include "framework/orvel_app.h"

#include <windows.h>

#include "framework/log.h"
#include "framework/path_utils.h"
#include "framework/resource_data.h"
#include "framework/string_utils.h"
#include "framework/text_conversion.h"

namespace {

COrvelApp* g_app = nullptr;

}  // namespace

COrvelApp::COrvelApp() { g_app = this; }

COrvelApp::~COrvelApp() {
  // From here on, Instance returns null.
  g_app = nullptr;
  config_text_.clear();
  if (text_json_) cJSON_Delete(text_json_);
  if (config_json_) cJSON_Delete(config_json_);
}

COrvelApp* COrvelApp::Instance() { return g_app; }

bool COrvelApp::_InitConfigInfo(int resource_id) {
  config_text_.clear();
  if (Utils::LoadResourceData(GetModuleHandleW(nullptr), resource_id, L"BIN", &config_text_, true) <= 0) {
    LogError(L"CInstallWindow::_InitConfigInfo, read config json failed, error=%d", GetLastError());
    return false;
  }
  // Frees the tree from an earlier call, so reading the configuration again does not leak it.
  if (config_json_) cJSON_Delete(config_json_);
  config_json_ = cJSON_Parse(config_text_.c_str());
  const std::wstring text_for_log = Utils::Utf8ToWide(config_text_);
  if (!config_json_) {
    LogError(L"CInstallWindow::_InitConfigInfo, parse config json failed, json=%s", text_for_log.c_str());
    return false;
  }
  if (!product_info_.Parse(config_json_)) {
    LogError(L"CInstallWindow::_InitConfigInfo, parse config info failed, json=%s", text_for_log.c_str());
    return false;
  }
  return true;
}

bool COrvelApp::InitLog(const std::wstring& directory, const std::wstring& tag, bool append_subfolder) {
  const std::wstring dir = append_subfolder ? Utils::JoinPath(directory, L"sdk_storage\\log") : directory;
  // For example, name_en L"Foo" and tag L"setup" give "Foo-setup.log"; call this after
  // _InitConfigInfo so that name_en is filled.
  OpenLogFile(dir, Utils::FormatString(L"%s-%s.log", product_info_.name_en.c_str(), tag.c_str()));
  return true;
}

void COrvelApp::SuppressCompatAssistant() {}

// An empty string removes the current directory from the DLL search order.
void COrvelApp::ResetDllDirectory() { SetDllDirectoryW(L""); }
