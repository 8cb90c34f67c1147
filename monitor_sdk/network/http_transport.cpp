#include "monitor_sdk/network/http_transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/network/form_data_provider.h"
#include "monitor_sdk/state/system_info.h"

namespace veltrin_base {

namespace {

const wchar_t kUserAgent[] = L"Veltrin-Native-Net2022";
const char kTag[] = "vlt_network";
const char kOpenTag[] = "veltrin_network";
const DWORD kShortSendTimeoutMs = 60000;
const DWORD kReceiveTimeoutMs = 30000;
const DWORD kMultipartSendTimeoutMs = 120000;
const size_t kChunkPayload = 32768;
const size_t kReadPiece = 4096;
// WinHTTP's time-outs are per step: a host that sends a byte now and then would hold the
// one wire, which every other request of the process waits for, without end. A request
// ends at its deadline; a healthy one takes a few seconds, a stalled step at most the
// time-outs above.
const DWORD kRequestDeadlineMs = 180000;
// What the SDK reads back is a settings document, a cloud command or an upload's
// acknowledgement: some KiB. An answer past this is no answer of the service.
const size_t kMaxAnswerBytes = 2 * 1024 * 1024;

std::atomic<DWORD> g_deadline_for_testing{0};

std::atomic<bool> g_network_running{true};
std::mutex g_running_mutex;

const char* RunningText() { return g_network_running.load() ? "true" : "false"; }

// The process's switch, and the one of the service that sends, when it gave one.
bool Running(const std::atomic<bool>* cancelled) {
  return g_network_running.load() && !(cancelled && cancelled->load());
}

bool Checkpoint(bool interruptible, const std::atomic<bool>* cancelled) {
  return interruptible && !Running(cancelled);
}

// Whether a cancel ends the request on the wire: an interruptible one at any cancel, any
// request when its own sender is going.
bool Cut(bool interruptible, const std::atomic<bool>* cancelled) {
  return Checkpoint(interruptible, cancelled) || (cancelled && cancelled->load());
}

void LogCancel() {
  VeltrinLog(kVltWarning, kTag, "Process isn't running so this upload request will be cancel.");
}

// The process's one turn on the wire, and the request that has it, so that a cancel can
// end that request at once and send away the ones waiting behind it.
struct Wire {
  std::mutex mutex;
  std::condition_variable freed;
  bool busy = false;
  WinHttpExchange* exchange = nullptr;
  bool interruptible = false;
  const std::atomic<bool>* cancelled = nullptr;
};

Wire& TheWire() {
  static Wire* wire = new Wire();  // used until exit, by any thread
  return *wire;
}

// Holds the turn on the wire for one request. A request that waits for it gives up when
// it may no longer be sent: the requests behind a stalled one go with it at release.
class WireTurn {
 public:
  explicit WireTurn(const std::atomic<bool>* cancelled) {
    Wire& wire = TheWire();
    std::unique_lock<std::mutex> hold(wire.mutex);
    wire.freed.wait(hold, [&] { return !wire.busy || !Running(cancelled); });
    held_ = !wire.busy && Running(cancelled);
    if (held_) wire.busy = true;
  }
  ~WireTurn() {
    if (!held_) return;
    Wire& wire = TheWire();
    std::lock_guard<std::mutex> hold(wire.mutex);
    wire.busy = false;
    wire.freed.notify_all();
  }
  WireTurn(const WireTurn&) = delete;
  WireTurn& operator=(const WireTurn&) = delete;

  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// Shows the exchange of the request that holds the turn to the cancels, for as long as it
// lives: a cancel of its sender ends it from then on.
class ExposedExchange {
 public:
  ExposedExchange(WinHttpExchange* exchange, bool interruptible,
                  const std::atomic<bool>* cancelled) {
    Wire& wire = TheWire();
    std::lock_guard<std::mutex> hold(wire.mutex);
    wire.exchange = exchange;
    wire.interruptible = interruptible;
    wire.cancelled = cancelled;
    // A cancel that came before it could be seen.
    if (Cut(interruptible, cancelled)) exchange->Abort();
  }
  ~ExposedExchange() {
    Wire& wire = TheWire();
    std::lock_guard<std::mutex> hold(wire.mutex);
    wire.exchange = nullptr;
    wire.cancelled = nullptr;
  }
  ExposedExchange(const ExposedExchange&) = delete;
  ExposedExchange& operator=(const ExposedExchange&) = delete;
};

bool IsWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool AddHeaders(HINTERNET request, const std::string& headers) {
  if (headers.empty()) return true;
  const std::wstring wide = Utf8ToUtf16(headers);
  return ::WinHttpAddRequestHeaders(request, wide.c_str(), static_cast<DWORD>(wide.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD) != FALSE;
}

int32_t QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return static_cast<int32_t>(status);
}

// From now, for a request that sends body_bytes: a large body (a batch, a file) gets
// further time at the slowest rate still waited for.
void StartDeadline(WinHttpExchange* exchange, int64_t body_bytes) {
  const DWORD for_testing = g_deadline_for_testing.load();
  const int64_t ms = (for_testing ? for_testing : kRequestDeadlineMs) +
                     std::max<int64_t>(body_bytes, 0) * 1000 / kSlowestUploadBytesPerSecond;
  exchange->SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

// False, with the exchange aborted and a log line, when an answer's body grows past its
// cap: the request fails as if the connection had dropped.
bool WithinAnswerCap(WinHttpExchange* exchange, size_t size) {
  if (size <= kMaxAnswerBytes) return true;
  VeltrinLog(kVltWarning, kTag, "Response is over %u bytes, the request fails.",
             static_cast<unsigned>(kMaxAnswerBytes));
  exchange->Abort();
  return false;
}

// Says so when the request ended at its deadline; any step after it failed.
void LogDeadline(const WinHttpExchange& exchange, HttpResponse* response) {
  if (!exchange.timed_out()) return;
  VeltrinLog(kVltWarning, kTag, "Request passed its deadline, the request fails.");
  response->SetError("Request passed its deadline. Last Error Code:" +
                     std::to_string(ERROR_WINHTTP_TIMEOUT));
}

// Reads only what has arrived: Wine's WinHTTP completes a larger read only once it is
// full or the answer ends, and one left pending past the deadline kept the connection
// open after its request was closed.
void ReadBodyPieces(WinHttpExchange* exchange, bool interruptible,
                    const std::atomic<bool>* cancelled, std::string* body) {
  char piece[kReadPiece];
  DWORD available = 0;
  DWORD got = 0;
  while (!Checkpoint(interruptible, cancelled) && exchange->QueryAvailable(&available) &&
         available > 0 &&
         exchange->Read(piece, std::min<DWORD>(available, sizeof(piece)), &got) && got > 0) {
    body->append(piece, got);
    if (!WithinAnswerCap(exchange, body->size())) return;
  }
}

// The request's prologue shared by all three operations: refused when cancelled, the
// common query added, the handles opened under the request mutex (held by the caller).
struct PreparedRequest {
  std::string url;
  CommonRequestFields fields;
};

PreparedRequest Prepare(const std::string& url) {
  PreparedRequest prepared;
  prepared.fields = GetCommonRequestFields();
  prepared.url = AppendCommonQuery(url, prepared.fields.query);
  return prepared;
}

bool OpenPost(const std::string& url, DWORD send_timeout_ms, WinHttpExchange* exchange,
              HttpResponse* response) {
  if (exchange->Open(url, true, send_timeout_ms)) return true;
  VeltrinLog(kVltWarning, kTag, "Failed to prepare win http request");
  response->SetError("Failed to prepare win http request.");
  return false;
}

bool WriteAll(WinHttpExchange* exchange, const std::string& bytes) {
  DWORD written = 0;
  return exchange->Write(bytes.data(), bytes.size(), &written) && written == bytes.size();
}

// Returns false when the body must end early; the piece loop of the chunked stream.
bool StreamChunked(WinHttpExchange* exchange, bool interruptible,
                   const std::atomic<bool>* cancelled, veltrin::FormDataProvider* provider) {
  std::string piece;
  for (;;) {
    const int got = provider->Read(&piece, kChunkPayload);
    if (Checkpoint(interruptible, cancelled)) {
      LogCancel();
      return false;
    }
    if (got < 0) return false;
    if (got == 0) return WriteAll(exchange, FrameChunk(nullptr, 0));
    WriteAll(exchange, FrameChunk(piece.data(), piece.size()));
  }
}

// The same bytes without framing, for a body whose length went out in advance; a body
// that ends short of that length fails rather than leaving the server waiting.
bool StreamSized(WinHttpExchange* exchange, bool interruptible,
                 const std::atomic<bool>* cancelled, veltrin::FormDataProvider* provider,
                 int64_t length) {
  std::string piece;
  int64_t sent = 0;
  for (;;) {
    const int got = provider->Read(&piece, kChunkPayload);
    if (Checkpoint(interruptible, cancelled)) {
      LogCancel();
      return false;
    }
    if (got < 0) return false;
    if (got == 0) return sent == length;
    if (!WriteAll(exchange, piece)) return false;
    sent += got;
  }
}

}  // namespace

std::string AppendCommonQuery(const std::string& url, const TextMap& query) {
  std::string joined;
  for (const auto& pair : query) {
    if (!joined.empty()) joined += "&";
    joined += pair.first + "=" + pair.second;
  }
  if (joined.empty()) return url;
  // Before a fragment: what follows "#" never goes on the wire.
  const size_t fragment = url.find('#');
  const std::string head = url.substr(0, fragment);
  const std::string tail = fragment == std::string::npos ? std::string() : url.substr(fragment);
  return head + (head.find('?') == std::string::npos ? "?" : "&") + joined + tail;
}

std::string BuildCommonHeaderBlock(const CommonRequestFields& fields) {
  std::string block;
  if (!fields.cookies.empty()) {
    std::string cookies;
    for (const auto& pair : fields.cookies) {
      if (!cookies.empty()) cookies += "; ";
      cookies += pair.first + "=" + pair.second;
    }
    block += "Cookie: " + cookies + "\r\n";
  }
  for (const auto& pair : fields.headers) block += pair.first + ": " + pair.second + "\r\n";
  return block;
}

std::string FrameChunk(const char* data, size_t size) {
  char length[24];
  std::snprintf(length, sizeof(length), "%08x", static_cast<unsigned>(size));
  std::string hex(length);
  while (hex.size() > 1 && hex[0] == '0') hex.erase(0, 1);
  std::string framed = hex + "\r\n";
  if (size > 0) framed.append(data, size);
  framed += "\r\n";
  return framed;
}

std::wstring ObjectNameOf(const std::wstring& path, const std::wstring& extra) {
  return path + extra.substr(0, extra.find(L'#'));
}

bool StreamsChunkedBodies() {
  static const bool chunked = !IsWine();
  return chunked;
}

void ResumeNetworkRequests() {
  std::lock_guard<std::mutex> hold(g_running_mutex);
  g_network_running.store(true);
}

void CancelInterruptibleUploads() {
  {
    std::lock_guard<std::mutex> hold(g_running_mutex);
    if (g_network_running.exchange(false)) {
      VeltrinLog(kVltWarning, kTag, "Cancels all interruptible uploading task.");
    }
  }
  AbortInFlightRequest(nullptr);
}

void AbortInFlightRequest(const std::atomic<bool>* cancelled) {
  Wire& wire = TheWire();
  std::lock_guard<std::mutex> hold(wire.mutex);
  // The waiting requests test their switches again.
  wire.freed.notify_all();
  if (!wire.exchange || wire.exchange->aborted()) return;
  if (cancelled ? wire.cancelled != cancelled : !wire.interruptible) return;
  VeltrinLog(kVltWarning, kTag, "Cancels the request on the wire.");
  wire.exchange->Abort();
}

bool IsNetworkRunning() { return g_network_running.load(); }

void SetRequestDeadlineForTesting(DWORD ms) { g_deadline_for_testing.store(ms); }

bool OpenWinHttpRequest(const std::string& url, bool is_post, DWORD send_timeout_ms,
                        WinHttpRequestHandles* handles, DWORD session_flags) {
  const bool modern = veltrin::IsWindows81OrLater();
  handles->session.reset(::WinHttpOpen(
      kUserAgent, modern ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, session_flags));
  if (!handles->session.is_valid()) {
    VeltrinLog(kVltInfo, kOpenTag, "Failed to open winhttp session. Error code: %u",
               static_cast<unsigned>(::GetLastError()));
  } else if (!::WinHttpSetTimeouts(handles->session.get(), 10000, 60000,
                                   static_cast<int>(send_timeout_ms), kReceiveTimeoutMs)) {
    VeltrinLog(kVltWarning, kTag, "Failed to set time out");
  }

  const std::wstring wide_url = Utf8ToUtf16(url);
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) {
    VeltrinLog(kVltInfo, kOpenTag, "Failed to WinHttpCrackUrl. Error code: %u",
               static_cast<unsigned>(::GetLastError()));
    return false;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring object = ObjectNameOf(
      std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength),
      parts.lpszExtraInfo ? std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength) : L"");

