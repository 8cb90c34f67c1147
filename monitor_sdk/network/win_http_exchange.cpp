/*
 * Runs one asynchronous WinHTTP request as a series of blocking steps. Send, Write, Receive,
 * QueryAvailable and Read each start one WinHTTP call, then wait until the status callback reports
 * completion, until an abort, or until the deadline. The callback reaches the shared State through
 * a heap-held shared_ptr set as the request's context and deletes it when the handle closes. This
 * keeps the State alive while WinHTTP can still call back, even after the exchange is gone. Once
 * aborted or timed out, every later step fails with the matching last error.
 */
#include "monitor_sdk/network/win_http_exchange.h"

#include <condition_variable>
#include <mutex>

#include "monitor_sdk/network/http_transport.h"

namespace veltrin_base {

// What the status callback and the waiting step share; the request handle keeps its own
// reference until WinHTTP closes it for good.
struct WinHttpExchange::State {
  std::mutex mutex;
  std::condition_variable changed;
  // The callback sets done and each step clears it before its call, so a completion left from an
  // earlier step is not taken for the current one.
  bool done = false;
  DWORD error = 0;
  DWORD bytes = 0;
  // Nothing clears aborted once it is set, so every later step fails.
  bool aborted = false;
  bool timed_out = false;
  bool has_deadline = false;
  std::chrono::steady_clock::time_point deadline;
  // Handed to WinHTTP for the step under way.
  std::string buffer;

