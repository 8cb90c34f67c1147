#include "installer/install_app.h"

namespace {

CInstallApp* g_install_app = nullptr;

constexpr int kConfigResourceId = 104;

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
  command_ = command_line_.GetString(L"command");
  return 0;
}
