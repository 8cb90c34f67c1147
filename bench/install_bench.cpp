// Times one online installation from the loopback stand-ins (shortcuts included), or the
// package download alone, as the installer does them.
//   install_bench install <port> <install dir> <product name>
//   install_bench download <port> <package name> <file>
// Prints the seconds on one line for tools/bench-install.sh; for an installation also
// its steps, from the reports that end them: "total version download+md5 extract rest".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "framework/app/orvel_app.h"
#include "framework/system/com_initializer.h"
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
  const auto seconds = [&frequency](LONGLONG from, LONGLONG to) {
    return static_cast<double>(to - from) / static_cast<double>(frequency.QuadPart);
  };
  // When the version was fetched (15), the package was downloaded and checked (61) and
  // unpacked (94).
  LONGLONG at[3] = {};
  QueryPerformanceCounter(&start);
  bool ok = false;
  const bool install = std::wstring(argv[1]) == L"install";
  if (install) {
    InstallOptions options;
    options.targetDir = argv[3];
    ok = InstallUtils::Install(options, [&at](int value, const std::wstring&) {
      const int marks[3] = {15, 61, 94};
      for (int i = 0; i < 3; ++i) {
        if (value == marks[i] && at[i] == 0) {
          LARGE_INTEGER now;
          QueryPerformanceCounter(&now);
          at[i] = now.QuadPart;
        }
      }
    }) == 0;
  } else {
    CUrlDownloader downloader(L"localhost", std::wstring(L"packages/") + argv[3], argv[4]);
    ok = downloader.Download([](int, const std::wstring&) {});
  }
  QueryPerformanceCounter(&end);
  if (!ok) {
    fwprintf(stderr, L"%s failed\n", argv[1]);
    return 1;
  }
  if (install) {
    printf("%.6f %.6f %.6f %.6f %.6f\n", seconds(start.QuadPart, end.QuadPart),
           seconds(start.QuadPart, at[0]), seconds(at[0], at[1]), seconds(at[1], at[2]),
           seconds(at[2], end.QuadPart));
  } else {
    printf("%.6f\n", seconds(start.QuadPart, end.QuadPart));
  }
  return 0;
}
