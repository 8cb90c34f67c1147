#pragma once

#include <string>

#include "framework/orvel_app.h"

class CDownloadWindow;

class CInstallApp : public COrvelApp {
 public:
  CInstallApp();
  ~CInstallApp();

  static CInstallApp* Instance();

  int Run(const std::wstring& command_line) override;

 private:
  // The mode named by the command switch; the windowed installation without one.
  int _RunCommand();
  int _RunInstallUI();
  int _RunInstallQuiet();
  int _RunPackZip();
  int _RunUnpack();
  int _RunUnzip();
  int _RunMsiInstall();
  int _RunUninstallMsi();

  CDownloadWindow* download_window_ = nullptr;
  // The unzip mode's event stays open until the process ends, so that a waiter that
  // opened it late still sees it signalled.
  void* unzip_event_ = nullptr;
};
