// Times one online installation from the loopback stand-ins, or the package download
// alone, as the installer does them.
//   install_bench install <port> <install dir> <product name>
//   install_bench download <port> <package name> <file>
// Prints the seconds on one line for tools/bench-install.sh.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "framework/com_initializer.h"
#include "framework/orvel_app.h"
#include "installer/engine/install_utils.h"
#include "installer/engine/url_base.h"
#include "installer/engine/url_downloader.h"

namespace {

class CBenchApp : public COrvelApp {
 public:
  int Run(const std::wstring&) override { return 0; }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    fwprintf(stderr, L"usage: install_bench install|download <port> <dir|package> <name|file>\n");
    return 2;
  }
  CComInitializer com;
  CBenchApp app;
  ProductInfo& info = app.MutableProductInfo();
  info.name_en = info.name_cn = info.name_jp = info.product_key = info.uninstall_key = argv[4];
  info.install_dir_name = L"Mivo";
  info.data_dir = std::wstring(argv[4]) + L"\\User Data";
  info.exe_file_name = L"Mivo.exe";
  info.version_dir_name = L"app";
  info.product_version = L"1.33.7";
  app.SetInstallMode(1);
  CUrlBase::SetPortForTesting(static_cast<INTERNET_PORT>(_wtoi(argv[2])));

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  bool ok = false;
  if (std::wstring(argv[1]) == L"install") {
    InstallOptions options;
    options.targetDir = argv[3];
    options.createDesktopLink = options.createStartMenuLink = false;
    ok = InstallUtils::Install(options, [](int, const std::wstring&) {}) == 0;
  } else {
    CUrlDownloader downloader(L"localhost", std::wstring(L"packages/") + argv[3], argv[4]);
    ok = downloader.Download([](int, const std::wstring&) {});
  }
  QueryPerformanceCounter(&end);
  if (!ok) {
    fwprintf(stderr, L"%s failed\n", argv[1]);
    return 1;
  }
  printf("%.6f\n", static_cast<double>(end.QuadPart - start.QuadPart) /
                       static_cast<double>(frequency.QuadPart));
  return 0;
}
