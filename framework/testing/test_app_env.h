#pragma once

#include <windows.h>

#include <string>

#include "framework/app/orvel_app.h"

// The application object that framework code reaches through COrvelApp::Instance(),
// with a configuration the test fills in.
class CTestOrvelApp : public COrvelApp {
 public:
  int Run(const std::wstring&) override { return 0; }
};

// Sets an environment variable of this process (the known folders APPDATA and
// LOCALAPPDATA come from there) and puts the old value back afterwards.
class CScopedEnvVar {
 public:
  CScopedEnvVar(const std::wstring& name, const std::wstring& value) : name_(name) {
    wchar_t old[4096] = {};
    const DWORD length = GetEnvironmentVariableW(name.c_str(), old, 4096);
    had_value_ = length > 0 && length < 4096;
    if (had_value_) old_value_.assign(old, length);
    SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
  ~CScopedEnvVar() {
    SetEnvironmentVariableW(name_.c_str(), had_value_ ? old_value_.c_str() : nullptr);
  }
  CScopedEnvVar(const CScopedEnvVar&) = delete;
  CScopedEnvVar& operator=(const CScopedEnvVar&) = delete;

 private:
  std::wstring name_;
  std::wstring old_value_;
  bool had_value_ = false;
};