  if (handles->session.is_valid()) {
    if (!modern) {
      // TLS only: SSL 3 is broken and no monitoring host needs it.
      DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                        WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      ::WinHttpSetOption(handles->session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                         sizeof(protocols));
    }
    handles->connection.reset(::WinHttpConnect(handles->session.get(), host.c_str(), parts.nPort, 0));
    if (!handles->connection.is_valid()) {
      VeltrinLog(kVltInfo, kOpenTag, "Failed to open winhttp connect. Error code: %u",
                 static_cast<unsigned>(::GetLastError()));
    }
  }
  if (handles->connection.is_valid()) {
    handles->request.reset(::WinHttpOpenRequest(
        handles->connection.get(), is_post ? L"POST" : L"GET", object.c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (handles->request.is_valid()) {
      ::WinHttpSetOption(handles->request.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                         WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
      // The wait for the answer's headers has a time-out of its own, which some WinHTTP
      // versions leave unbounded: a host that takes the request and never answers would
      // hold the sender, and a teardown joining it, for good.
      DWORD receive_ms = kReceiveTimeoutMs;
      ::WinHttpSetOption(handles->request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                         &receive_ms, sizeof(receive_ms));
    } else {
      VeltrinLog(kVltInfo, kOpenTag, "Failed to open winhttp request. Error code: %u",
                 static_cast<unsigned>(::GetLastError()));
    }
  }
  return handles->session.is_valid() && handles->connection.is_valid() &&
         handles->request.is_valid();
}

HttpResponse SendHttpRequest(const std::string& url, bool interruptible,
                             const std::atomic<bool>* cancelled) {
  HttpResponse response;
  if (!Running(cancelled)) {
    LogCancel();
    return response;
  }
  const PreparedRequest prepared = Prepare(url);
  const WireTurn turn(cancelled);
  if (!turn.held()) {
    LogCancel();
  } else {
    WinHttpExchange exchange;
    if (!exchange.Open(prepared.url, false, kShortSendTimeoutMs)) {
      VeltrinLog(kVltWarning, kTag, "Failed to prepare win http request");
    } else {
      const ExposedExchange exposed(&exchange, interruptible, cancelled);
      StartDeadline(&exchange, 0);
      AddHeaders(exchange.request(), BuildCommonHeaderBlock(prepared.fields));
      bool sent = false;
      if (Checkpoint(interruptible, cancelled)) {
        LogCancel();
        VeltrinLog(kVltWarning, kTag, "Failed to Send Request %u, is_running: %s.", 0u, RunningText());
      } else if (!(sent = exchange.Send(0))) {
        VeltrinLog(kVltWarning, kTag, "Failed to Send Request %u, is_running: %s.",
                   static_cast<unsigned>(::GetLastError()), RunningText());
      }
      if (!sent || Checkpoint(interruptible, cancelled) || !exchange.Receive()) {
        VeltrinLog(kVltWarning, kTag, "Failed to receive response. %u, is_running: %s",
                   static_cast<unsigned>(::GetLastError()), RunningText());
      } else {
        for (;;) {
          DWORD available = 0;
          if (Checkpoint(interruptible, cancelled)) break;
          if (!exchange.QueryAvailable(&available)) {
            VeltrinLog(kVltWarning, kTag, "Error %u in WinHttpQueryDataAvailable.",
                       static_cast<unsigned>(::GetLastError()));
            break;
          }
          if (available == 0) break;
          std::vector<char> piece(static_cast<size_t>(available) + 1, 0);
          DWORD got = 0;
          if (!exchange.Read(piece.data(), available, &got)) {
            VeltrinLog(kVltWarning, kTag, "Error %u in WinHttpReadData.\n",
                       static_cast<unsigned>(::GetLastError()));
          } else {
            // The body is text: each piece ends at its first zero byte.
            response.body.append(piece.data());
            if (!WithinAnswerCap(&exchange, response.body.size())) break;
          }
          if (got == 0) {
            VeltrinLog(kVltWarning, kTag, "WinHttpReadData read null data");
            break;
          }
        }
        // A cut-off answer has no status: its body may be short.
        if (!Checkpoint(interruptible, cancelled) && !exchange.aborted()) {
          response.status_code = QueryStatus(exchange.request());
        }
      }
      LogDeadline(exchange, &response);
    }
  }
  VeltrinLog(kVltInfo, kTag, "Status code: %d and Response: %d bytes.", response.status_code,
             static_cast<int>(response.body.size()));
  return response;
}

HttpResponse PostRawBody(const std::string& url, bool interruptible, const std::string& body,
                         const std::string& content_type, uint32_t body_length,
                         const std::atomic<bool>* cancelled) {
  HttpResponse response;
  if (!Running(cancelled)) {
    LogCancel();
    return response;
  }
  const PreparedRequest prepared = Prepare(url);
  // Never past the bytes that exist, whatever length the caller gave.
  const DWORD length = static_cast<DWORD>(std::min<size_t>(body_length, body.size()));
  const WireTurn turn(cancelled);
  if (!turn.held()) {
    LogCancel();
    response.SetError("Failed to Send Request. Last Error Code:" +
                      std::to_string(ERROR_WINHTTP_OPERATION_CANCELLED));
  } else {
    WinHttpExchange exchange;
    if (OpenPost(prepared.url, kShortSendTimeoutMs, &exchange, &response)) {
      const ExposedExchange exposed(&exchange, interruptible, cancelled);
      StartDeadline(&exchange, length);
      AddHeaders(exchange.request(), "Content-Type: " + content_type + "\r\n" +
                                         "Accept-Encoding: deflate \r\n" + "Content-Encoding: gzip \r\n" +
                                         BuildCommonHeaderBlock(prepared.fields));
      bool sent = false;
      if (Checkpoint(interruptible, cancelled)) {
        LogCancel();
      } else {
        sent = exchange.Send(length);
      }
      if (!sent) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to Send Request. %u, is_running: %s.",
                   static_cast<unsigned>(error), RunningText());
        response.SetError("Failed to Send Request. Last Error Code:" + std::to_string(error));
      }
      // The count written is not compared: one write carries the whole body.
      const bool wrote = sent && !Checkpoint(interruptible, cancelled) &&
                         exchange.Write(body.data(), length, nullptr);
      if (!wrote || Checkpoint(interruptible, cancelled)) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to write data. %u, is_running: %s",
                   static_cast<unsigned>(error), RunningText());
        response.SetError("Failed to write data. Last Error Code:" + std::to_string(error));
      } else if (!exchange.Receive() || Checkpoint(interruptible, cancelled)) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to receive response. %u, is_running: %s",
                   static_cast<unsigned>(error), RunningText());
        response.SetError("Failed to receive response. Last Error Code:" + std::to_string(error));
      } else {
        ReadBodyPieces(&exchange, interruptible, cancelled, &response.body);
        if (!Checkpoint(interruptible, cancelled) && !exchange.aborted()) {
          response.status_code = QueryStatus(exchange.request());
        }
      }
      LogDeadline(exchange, &response);
    }
  }
  VeltrinLog(kVltInfo, kTag, "Status code: %d and Response: %d bytes.", response.status_code,
             static_cast<int>(response.body.size()));
  return response;
}

