#include "uninstaller/uninstall_app.h"

#include <windows.h>

#include "framework/known_folders.h"
#include "framework/log.h"
#include "framework/string_utils.h"

namespace {

CUninstallApp* g_uninstall_app = nullptr;

constexpr int kConfigResourceId = 104;
constexpr int kTextsResourceId = 110;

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
  // The uninstaller runs from a copy in the temporary folder, so its log goes there too.
  const std::wstring log_dir = Utils::GetTempDirPathEx(product_info_.data_dir, true);
  if (!InitLog(log_dir, L"uninstaller", true)) return -1;
  if (!_InitLanguage(kTextsResourceId)) return -3;
  command_ = command_line_.GetString(L"command");
  return 0;
}
