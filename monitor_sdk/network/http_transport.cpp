#include "monitor_sdk/network/http_transport.h"

#include <atomic>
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

std::atomic<bool> g_network_running{true};
std::mutex g_running_mutex;

std::mutex& RequestMutex() {
  static std::mutex mutex;
  return mutex;
}

const char* RunningText() { return g_network_running.load() ? "true" : "false"; }

// The process's switch, and the one of the service that sends, when it gave one.
bool Running(const std::atomic<bool>* cancelled) {
  return g_network_running.load() && !(cancelled && cancelled->load());
}

bool Checkpoint(bool interruptible, const std::atomic<bool>* cancelled) {
  return interruptible && !Running(cancelled);
}

void LogCancel() {
  VeltrinLog(kVltWarning, kTag, "Process isn't running so this upload request will be cancel.");
}

// The request of the process that is on the wire (there is one at a time), so that a
// cancel can end it: closing the request handle ends a blocking WinHTTP call at once,
// where waiting would take the time-outs of a host that does not answer.
struct InFlight {
  std::mutex mutex;
  HINTERNET request = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  bool aborted = false;
};

InFlight& TheInFlight() {
  static InFlight* in_flight = new InFlight();  // used until exit, by any thread
  return *in_flight;
}

// Registers an interruptible request for the time of its exchange. A request that a
// cancel closed is not closed again: its handle value may already belong to another.
class InFlightRequest {
 public:
  InFlightRequest(WinHttpRequestHandles* handles, bool interruptible,
                  const std::atomic<bool>* cancelled)
      : handles_(interruptible ? handles : nullptr) {
    if (!handles_) return;
    InFlight& in_flight = TheInFlight();
    std::lock_guard<std::mutex> hold(in_flight.mutex);
    in_flight.request = handles_->request.get();
    in_flight.cancelled = cancelled;
    in_flight.aborted = false;
  }
  ~InFlightRequest() {
    if (!handles_) return;
    InFlight& in_flight = TheInFlight();
    std::lock_guard<std::mutex> hold(in_flight.mutex);
    if (in_flight.aborted) handles_->request.release();
    in_flight.request = nullptr;
    in_flight.cancelled = nullptr;
    in_flight.aborted = false;
  }
  InFlightRequest(const InFlightRequest&) = delete;
  InFlightRequest& operator=(const InFlightRequest&) = delete;

