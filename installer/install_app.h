#pragma once

#include <cjson/cJSON.h>

#include <string>

#include "framework/app/command_line.h"
#include "framework/app/orvel_app.h"
#include "installer/windows/download_window.h"

class CInstallApp : public COrvelApp {
 public:
  CInstallApp();
  ~CInstallApp();

  static CInstallApp* Instance();

  int Run(const std::wstring& command_line) override;

  // The product configuration's "installer_ui" object: control name -> attribute ->
  // value, for members that are objects with string attributes.
  static CDownloadWindow::UiOverrides ReadUiOverrides(const cJSON* config);
  // Whether the install window skips the check of the installer's own signature: the
  // ignore_signature switch unless its value is 0; without it, a pre-release version.
  static bool SkipsSignatureCheck(const CCommandLine& command_line, const std::wstring& product_version);

 protected:
  // Restricts the DLL search and has the window kit load system DLLs only when signed.
  void _InitDllSearch();
  // The window kit's DPI settings (dpiaware, dpi, scale) and its skin: the embedded
  // skin zip, or a folder with skin_dir. False when the zip resource is missing or empty.
  bool _InitUISkin();
  // The windowed installation: shows the install window and runs the message loop; the
  // window normally ends the process.
  int _RunInstallUI();
  // Called once the install window exists, before it is shown (the test host watches it).
  virtual void _OnInstallWindowCreated(CDownloadWindow*) {}

 private:
  // The mode named by the command switch; the windowed installation without one.
  int _RunCommand();
  int _RunInstallQuiet();
  int _RunPackZip();
  int _RunUnpack();
  int _RunUnzip();
  int _RunMsiInstall();
  int _RunUninstallMsi();
  // False, logged for the mode, unless the switch has the form of a GUID.
  bool _IsMsiGuid(const std::wstring& guid, const wchar_t* mode) const;

  CDownloadWindow* download_window_ = nullptr;
  // The unzip mode's event stays open until the process ends, so that a waiter that
  // opened it late still sees it signalled.
  void* unzip_event_ = nullptr;
};
