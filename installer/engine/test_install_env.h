#pragma once

// For tests that install for real inside one test process: the application object with
// a product of its own (a unique name, so that its shortcuts and temporary folders meet
// no other test's), the registry redirected to scratch keys, the local and roaming
// application-data folders in a scratch directory, and the monitoring front-end replaced
// by a recorder of the events. Shortcuts of the product are removed afterwards.

#include <windows.h>

#include <cjson/cJSON.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/install/install_locations.h"
#include "framework/monitor/monitor_client.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/json_readers.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

// Keeps each event as "<member>:<value>" ("install_stage:kill_process", "error:...").
class CEventRecorder : public MonitorClient {
 public:
  CEventRecorder() { SetInstanceForTesting(this); }
  ~CEventRecorder() override { SetInstanceForTesting(nullptr); }
  bool SendJson(const std::string& json) override {
    ScopedJson root(cJSON_Parse(json.c_str()));
    std::lock_guard<std::mutex> lock(mutex_);
    for (const cJSON* item = root ? root.get()->child : nullptr; item; item = item->next) {
      events_.push_back(std::string(item->string) + ":" + (item->valuestring ? item->valuestring : ""));
    }
    return true;
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// The system keys that HTTPS needs (trusted roots, crypto providers, TLS settings),
// opened before the registry is redirected and copied into the scratch hives after, so
// that the redirected process still trusts the stand-ins' certificate.
class CSystemKeysForHttps {
 public:
  CSystemKeysForHttps() {
    for (const Key& key : kKeys) {
      HKEY opened = nullptr;
      RegOpenKeyExW(key.root, key.path, 0, KEY_READ, &opened);
      handles_.push_back(opened);
    }
  }
  ~CSystemKeysForHttps() {
    for (HKEY handle : handles_) {
      if (handle) RegCloseKey(handle);
    }
  }
  CSystemKeysForHttps(const CSystemKeysForHttps&) = delete;
  CSystemKeysForHttps& operator=(const CSystemKeysForHttps&) = delete;
  // Call once the redirection is in place.
  void CopyIntoRedirectedHives() {
    for (size_t i = 0; i < handles_.size(); ++i) {
      if (!handles_[i]) continue;
      HKEY target = nullptr;
      if (RegCreateKeyExW(kKeys[i].root, kKeys[i].path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &target, nullptr) == ERROR_SUCCESS) {
        RegCopyTreeW(handles_[i], nullptr, target);
        RegCloseKey(target);
      }
    }
  }

 private:
  struct Key {
    HKEY root;
    const wchar_t* path;
  };
  const Key kKeys[4] = {
      {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates"},
      {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Cryptography"},
      {HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\SecurityProviders"},
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates"},
  };
  std::vector<HKEY> handles_;
};

class CTestInstallApp : public CTestOrvelApp {
 public:
  void ParseCommandLine(const std::wstring& line) { command_line_.Parse(line); }
};

class CTestInstallEnv {
 public:
  CTestInstallEnv()
      : local_app_data_(L"LOCALAPPDATA", scratch_.Join(L"Local")),
        app_data_(L"APPDATA", scratch_.Join(L"Roaming")) {
    https_keys_.CopyIntoRedirectedHives();
    const std::wstring unique = Utils::Utf8ToWide(Utils::CreateGuidString().substr(0, 8));
    ProductInfo& info = app_.MutableProductInfo();
    info.name_en = info.name_cn = info.name_jp = L"MivoTest" + unique;
    info.install_dir_name = L"Mivo";
    info.data_dir = info.name_en + L"\\User Data";
    info.exe_file_name = L"Mivo.exe";
    info.version_dir_name = L"app";
    info.product_key = info.name_en;
    info.uninstall_key = info.name_en;
    info.product_version = L"1.33.7";
    info.product_version_utf8 = "1.33.7";
    info.company_name = L"Nordvale";
    app_.SetInstallMode(1);
  }
  ~CTestInstallEnv() {
    const std::wstring name = app_.GetProductName();
    for (int mode : {1, 2}) {
      DeleteFileW(ProjUtils::GetDesktopShortcutPath(name, mode).c_str());
      RemoveDirectoryW(ProjUtils::GetDesktopShortcutPath(name, mode).c_str());
      DeleteFileW(ProjUtils::GetStartMenuShortcutPath(name, mode).c_str());
      Utils::DeleteDirectory(ProjUtils::GetStartMenuDirPath(name, mode), false);
    }
  }
  CTestInstallEnv(const CTestInstallEnv&) = delete;
  CTestInstallEnv& operator=(const CTestInstallEnv&) = delete;

  bool ok() const { return registry_.ok(); }
  CTestInstallApp& app() { return app_; }
  const ProductInfo& info() const { return app_.GetProductInfo(); }
  CTestScratchDir& scratch() { return scratch_; }
  CEventRecorder& events() { return events_; }

 private:
  CTestScratchDir scratch_;
  CScopedEnvVar local_app_data_;
  CScopedEnvVar app_data_;
  CSystemKeysForHttps https_keys_;
  CScopedRegistryOverride registry_;
  CTestInstallApp app_;
  CEventRecorder events_;
};