 private:
  WinHttpRequestHandles* handles_;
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

// After a cancel the handle is not touched again: a cancel may have closed it.
void ReadBodyPieces(HINTERNET request, bool interruptible, const std::atomic<bool>* cancelled,
                    std::string* body) {
  char piece[kReadPiece];
  DWORD got = 0;
  while (!Checkpoint(interruptible, cancelled) &&
         ::WinHttpReadData(request, piece, sizeof(piece), &got) && got > 0) {
    body->append(piece, got);
  }
}

bool WriteAll(HINTERNET request, const std::string& bytes) {
  DWORD written = 0;
  return ::WinHttpWriteData(request, bytes.data(), static_cast<DWORD>(bytes.size()), &written) &&
         written == bytes.size();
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

bool OpenPost(const std::string& url, DWORD send_timeout_ms, WinHttpRequestHandles* handles,
              HttpResponse* response) {
  if (OpenWinHttpRequest(url, true, send_timeout_ms, handles)) return true;
  VeltrinLog(kVltWarning, kTag, "Failed to prepare win http request");
  response->SetError("Failed to prepare win http request.");
  return false;
}

// Returns false when the body must end early; the piece loop of the chunked stream.
bool StreamChunked(HINTERNET request, bool interruptible, const std::atomic<bool>* cancelled,
                   veltrin::FormDataProvider* provider) {
  std::string piece;
  for (;;) {
    const int got = provider->Read(&piece, kChunkPayload);
    if (Checkpoint(interruptible, cancelled)) {
      LogCancel();
      return false;
    }
    if (got < 0) return false;
    if (got == 0) return WriteAll(request, FrameChunk(nullptr, 0));
    WriteAll(request, FrameChunk(piece.data(), piece.size()));
  }
}

// The same bytes without framing, for a body whose length went out in advance; a body
// that ends short of that length fails rather than leaving the server waiting.
bool StreamSized(HINTERNET request, bool interruptible, const std::atomic<bool>* cancelled,
                 veltrin::FormDataProvider* provider,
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
    if (!WriteAll(request, piece)) return false;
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
  InFlight& in_flight = TheInFlight();
  std::lock_guard<std::mutex> hold(in_flight.mutex);
  if (!in_flight.request || in_flight.aborted) return;
  if (cancelled && in_flight.cancelled != cancelled) return;
  VeltrinLog(kVltWarning, kTag, "Cancels the request on the wire.");
  ::WinHttpCloseHandle(in_flight.request);
  in_flight.aborted = true;
}

bool IsNetworkRunning() { return g_network_running.load(); }

bool OpenWinHttpRequest(const std::string& url, bool is_post, DWORD send_timeout_ms,
                        WinHttpRequestHandles* handles) {
  const bool modern = veltrin::IsWindows81OrLater();
  handles->session.reset(::WinHttpOpen(
      kUserAgent, modern ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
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
  std::lock_guard<std::mutex> hold(RequestMutex());
  {
    WinHttpRequestHandles handles;
    if (!OpenWinHttpRequest(prepared.url, false, kShortSendTimeoutMs, &handles)) {
      VeltrinLog(kVltWarning, kTag, "Failed to prepare win http request");
    } else {
      const InFlightRequest in_flight(&handles, interruptible, cancelled);
      HINTERNET request = handles.request.get();
      AddHeaders(request, BuildCommonHeaderBlock(prepared.fields));
      bool sent = false;
      if (Checkpoint(interruptible, cancelled)) {
        LogCancel();
        VeltrinLog(kVltWarning, kTag, "Failed to Send Request %u, is_running: %s.", 0u, RunningText());
      } else if (!(sent = ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                               WINHTTP_NO_REQUEST_DATA, 0, 0, 0) != FALSE)) {
        VeltrinLog(kVltWarning, kTag, "Failed to Send Request %u, is_running: %s.",
                   static_cast<unsigned>(::GetLastError()), RunningText());
      }
      if (!sent || Checkpoint(interruptible, cancelled) || !::WinHttpReceiveResponse(request, nullptr)) {
        VeltrinLog(kVltWarning, kTag, "Failed to receive response. %u, is_running: %s",
                   static_cast<unsigned>(::GetLastError()), RunningText());
      } else {
        for (;;) {
          DWORD available = 0;
          if (Checkpoint(interruptible, cancelled)) break;
          if (!::WinHttpQueryDataAvailable(request, &available)) {
            VeltrinLog(kVltWarning, kTag, "Error %u in WinHttpQueryDataAvailable.",
                       static_cast<unsigned>(::GetLastError()));
            break;
          }
          if (available == 0) break;
          std::vector<char> piece(static_cast<size_t>(available) + 1, 0);
          DWORD got = 0;
          if (!::WinHttpReadData(request, piece.data(), available, &got)) {
            VeltrinLog(kVltWarning, kTag, "Error %u in WinHttpReadData.\n",
                       static_cast<unsigned>(::GetLastError()));
          } else {
            // The body is text: each piece ends at its first zero byte.
            response.body.append(piece.data());
          }
          if (got == 0) {
            VeltrinLog(kVltWarning, kTag, "WinHttpReadData read null data");
            break;
          }
        }
        if (!Checkpoint(interruptible, cancelled)) response.status_code = QueryStatus(request);
      }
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
  std::lock_guard<std::mutex> hold(RequestMutex());
  {
    WinHttpRequestHandles handles;
    if (OpenPost(prepared.url, kShortSendTimeoutMs, &handles, &response)) {
      const InFlightRequest in_flight(&handles, interruptible, cancelled);
      HINTERNET request = handles.request.get();
      AddHeaders(request, "Content-Type: " + content_type + "\r\n" +
                              "Accept-Encoding: deflate \r\n" + "Content-Encoding: gzip \r\n" +
                              BuildCommonHeaderBlock(prepared.fields));
      bool sent = false;
      if (Checkpoint(interruptible, cancelled)) {
        LogCancel();
      } else {
        sent = ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                    0, length, 0) != FALSE;
      }
      if (!sent) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to Send Request. %u, is_running: %s.",
                   static_cast<unsigned>(error), RunningText());
        response.SetError("Failed to Send Request. Last Error Code:" + std::to_string(error));
      }
      DWORD written = 0;
      const bool wrote = sent && !Checkpoint(interruptible, cancelled) &&
                         ::WinHttpWriteData(request, body.data(), length, &written) != FALSE;
      if (!wrote || Checkpoint(interruptible, cancelled)) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to write data. %u, is_running: %s",
                   static_cast<unsigned>(error), RunningText());
        response.SetError("Failed to write data. Last Error Code:" + std::to_string(error));
      } else if (!::WinHttpReceiveResponse(request, nullptr) || Checkpoint(interruptible, cancelled)) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to receive response. %u, is_running: %s",
                   static_cast<unsigned>(error), RunningText());
        response.SetError("Failed to receive response. Last Error Code:" + std::to_string(error));
      } else {
        ReadBodyPieces(request, interruptible, cancelled, &response.body);
        if (!Checkpoint(interruptible, cancelled)) response.status_code = QueryStatus(request);
      }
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
  std::lock_guard<std::mutex> hold(RequestMutex());
  {
    WinHttpRequestHandles handles;
    if (OpenPost(prepared.url, kMultipartSendTimeoutMs, &handles, &response)) {
      const InFlightRequest in_flight(&handles, interruptible, cancelled);
      HINTERNET request = handles.request.get();
      AddHeaders(request, std::string("Content-Type: multipart/form-data; boundary=") +
                              veltrin::kFormBoundary + "\r\n" + "Accept-Encoding: deflate\r\n" +
                              (chunked ? "Transfer-Encoding: chunked\r\n" : "") +
                              BuildCommonHeaderBlock(prepared.fields));
      bool sent = false;
      if (Checkpoint(interruptible, cancelled)) {
        LogCancel();
      } else if (provider && length >= 0 && length <= 0xFFFFFFFFll) {
        sent = ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                    0, chunked ? 0 : static_cast<DWORD>(length), 0) != FALSE;
      }
      if (!sent) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to send requset %d, is_running: %s.",
                   static_cast<int>(error), RunningText());
        response.SetError("Failed to Send Request. Last Error Code:" + std::to_string(error) +
                          ". Is_running: " + RunningText());
      }
      const bool streamed =
          sent && (chunked ? StreamChunked(request, interruptible, cancelled, provider)
                           : StreamSized(request, interruptible, cancelled, provider, length));
      if (!streamed || Checkpoint(interruptible, cancelled)) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to send data %d, is_running: %s",
                   static_cast<int>(error), RunningText());
        response.SetError("Failed to Send Request. Last Error Code:" + std::to_string(error) +
                          ". Is_running: " + RunningText());
      } else if (!::WinHttpReceiveResponse(request, nullptr) || Checkpoint(interruptible, cancelled)) {
        const DWORD error = ::GetLastError();
        VeltrinLog(kVltWarning, kTag, "Failed to receive response %d, is_running: %s",
                   static_cast<int>(error), RunningText());
        response.SetError("Failed to receive response. Last Error Code:" + std::to_string(error) +
                          ". Is_running: " + RunningText());
      } else {
        ReadBodyPieces(request, interruptible, cancelled, &response.body);
        if (!Checkpoint(interruptible, cancelled)) response.status_code = QueryStatus(request);
      }
    }
  }
  VeltrinLog(kVltInfo, kTag, "Status code: %d and Response: %s.", response.status_code,
             response.body.c_str());
  return response;
}

}  // namespace veltrin_base
