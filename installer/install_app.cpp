#include "installer/install_app.h"

#include "framework/known_folders.h"
#include "framework/log.h"
#include "framework/monitor_client.h"
#include "framework/path_utils.h"

namespace {

CInstallApp* g_install_app = nullptr;

constexpr int kConfigResourceId = 104;
constexpr int kTextsResourceId = 110;

}  // namespace

CInstallApp::CInstallApp() { g_install_app = this; }

CInstallApp::~CInstallApp() { g_install_app = nullptr; }

CInstallApp* CInstallApp::Instance() { return g_install_app; }

int CInstallApp::Run(const std::wstring& command_line) {
  command_line_.Parse(command_line);
  raw_command_line_ = command_line;
  ResetDllDirectory();
  SuppressCompatAssistant();
  if (!_InitConfigInfo(kConfigResourceId)) return -2;
  MonitorClient::Instance().Init(&product_info_);
  MonitorClient::Instance().Send({{"downloader_version", product_info_.product_version_utf8}});

  std::wstring log_dir;
  if (!command_line_.GetValue(L"log_dir", &log_dir)) {
    log_dir = Utils::JoinPath(Utils::GetLocalAppDataPathEx(product_info_.data_dir, true), L"sdk_storage\\log");
  }
  SetLogTag(L"install");
  if (command_line_.Has(L"disallow_encode_log")) SetLogEncodeDisabled(true);
  if (!InitLog(log_dir, L"installer", false)) return -1;
  LogInfo(L"CmdLine:%s", raw_command_line_.c_str());
  if (!_InitLanguage(kTextsResourceId)) return -3;

  command_ = command_line_.GetString(L"command");
  return 0;
}
