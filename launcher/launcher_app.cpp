#include "launcher/launcher_app.h"

#include <windows.h>

#include "framework/known_folders.h"
#include "framework/log.h"
#include "framework/path_utils.h"

namespace {

CLauncherApp* g_launcher_app = nullptr;

constexpr int kConfigResourceId = 104;
constexpr int kTextsResourceId = 110;

}  // namespace

CLauncherApp::CLauncherApp() { g_launcher_app = this; }

CLauncherApp::~CLauncherApp() { g_launcher_app = nullptr; }

CLauncherApp* CLauncherApp::Instance() { return g_launcher_app; }

int CLauncherApp::Run(const std::wstring& command_line) {
  command_line_.Parse(command_line);
  exe_path_ = Utils::GetModulePath();
  exe_dir_ = Utils::GetDirectoryPart(exe_path_);
  exe_name_ = Utils::GetFileNamePart(exe_path_, true);

  SuppressCompatAssistant();
  SetLogTag(L"launcher");
  if (command_line_.Has(L"disallow_encode_log")) SetLogEncodeDisabled(true);
  if (!_InitConfigInfo(kConfigResourceId)) return -2;
  const std::wstring log_dir = Utils::GetLocalAppDataPathEx(product_info_.data_dir, true);
  if (!InitLog(log_dir, L"launcher", true)) return -1;
  if (!_InitLanguage(kTextsResourceId)) return -3;
  command_ = command_line_.GetString(L"command");
  return 0;
}