  void Complete(DWORD step_error, DWORD step_bytes) {
    std::lock_guard<std::mutex> hold(mutex);
    done = true;
    error = step_error;
    bytes = step_bytes;
    changed.notify_all();
  }
};

namespace {

using StateRef = std::shared_ptr<WinHttpExchange::State>;

void CALLBACK OnStatus(HINTERNET /*handle*/, DWORD_PTR context, DWORD status, LPVOID info,
                       DWORD length) {
  // A zero context, as before Open has stored the pointer, is ignored.
  auto* ref = reinterpret_cast<StateRef*>(context);
  if (!ref) return;
  WinHttpExchange::State& state = **ref;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      state.Complete(0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      // For these two, info points at a DWORD count: the bytes written, or the bytes available to
      // read.
      state.Complete(0, info ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state.Complete(0, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      // A missing result still completes the step, as an internal error, so the waiting step is
      // not left hanging.
      state.Complete(result ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // The last call for this handle.
      delete ref;
      break;
    default:
      break;
  }
}

}  // namespace

WinHttpExchange::WinHttpExchange() : state_(std::make_shared<State>()) {}

// Wine's WinHTTP goes on with a step that an abort or the deadline left behind (the read
// of the answer's head, or of its body) until a read of its socket fails, and keeps the
// connection open meanwhile: a host that trickles bytes kept it for as long as it
// trickled. It applies a request's time-outs to the open connection's next read, so the
// shortest ones end that step, and with it the connection, at the next byte.
WinHttpExchange::~WinHttpExchange() {
  bool aborted = false;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    aborted = state_->aborted;
  }
  if (aborted && handles_.request.is_valid()) {
    ::WinHttpSetTimeouts(handles_.request.get(), 1, 1, 1, 1);
  }
}

bool WinHttpExchange::Open(const std::string& url, bool is_post, DWORD send_timeout_ms) {
  if (!OpenWinHttpRequest(url, is_post, send_timeout_ms, &handles_, WINHTTP_FLAG_ASYNC)) return false;
  HINTERNET request = handles_.request.get();
  // The callback is registered before the context is set. If registration fails, Open returns
  // false before any State reference has been allocated.
  if (::WinHttpSetStatusCallback(request, &OnStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return false;
  }
  auto* ref = new StateRef(state_);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
  if (!::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
    const DWORD error = ::GetLastError();
    // The error is saved before the delete and then restored, so the caller's GetLastError still
    // sees the WinHTTP failure.
    delete ref;
    ::SetLastError(error);
    return false;
  }
  return true;
}

template <typename Call>
bool WinHttpExchange::_Step(Call call, DWORD* bytes) {
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    // The deadline is also checked before a call starts, so no step begins once time is up, even
    // if no earlier wait ran out.
    if (!state_->aborted && state_->has_deadline &&
        std::chrono::steady_clock::now() >= state_->deadline) {
      state_->aborted = true;
      state_->timed_out = true;
    }
    if (state_->aborted) {
      ::SetLastError(state_->timed_out ? ERROR_WINHTTP_TIMEOUT : ERROR_WINHTTP_OPERATION_CANCELLED);
      return false;
    }
    state_->done = false;
    state_->error = 0;
    state_->bytes = 0;
  }
  // If WinHTTP refuses the call, no callback will come, so the step returns at once with WinHTTP's
  // own last error.
  if (!call()) return false;
  std::unique_lock<std::mutex> hold(state_->mutex);
  auto ended = [this] { return state_->done || state_->aborted; };
  if (!state_->has_deadline) {
    state_->changed.wait(hold, ended);
  } else if (!state_->changed.wait_until(hold, state_->deadline, ended)) {
    state_->aborted = true;
    state_->timed_out = true;
  }
  // An Abort that ends the wait before completion reports cancellation. A passed deadline reports
  // a time-out.
  if (!state_->done || state_->timed_out) {
    ::SetLastError(state_->timed_out ? ERROR_WINHTTP_TIMEOUT : ERROR_WINHTTP_OPERATION_CANCELLED);
    return false;
  }
  if (bytes) *bytes = state_->bytes;
  ::SetLastError(state_->error);
  return state_->error == 0;
}

bool WinHttpExchange::Send(DWORD total_length) {
  HINTERNET request = handles_.request.get();
  return _Step(
      [&] {
        return ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, total_length, 0) != FALSE;
      },
      nullptr);
}

bool WinHttpExchange::Write(const char* data, size_t size, DWORD* written) {
  HINTERNET request = handles_.request.get();
  std::string& buffer = state_->buffer;
  return _Step(
      [&] {
        // The data is copied into the State's buffer because WinHTTP uses it until the write
        // completes. The State, unlike the caller's memory, outlives that completion.
        buffer.assign(data, size);
        return ::WinHttpWriteData(request, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  nullptr) != FALSE;
      },
      written);
}

bool WinHttpExchange::Receive() {
  HINTERNET request = handles_.request.get();
  return _Step([&] { return ::WinHttpReceiveResponse(request, nullptr) != FALSE; }, nullptr);
}

bool WinHttpExchange::QueryAvailable(DWORD* available) {
  HINTERNET request = handles_.request.get();
  *available = 0;
  return _Step([&] { return ::WinHttpQueryDataAvailable(request, nullptr) != FALSE; },
               available);
}

bool WinHttpExchange::Read(char* out, DWORD size, DWORD* got) {
  HINTERNET request = handles_.request.get();
  std::string& buffer = state_->buffer;
  *got = 0;
  if (!_Step(
          [&] {
            buffer.assign(size, '\0');
            return ::WinHttpReadData(request, &buffer[0], size, nullptr) != FALSE;
          },
          got)) {
    return false;
  }
  // Copies out of the State's buffer only the byte count that the completion reported.
  buffer.copy(out, *got);
  return true;
}

void WinHttpExchange::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  std::lock_guard<std::mutex> hold(state_->mutex);
  state_->has_deadline = true;
  state_->deadline = deadline;
}

bool WinHttpExchange::timed_out() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->timed_out;
}

void WinHttpExchange::Abort() {
  std::lock_guard<std::mutex> hold(state_->mutex);
  // Wakes a step waiting in _Step. The WinHTTP call it started keeps running, which the destructor
  // then cuts short.
  state_->aborted = true;
  state_->changed.notify_all();
}

bool WinHttpExchange::aborted() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->aborted;
}

}  // namespace veltrin_base