HttpResponse UploadMultipartForm(const std::string& url, bool interruptible,
                                 veltrin::FormDataProvider* provider,
                                 const std::atomic<bool>* cancelled) {
  HttpResponse response;
  if (!Running(cancelled)) {
    LogCancel();
    return response;
  }
  const PreparedRequest prepared = Prepare(url);
  const bool chunked = StreamsChunkedBodies();
  const int64_t length = provider ? provider->ContentLength() : -1;
  const WireTurn turn(cancelled);
  if (!turn.held()) {
    LogCancel();
    response.SetError("Failed to Send Request. Last Error Code:" +
                      std::to_string(ERROR_WINHTTP_OPERATION_CANCELLED) + ". Is_running: " +
                      RunningText());
  } else {
    WinHttpExchange exchange;
    if (OpenPost(prepared.url, kMultipartSendTimeoutMs, &exchange, &response)) {
      const ExposedExchange exposed(&exchange, interruptible, cancelled);
      StartDeadline(&exchange, length);
      AddHeaders(exchange.request(), std::string("Content-Type: multipart/form-data; boundary=") +
                                         veltrin::kFormBoundary + "\r\n" + "Accept-Encoding: deflate\r\n" +
                                         (chunked ? "Transfer-Encoding: chunked\r\n" : "") +
                                         BuildCommonHeaderBlock(prepared.fields));
      bool sent = false;
      if (Checkpoint(interruptible, cancelled)) {
        LogCancel();
      } else if (provider && length >= 0 && length <= 0xFFFFFFFFll) {
        sent = exchange.Send(chunked ? 0 : static_cast<DWORD>(length));
      }
      if (!sent) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to send requset %d, is_running: %s.",
                   static_cast<int>(error), RunningText());
        response.SetError("Failed to Send Request. Last Error Code:" + std::to_string(error) +
                          ". Is_running: " + RunningText());
      }
      const bool streamed =
          sent && (chunked ? StreamChunked(&exchange, interruptible, cancelled, provider)
                           : StreamSized(&exchange, interruptible, cancelled, provider, length));
      if (!streamed || Checkpoint(interruptible, cancelled)) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to send data %d, is_running: %s",
                   static_cast<int>(error), RunningText());
        response.SetError("Failed to Send Request. Last Error Code:" + std::to_string(error) +
                          ". Is_running: " + RunningText());
      } else if (!exchange.Receive() || Checkpoint(interruptible, cancelled)) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to receive response %d, is_running: %s",
                   static_cast<int>(error), RunningText());
        response.SetError("Failed to receive response. Last Error Code:" + std::to_string(error) +
                          ". Is_running: " + RunningText());
      } else {
        ReadBodyPieces(&exchange, interruptible, cancelled, &response.body);
        if (!Checkpoint(interruptible, cancelled) && !exchange.aborted()) {
          response.status_code = QueryStatus(exchange.request());
        }
      }
      LogDeadline(exchange, &response);
    }
  }
  VeltrinLog(kVltInfo, kTag, "Status code: %d and Response: %s.", response.status_code,
             response.body.c_str());
  return response;
}

}  // namespace veltrin_base
