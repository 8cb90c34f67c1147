#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <memory>
#include <string>

#include "monitor_sdk/base/scoped_handle.h"

namespace veltrin_base {

struct WinHttpHandleTraits {
  using Handle = HINTERNET;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle h) { return ::WinHttpCloseHandle(h) != FALSE; }
};
using ScopedWinHttpHandle = ScopedGeneric<WinHttpHandleTraits>;

// Declared in closing order: the request first, the session last.
struct WinHttpRequestHandles {
  ScopedWinHttpHandle session;
  ScopedWinHttpHandle connection;
  ScopedWinHttpHandle request;

  ~WinHttpRequestHandles() {
    request.reset();
    connection.reset();
    session.reset();
  }
};

// One request of the transport, used as if it were synchronous: each step waits for its
// completion. WinHTTP runs it in its asynchronous mode so that Abort, from any thread,
// ends the wait at once: Wine's WinHTTP does not end a synchronous call when another
// thread closes its handle, and the wait would last a silent host's time-outs (30 s and
// more, in the TLS handshake too). A failed step leaves its error in GetLastError();
// after Abort every step fails with ERROR_WINHTTP_OPERATION_CANCELLED.
class WinHttpExchange {
 public:
  WinHttpExchange();
  // Closes the handles, and after an abort or the deadline the connection too, whatever
  // step was cut. What WinHTTP may still write into (the buffers of a step that an abort
  // left behind) lives until WinHTTP says the request handle is gone.
  ~WinHttpExchange();
  WinHttpExchange(const WinHttpExchange&) = delete;
  WinHttpExchange& operator=(const WinHttpExchange&) = delete;

  bool Open(const std::string& url, bool is_post, DWORD send_timeout_ms);
  HINTERNET request() const { return handles_.request.get(); }

  bool Send(DWORD total_length);
  // written: may be null.
  bool Write(const char* data, size_t size, DWORD* written);
  bool Receive();
  bool QueryAvailable(DWORD* available);
  // got: 0 at the end of the body.
  bool Read(char* out, DWORD size, DWORD* got);

  // Every step from then on fails when this time passes, the one under way at once; the
  // exchange is aborted then.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);
  bool timed_out() const;

  // Any thread.
  void Abort();
  bool aborted() const;

  struct State;

 private:
  template <typename Call>
  bool _Step(Call call, DWORD* bytes);

  WinHttpRequestHandles handles_;
  std::shared_ptr<State> state_;
};

}  // namespace veltrin_base
