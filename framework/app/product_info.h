#pragma once

#include <cjson/cJSON.h>

#include <string>

// The product configuration embedded in all three programs. Every name, folder,
// registry key, task and file of the suite derives from it.
struct ProductInfo {
  std::wstring install_dir_name;
  std::wstring data_dir;  // data_dir_name + "\User Data", relative to a known folder
  std::wstring exe_file_name;
  std::wstring uninstaller_file_name = L"uninstall.exe";
  std::wstring launcher_ini_name = L"Mivo.ini";
  std::wstring product_version;
  std::string product_version_utf8;
  std::wstring version_dir_name;
  std::wstring name_cn;
  std::wstring name_jp;
  std::wstring name_en;
  std::wstring company_name;
  std::wstring language;
  std::wstring autolaunch_key;
  std::wstring uninstall_key;
  std::wstring product_key;
  int required_disk_space_mb = 0;
  int install_size_kb = 0;
  std::wstring install_channel;

  bool Parse(const cJSON* root);
  bool IsValid() const;
  bool IsOverseasProduct() const;
};
