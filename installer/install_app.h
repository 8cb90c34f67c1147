#pragma once

#include "framework/orvel_app.h"

class CDownloadWindow;

class CInstallApp : public COrvelApp {
 public:
  CInstallApp();
  ~CInstallApp();

  static CInstallApp* Instance();

  int Run(const std::wstring& command_line) override;

 private:
  CDownloadWindow* download_window_ = nullptr;
};
