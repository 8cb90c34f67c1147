#pragma once

#include "framework/orvel_app.h"

class CLauncherApp : public COrvelApp {
 public:
  CLauncherApp();
  ~CLauncherApp();

  static CLauncherApp* Instance();

  int Run(const std::wstring& command_line) override;

 private:
  std::wstring exe_path_;
  std::wstring exe_dir_;
  std::wstring exe_name_;
};
