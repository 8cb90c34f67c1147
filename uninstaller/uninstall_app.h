#pragma once

#include "framework/orvel_app.h"

class CUninstallApp : public COrvelApp {
 public:
  CUninstallApp();
  ~CUninstallApp();

  static CUninstallApp* Instance();

  int Run(const std::wstring& command_line) override;
};
