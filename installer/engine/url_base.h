#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "framework/system/scoped_handle.h"

struct WinHttpHandleTraits {
  static HANDLE Invalid() { return nullptr; }
  static bool IsValid(HANDLE h) { return h != nullptr; }
  static void Close(HANDLE h) { WinHttpCloseHandle(h); }
};
using CScopedWinHttpHandle = CScopedHandle<WinHttpHandleTraits>;

// Receives a download in chunks: (bytes, count, percent of the announced length);
// (nullptr, 0, -1) when a read fails.
using ChunkCallback = std::function<void(const char* bytes, int count, int percent)>;

// A small synchronous HTTPS client on WinHTTP for one resource (host and path, the path
// without a leading "/"). Every request goes over HTTPS to the default port.
class CUrlBase {
 public:
  CUrlBase(const std::wstring& host, const std::wstring& path);
  virtual ~CUrlBase();
  CUrlBase(const CUrlBase&) = delete;
  CUrlBase& operator=(const CUrlBase&) = delete;

  // Ignored unless both are non-empty; a second value for a name replaces the first.
  virtual void SetHeader(const std::wstring& name, const std::wstring& value);
  // A non-empty body makes the requests POSTs.
  virtual void SetBody(const std::wstring& body);
  // 0 keeps WinHTTP's time-outs.
  virtual void SetTimeout(int milliseconds);
  // Closes the request and the connection; the session stays.
  virtual void Close();
  // Goes on with other's session, and with its connection when both address the same
  // host, so that a kept-alive TLS connection carries this object's requests too and no
  // second set-up is paid. other keeps neither.
  void TakeConnectionOf(CUrlBase& other);
  // The whole answer, whatever its status, up to 256 MiB.
  virtual bool Fetch(std::string* response);
  // Streams the answer to chunk; fails on a status other than 2xx.
  virtual bool Download(const ChunkCallback& chunk);

  bool GetHttpTotalSize();
  bool ReadHttpResponseWithProgress(const ChunkCallback& chunk);

  const std::wstring& host() const { return host_; }
  const std::wstring& path() const { return path_; }
  uint32_t length() const { return length_; }

  // Tests reach the loopback stand-ins on a free port; 0 is HTTPS's default port.
  static void SetPortForTesting(INTERNET_PORT port);
  // Tests: how long a request waits for an answer or the next bytes of one; 0 restores
  // the shipped 30 s.
  static void SetResponseTimeoutForTesting(DWORD milliseconds);

 private:
  bool _Connect();
  bool _ApplyTimeouts();
  bool _OpenRequest();
  bool _AddHeaders();
  bool _Send();
  bool _Receive();
  bool _RequestAndReceive();
  bool _CheckStatus();

  std::wstring host_;
  std::wstring path_;
  std::map<std::wstring, std::wstring> headers_;
  std::wstring body_;
  CScopedWinHttpHandle request_;
  CScopedWinHttpHandle session_;
  CScopedWinHttpHandle connection_;
  int timeout_ = 0;
  // The announced length of a download, or the first available count of a fetch.
  uint32_t length_ = 0;
};
