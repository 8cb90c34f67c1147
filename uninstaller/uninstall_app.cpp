#include "uninstaller/uninstall_app.h"

#include <windows.h>

#include "framework/log.h"
#include "framework/string_utils.h"

namespace {

CUninstallApp* g_uninstall_app = nullptr;

constexpr int kConfigResourceId = 104;

}  // namespace

CUninstallApp::CUninstallApp() { g_uninstall_app = this; }

CUninstallApp::~CUninstallApp() { g_uninstall_app = nullptr; }

CUninstallApp* CUninstallApp::Instance() { return g_uninstall_app; }

int CUninstallApp::Run(const std::wstring& command_line) {
  command_line_.Parse(command_line);
  if (command_line_.Has(L"wait_debug")) {
    const std::wstring text =
        Utils::FormatString(L"uninstaller wait debug, pid=%d", static_cast<int>(GetCurrentProcessId()));
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
  }
  SetLogTag(L"uninstall");
  if (command_line_.Has(L"disallow_encode_log")) SetLogEncodeDisabled(true);
  SuppressCompatAssistant();
  if (!_InitConfigInfo(kConfigResourceId)) return -2;
  command_ = command_line_.GetString(L"command");
  return 0;
}
