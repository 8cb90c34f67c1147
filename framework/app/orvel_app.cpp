/*
 * Implements the process-wide application base. The constructor registers the single instance for
 * Instance(); the protected init steps load the embedded configuration and locale JSON resources
 * with cJSON, choose the UI language, and open the log in one of three ways. The log file name and
 * the configured language both come from product_info_, so _InitConfigInfo has to run before
 * InitLog and _InitLanguage for those to be right. The install stage and byte counters are
 * atomics, so they can be set and read without a lock.
 */
#include "framework/app/orvel_app.h"

#include <windows.h>

#include "framework/app/resource_data.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/files/walked_folder.h"
#include "framework/log/install_events.h"
#include "framework/log/log.h"
#include "framework/monitor/monitor_client.h"
#include "framework/registry/registry_utils.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

// The constructor sets this and the destructor clears it, so Instance() returns null before the
// object exists and after it is gone.
COrvelApp* g_app = nullptr;

std::wstring LogFolder(const std::wstring& directory, bool append_subfolder) {
  // With append_subfolder the log goes to directory\sdk_storage\log; otherwise it goes straight
  // into directory.
  return append_subfolder ? Utils::JoinPath(directory, L"sdk_storage\\log") : directory;
}

std::wstring LogFileName(const ProductInfo& info, const std::wstring& tag) {
  // For example, name_en "App" and tag "setup" give "App-setup.log".
  return Utils::FormatString(L"%s-%s.log", info.name_en.c_str(), tag.c_str());
}

LogFolderWalk UserLogFolderWalk(Utils::UserFolder where, const std::wstring& sub, bool append_subfolder) {
  const std::wstring folder_path = LogFolder(sub, append_subfolder);
  // The walk is returned as a callable rather than run here, so InitLogAtRelease can defer it. The
  // lambda captures where and the path by value, so it outlives this call.
  return [where, folder_path](Utils::CWalkedFolder* folder) {
    return Utils::OpenUserFolder(where, folder_path, true, folder);
  };
}

}  // namespace

COrvelApp::COrvelApp() { g_app = this; }

COrvelApp::~COrvelApp() {
  g_app = nullptr;
  MonitorClient::Instance().Shutdown();
  config_text_.clear();
  // Each tree is owned by this object, and either may still be null if its init step never ran or
  // failed before parsing.
  if (text_json_) cJSON_Delete(text_json_);
  if (config_json_) cJSON_Delete(config_json_);
}

COrvelApp* COrvelApp::Instance() { return g_app; }

void COrvelApp::EndProcess(unsigned exit_code) {
  // The last events are answered or kept on disk, counted, for the next run: cut by the
  // end instead, a batch on the wire would stay taken in the SDK's sending folder.
  MonitorClient::Instance().Shutdown();
  TerminateProcess(GetCurrentProcess(), exit_code);
}

bool COrvelApp::_InitConfigInfo(int resource_id) {
  config_text_.clear();
  // A non-positive result counts as failure; it returns before the delete below, so config_json_
  // keeps any earlier tree.
  if (Utils::LoadResourceData(GetModuleHandleW(nullptr), resource_id, L"BIN", &config_text_, true) <= 0) {
    LogError(L"CInstallWindow::_InitConfigInfo, read config json failed, error=%d", GetLastError());
    return false;
  }
  // A second call replaces the earlier tree instead of leaking it.
  if (config_json_) cJSON_Delete(config_json_);
  config_json_ = cJSON_Parse(config_text_.c_str());
  // Converted before the null check so that both failure logs can show the raw text.
  const std::wstring text_for_log = Utils::Utf8ToWide(config_text_);
  if (!config_json_) {
    LogError(L"CInstallWindow::_InitConfigInfo, parse config json failed, json=%s", text_for_log.c_str());
    return false;
  }
  // Parse may already have filled some fields when it fails, so product_info_ is not guaranteed to
  // be untouched here.
  if (!product_info_.Parse(config_json_)) {
    LogError(L"CInstallWindow::_InitConfigInfo, parse config info failed, json=%s", text_for_log.c_str());
    return false;
  }
  return true;
}

bool COrvelApp::InitLog(const std::wstring& directory, const std::wstring& tag, bool append_subfolder) {
  OpenLogFile(LogFolder(directory, append_subfolder), LogFileName(product_info_, tag));
  // Returns true whatever OpenLogFile does.
  return true;
}

bool COrvelApp::InitLog(Utils::UserFolder where, const std::wstring& sub, const std::wstring& tag,
                        bool append_subfolder) {
  Utils::CWalkedFolder folder;
  // Unlike InitLogAtRelease, the walk runs now, and both its result and the opened folder are
  // passed to OpenLogFile.
  const Utils::WalkResult walked = UserLogFolderWalk(where, sub, append_subfolder)(&folder);
  OpenLogFile(walked, folder, LogFileName(product_info_, tag));
  return true;
}

bool COrvelApp::InitLogAtRelease(Utils::UserFolder where, const std::wstring& sub, const std::wstring& tag,
                                 bool append_subfolder) {
  OpenLogFileAtRelease(UserLogFolderWalk(where, sub, append_subfolder), LogFileName(product_info_, tag));
  return true;
}

