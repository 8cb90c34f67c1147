#pragma once

// For Windows tests: runs the loopback HTTPS stand-in services (stand_in.py beside this
// file) as a Linux process next to the test, in a data folder of the test's own. Wine
// starts Linux programs but hands back no process handle, so the server ends itself when
// the test's process ends, when the test asks through the data folder, or after its
// lifetime.

#include <windows.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/path_utils.h"
#include "framework/text/json_readers.h"
#include "framework/text/text_conversion.h"

#ifndef ORVEL_STAND_IN
#error "link the test with orvel_use_test_servers()"
#endif

struct CRecordedRequest {
  int seq = 0;
  std::string method;
  std::string path;
  std::string query;
  std::string headers_json;  // the request's headers as a JSON object
  std::string body;          // raw
  std::string decoded;       // gunzipped when the body was gzip, else empty
  int connection = 0;        // requests kept alive on one connection share its number
};

class CTestServer {
 public:
  // data_dir: a folder of the test (created); port 0 asks for a free port.
  explicit CTestServer(std::wstring data_dir, int port = 0)
      : data_dir_(std::move(data_dir)), port_(port) {}
  ~CTestServer() { Stop(); }
  CTestServer(const CTestServer&) = delete;
  CTestServer& operator=(const CTestServer&) = delete;

  // Starts the server and waits (at most 30 s) until it listens. roles: comma-separated
  // service names ("monitor,version,packages"), empty for all.
  bool Start(const std::wstring& roles = L"") {
    if (!Utils::EnsureDirectory(data_dir_, false)) return false;
    const std::string data = UnixPath(data_dir_);
    const std::string script = UnixPath(Utils::Utf8ToWide(ORVEL_STAND_IN));
    if (data.empty() || script.empty()) return false;
    std::wstring command = L"/usr/bin/python3 \"" + Utils::Utf8ToWide(script) + L"\" --data \"" +
                           Utils::Utf8ToWide(data) + L"\" --port " + std::to_wstring(port_);
    if (!roles.empty()) command += L" --roles " + roles;
    wchar_t cert_dir[1024];
    const DWORD length = GetEnvironmentVariableW(L"ORVEL_TEST_CA_DIR", cert_dir, 1024);
    if (length > 0 && length < 1024) command += L" --cert-dir \"" + std::wstring(cert_dir) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(L"Z:\\usr\\bin\\python3", &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
      return false;
    }
    if (info.hProcess) CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
    started_ = true;
    for (int i = 0; i < 3000; ++i) {
      std::string text;
      if (ReadAll(Join(L"port"), &text) && !text.empty()) {
        port_ = std::atoi(text.c_str());
        return port_ > 0;
      }
      Sleep(10);
    }
    return false;
  }

  // Asks the server to end and waits (at most 10 s) until it has.
  void Stop() {
    if (!started_) return;
    started_ = false;
    Utils::WriteStringToFile(Join(L"stop"), "", false);
    for (int i = 0; i < 1000 && GetFileAttributesW(Join(L"stopped").c_str()) == INVALID_FILE_ATTRIBUTES;
         ++i) {
      Sleep(10);
    }
  }

  int port() const { return port_; }
  const std::wstring& data_dir() const { return data_dir_; }
  std::wstring Join(const std::wstring& name) const { return Utils::JoinPath(data_dir_, name); }

  // How the next requests are answered (see stand_in.py); takes effect at once.
  bool SetScenario(const std::string& json) {
    const std::wstring tmp = Join(L"scenario.json.tmp");
    return Utils::WriteStringToFile(tmp, json, false) >= 0 &&
           MoveFileExW(tmp.c_str(), Join(L"scenario.json").c_str(), MOVEFILE_REPLACE_EXISTING);
  }

  // Everything that arrived so far, in order; path_prefix keeps only matching paths.
  std::vector<CRecordedRequest> Requests(const std::string& path_prefix = "") const {
    std::vector<CRecordedRequest> out;
    const std::wstring dir = Join(L"requests");
    std::vector<std::wstring> names;
    Utils::ForEachFile(Utils::JoinPath(dir, L"*.json"), [&](const WIN32_FIND_DATAW& found) {
      names.push_back(found.cFileName);
      return true;
    });
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names) {
      std::string text;
      if (!ReadAll(Utils::JoinPath(dir, name), &text)) continue;
      ScopedJson root(cJSON_Parse(text.c_str()));
      if (!root) continue;
      CRecordedRequest request;
      request.seq = GetJsonInt(root.get(), "seq", 0);
      request.method = GetJsonString(root.get(), "method", "");
      request.path = GetJsonString(root.get(), "path", "");
      request.query = GetJsonString(root.get(), "query", "");
      request.connection = GetJsonInt(root.get(), "connection", 0);
      char* headers = cJSON_PrintUnformatted(cJSON_GetObjectItem(root.get(), "headers"));
      request.headers_json = headers ? headers : "";
      cJSON_free(headers);
      const std::wstring stem = name.substr(0, name.size() - 5);
      ReadAll(Utils::JoinPath(dir, stem + L".body"), &request.body);
      ReadAll(Utils::JoinPath(dir, stem + L".decoded"), &request.decoded);
      if (request.path.compare(0, path_prefix.size(), path_prefix) == 0) {
        out.push_back(std::move(request));
      }
    }
    return out;
  }

  // The Linux path of a Windows path, as the server needs it.
  static std::string UnixPath(const std::wstring& path) {
    using Fn = char*(CDECL*)(LPCWSTR);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return std::string();
    char* unix_path = fn(path.c_str());
    if (!unix_path) return std::string();
    std::string out(unix_path);
    HeapFree(GetProcessHeap(), 0, unix_path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
  }

  // A whole file, binary, zero bytes included.
  static bool ReadAll(const std::wstring& path, std::string* out) {
    out->clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char block[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, block, sizeof(block), &got, nullptr) != FALSE) && got > 0) {
      out->append(block, got);
    }
    CloseHandle(file);
    return ok;
  }

 private:
  std::wstring data_dir_;
  int port_;
  bool started_ = false;
};
