// A process that installs the stand-in application as the installer does, for tests
// that kill an installation at a chosen point and run it again:
//   engine_install_child --name=N --dir=D --port=P [--log=DIR] [--system-temp=T]
//                        [--install-mode=M] [--stop-at=WHAT --marker=F]
// N is the product's name (its registry keys, shortcuts, data folder and default install
// folder), D the install directory (empty: that default) and P the stand-ins' port; M is 1 (per user, the default) or 2 (all users).
// WHAT is an install stage's event name, "progress:V" for the first report of V or more,
// "delete:NAME" for a tree delete that has just listed a folder named NAME (the entries
// listed before it gone), "unpacked:NAME" for the first report once the unpack marked
// D\app and put NAME in it, or "replace:NAME" for the file NAME written whole under its
// temporary name, before its rename; there the child writes F and waits to be killed. T stands for
// the system's Temp, where the run's work folder goes. The exit code is the install
// result.
#include <windows.h>

#include <cwchar>
#include <string>

#include "framework/app/command_line.h"
#include "framework/app/orvel_app.h"
#include "framework/files/elevated_work_folder.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/tree_delete.h"
#include "framework/files/walked_folder.h"
#include "framework/monitor/monitor_client.h"
#include "framework/system/com_initializer.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/install_utils.h"
#include "installer/engine/run_work_folder.h"
#include "installer/engine/url_base.h"

namespace {

class CChildApp : public COrvelApp {
 public:
  int Run(const std::wstring&) override { return 0; }
};

std::wstring g_marker;

[[noreturn]] void StopHere() {
  Utils::WriteStringToFile(g_marker, "stopped", false);
  for (;;) Sleep(1000);
}

class CStopAtStage : public MonitorClient {
 public:
  explicit CStopAtStage(std::string stage) : stage_(std::move(stage)) { SetInstanceForTesting(this); }
  ~CStopAtStage() override { SetInstanceForTesting(nullptr); }
  bool SendJson(const std::string& json) override {
    if (!stage_.empty() && json.find("\"" + stage_ + "\"") != std::string::npos) StopHere();
    return true;
  }

 private:
  std::string stage_;
};

}  // namespace

int wmain(int, wchar_t**) {
  CCommandLine args;
  args.Parse(GetCommandLineW());
  CComInitializer com;
  CChildApp app;
  const std::wstring name = args.GetString(L"name");
  ProductInfo& info = app.MutableProductInfo();
  info.name_en = info.name_cn = info.name_jp = name;
  info.install_dir_name = name;
  info.data_dir = name + L"\\User Data";
  info.exe_file_name = L"Mivo.exe";
  info.version_dir_name = L"app";
  info.product_key = info.uninstall_key = name;
  info.product_version = L"1.33.7";
  info.company_name = L"Nordvale";
  app.SetInstallMode(args.Has(L"install-mode") ? _wtoi(args.GetString(L"install-mode").c_str()) : 1);
  if (args.Has(L"log")) app.InitLog(args.GetString(L"log"), L"installer", false);
  if (args.Has(L"system-temp")) Utils::SetSystemTempRootForTesting(args.GetString(L"system-temp"));
  CUrlBase::SetPortForTesting(static_cast<INTERNET_PORT>(_wtoi(args.GetString(L"port").c_str())));

  g_marker = args.GetString(L"marker");
  const std::wstring stop_at = args.GetString(L"stop-at");
  int stop_at_progress = 1000;
  std::string stop_at_stage;
  std::wstring stop_at_file;
  if (stop_at.compare(0, 9, L"progress:") == 0) {
    stop_at_progress = _wtoi(stop_at.c_str() + 9);
  } else if (stop_at.compare(0, 7, L"delete:") == 0) {
    const std::wstring folder = stop_at.substr(7);
    Utils::SetTreeDeleteHookForTesting([folder](Utils::TreeDeleteStage stage, const std::wstring& path) {
      if (stage == Utils::TreeDeleteStage::kListed && Utils::GetFileNamePart(path, true) == folder) StopHere();
    });
  } else if (stop_at.compare(0, 9, L"unpacked:") == 0) {
    stop_at_file = Utils::JoinPath(args.GetString(L"dir"), L"app\\" + stop_at.substr(9));
  } else if (stop_at.compare(0, 8, L"replace:") == 0) {
    const std::wstring temporary = Utils::ReplacementName(stop_at.substr(8));
    Utils::SetReplaceHookForTesting([temporary](const std::wstring& path) {
      if (_wcsicmp(Utils::GetFileNamePart(path, true).c_str(), temporary.c_str()) == 0) StopHere();
      return true;
    });
  } else {
    stop_at_stage = Utils::WideToUtf8(stop_at);
  }
  CStopAtStage monitor(stop_at_stage);
  InstallOptions options;
  options.targetDir = args.GetString(L"dir");
  const std::wstring unpack_marker = Utils::JoinPath(args.GetString(L"dir"), L"app\\.unpacking");
  const auto exists = [](const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  const int result = InstallUtils::Install(options, [&](int value, const std::wstring&) {
    if (value >= stop_at_progress) StopHere();
    if (!stop_at_file.empty() && exists(unpack_marker) && exists(stop_at_file)) StopHere();
  });
  InstallUtils::EndRunWorkDir();
  return result;
}