bool IsSupportedLanguage(const std::wstring& language) {
  return language == L"cn" || language == L"en" || language == L"jp";
}

bool COrvelApp::_InitLanguage(int resource_id) {
  const std::wstring& product_language = product_info_.language;
  LogInfo(L"CApplication::_InitLanguage, product language is '%s'", product_language.c_str());
  const std::wstring cmdline_language = command_line_.GetString(L"lang");
  LogInfo(L"CApplication::_InitLanguage, cmdline lauguage is '%s'", cmdline_language.c_str());
  std::wstring language;
  // The switch wins when it is "auto" or supported. An unknown switch such as "fr" falls through
  // to the configuration, and an unknown value there leaves language empty.
  if (cmdline_language == L"auto" || IsSupportedLanguage(cmdline_language)) {
    language = cmdline_language;
    LogInfo(L"CApplication::_InitLanguage, use cmdline lauguage '%s'", language.c_str());
  } else if (product_language == L"auto" || IsSupportedLanguage(product_language)) {
    language = product_language;
    LogInfo(L"CApplication::_InitLanguage, use product lauguage '%s'", language.c_str());
  }
  // Both empty and "auto" end at the system UI language, so language_ is always "cn", "en" or
  // "jp".
  if (language.empty() || language == L"auto") {
    const LANGID system = GetUserDefaultUILanguage();
    // Only Simplified Chinese (China) has Chinese texts; Taiwan and Hong Kong get English.
    if (system == 0x0804) {
      language = L"cn";
    } else if ((system & 0xFF) == LANG_JAPANESE) {
      language = L"jp";
    } else {
      language = L"en";
    }
    LogInfo(L"CApplication::_InitLanguage, GetUserDefaultUILanguage return %04x, use system lauguage '%s'",
            system, language.c_str());
  }
  language_ = language;
  // GetText uses this UTF-8 copy as the member name it looks up in each entry of the locale table.
  language_utf8_ = Utils::WideToUtf8(language);

  std::string text;
  // The texts are loaded after language_ is set, so a failed load still leaves the chosen language
  // in place.
  if (Utils::LoadResourceData(GetModuleHandleW(nullptr), resource_id, L"BIN", &text, true) <= 0) {
    LogError(L"CInstallWindow::_InitConfigInfo, read locale json failed, error=%d", GetLastError());
    return false;
  }
  if (text_json_) cJSON_Delete(text_json_);
  text_json_ = cJSON_Parse(text.c_str());
  if (!text_json_) {
    LogError(L"CInstallWindow::_InitConfigInfo, parse locale json failed, json=%s",
             Utils::Utf8ToWide(text).c_str());
    return false;
  }
  return true;
}

std::wstring COrvelApp::GetText(const std::string& key) const { return GetTextIn(key, language_utf8_); }

std::wstring COrvelApp::GetTextIn(const std::string& key, const std::string& language) const {
  // A missing table, a key that is absent or not an object, and a missing or empty text all end at
  // the key itself, converted to wide.
  const cJSON* entry = text_json_ ? cJSON_GetObjectItem(text_json_, key.c_str()) : nullptr;
  if (cJSON_IsObject(entry)) {
    const cJSON* text = cJSON_GetObjectItem(entry, language.c_str());
    // No fallback to English: a missing text shows its key, which testers notice.
    if (cJSON_IsString(text) && text->valuestring[0] != '\0') return Utils::Utf8ToWide(text->valuestring);
  }
  return Utils::Utf8ToWide(key);
}

std::wstring COrvelApp::GetProductName() const {
  // Any other language, "en" included, shows name_en.
  if (language_ == L"cn") return product_info_.name_cn;
  if (language_ == L"jp") return product_info_.name_jp;
  return product_info_.name_en;
}

std::wstring COrvelApp::GetErrorText(int code) const {
  // Several codes share the antivirus note, and every code not listed here gets the retry note.
  switch (code) {
    case kErrorKillProcessTimeout:
    case kErrorCheckPackageMd5:
    case kErrorUnzipPackage:
    case -1:
      return GetText("Orvel_Installer_CloseAntivirusNote");
    case kErrorFetchVersion:
      return GetText("Orvel_Installer_FetchVersionFail");
    case kErrorDownloadPackage:
      return GetText("Orvel_Installer_DownloadPackageFail");
    default:
      return GetText("Orvel_Installer_RetryNote");
  }
}

void COrvelApp::SetInstallStage(int stage) {
  install_stage_.exchange(stage);
  MonitorClient::Instance().Send({{"install_stage", GetStageName(stage)}});
}

void COrvelApp::ReportError(int code) { MonitorClient::Instance().Send({{"error", GetErrorName(code)}}); }

void COrvelApp::SuppressCompatAssistant() { Utils::MarkCompatibilityAssistantPersisted(); }

// Passing an empty string takes the current directory out of the DLL search order.
void COrvelApp::ResetDllDirectory() { SetDllDirectoryW(L""); }
