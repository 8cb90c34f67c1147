/*
 * Loads a saved shell shortcut and describes its target, arguments, working directory and icon as
 * one line, so a test can compare the whole shortcut with a single string.
 */
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <string>

// For tests: "target | arguments | working directory | icon,index" of a saved shortcut,
// "" when it does not load.
inline std::wstring DescribeShortcut(const std::wstring& path) {
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  Microsoft::WRL::ComPtr<IPersistFile> file;
  // Needs COM initialized on the calling thread, or CoCreateInstance fails and "" comes back.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
      FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ)))
    return L"";
  wchar_t target[MAX_PATH] = {}, arguments[MAX_PATH] = {}, directory[MAX_PATH] = {},
          icon[MAX_PATH] = {};
  int icon_index = -1;
  // SLGP_RAWPATH gives the target as stored, without expanding environment variables. The getters'
  // results are not checked: a field that cannot be read stays as its zeroed buffer (empty) or as
  // -1 for the icon index.
  link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  link->GetArguments(arguments, MAX_PATH);
  link->GetWorkingDirectory(directory, MAX_PATH);
  link->GetIconLocation(icon, MAX_PATH, &icon_index);
  return std::wstring(target) + L" | " + arguments + L" | " + directory + L" | " + icon + L"," +
         std::to_wstring(icon_index);
}
