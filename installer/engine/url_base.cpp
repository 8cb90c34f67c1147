/*
 * Sends HTTPS requests through WinHTTP for one host and path. Fetch reads a whole answer into a
 * string. Download asks for the length with a HEAD request, then streams the body to a callback
 * with a percentage. The session opens in the constructor, and the connection is made on first use
 * and then kept for later requests. Each request step logs the last error on failure and stops the
 * chain.
 */
#include "installer/engine/url_base.h"

#include <vector>

#include "framework/app/orvel_app.h"
#include "framework/log/log.h"
#include "framework/text/text_conversion.h"

namespace {

// INTERNET_DEFAULT_PORT lets WinHTTP use the scheme's default port, 443 for these secure requests.
INTERNET_PORT g_port = INTERNET_DEFAULT_PORT;
// WinHTTP's own bound on a stalled body. Applied to the wait for the answer's headers too,
// which WinHTTP would otherwise wait out for ever on a service that never answers.
constexpr DWORD kResponseTimeoutMs = 30000;
// Read by BoundResponseWait for each request, so SetResponseTimeoutForTesting affects every
// request opened afterwards.
DWORD g_response_timeout_ms = kResponseTimeoutMs;

constexpr wchar_t kUserAgent[] = L"RhuneCP/1.0 (Windows NT)";
// Fetch gives up once the response reaches 0x10000000 bytes, 256 MiB.
constexpr size_t kFetchLimit = 0x10000000;
// Download reads up to 0x40000 bytes, 256 KiB, per call, so each callback chunk is at most that
// size.
constexpr DWORD kDownloadBufferSize = 0x40000;

// Maps a Win32 error to an HRESULT as HRESULT_FROM_WIN32 does, so error 5 becomes 0x80070005;
// zero, and values already negative as a long, pass through unchanged.
long HresultOf(DWORD error) {
  const long value = static_cast<long>(error);
  return value <= 0 ? value : static_cast<long>((error & 0xFFFF) | 0x80070000);
}

// Logs "<what> error: %ld, HRESULT: %ld" with the last error.
void LogHttpError(const wchar_t* what) {
  const DWORD error = GetLastError();
  LogError(L"%s error: %ld, HRESULT: %ld", what, static_cast<long>(error), HresultOf(error));
}

// Bounds both the wait for the response headers and each body read of one request; a failure to
// set them is only logged, and the request still proceeds.
void BoundResponseWait(HINTERNET request) {
  DWORD timeout = g_response_timeout_ms;
  if (!WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout, sizeof(timeout)) ||
      !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout))) {
    LogHttpError(L"WinHttpSetOption timeout");
  }
}

}  // namespace

void CUrlBase::SetPortForTesting(INTERNET_PORT port) { g_port = port; }

void CUrlBase::SetResponseTimeoutForTesting(DWORD milliseconds) {
  // Zero restores the 30-second default instead of removing the bound.
  g_response_timeout_ms = milliseconds ? milliseconds : kResponseTimeoutMs;
}

CUrlBase::CUrlBase(const std::wstring& host, const std::wstring& path) : host_(host), path_(path) {
  session_.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session_.valid()) LogError(L"WinHttpOpen error %ld", HresultOf(GetLastError()));
}

CUrlBase::~CUrlBase() {
  Close();
  session_.reset();
}

void CUrlBase::SetHeader(const std::wstring& name, const std::wstring& value) {
  LogInfo(L"Set request header, name: %s, value: %s", name.c_str(), value.c_str());
  // Empty names or values are dropped, and a repeated name replaces the earlier value.
  if (!name.empty() && !value.empty()) headers_[name] = value;
}

void CUrlBase::SetBody(const std::wstring& body) {
  LogInfo(L"Set request body: %s", body.c_str());
  // An empty body leaves any earlier body in place; a non-empty body makes _OpenRequest send POST.
  if (!body.empty()) body_ = body;
}

void CUrlBase::SetTimeout(int milliseconds) {
  timeout_ = milliseconds;
  LogInfo(L"Set request timeout\u00EF\u00BF\u00BD\u00EF\u00BF\u00BD %d", milliseconds);
}

void CUrlBase::Close() {
  request_.reset();
  connection_.reset();
}

void CUrlBase::TakeConnectionOf(CUrlBase& other) {
  // The other object's request is always dropped; without a session nothing else moves, and this
  // object keeps its own handles.
  other.request_.reset();
  if (!other.session_.valid()) return;
  // This object's request and connection belong to its old session, so they are closed before that
  // session is replaced.
  Close();
  session_ = std::move(other.session_);
  // A connection is bound to one host, so it moves only when the hosts match ignoring case;
  // otherwise _Connect makes a new one on the taken session.
  if (_wcsicmp(host_.c_str(), other.host_.c_str()) == 0) connection_ = std::move(other.connection_);
  other.connection_.reset();
}

bool CUrlBase::_Connect() {
  if (connection_.valid()) return true;
  connection_.reset(WinHttpConnect(session_.get(), host_.c_str(), g_port, 0));
  if (!connection_.valid()) {
    LogHttpError(L"WinHttpConnect");
    return false;
  }
  return true;
}

bool CUrlBase::_ApplyTimeouts() {
  // Below 1, WinHTTP's defaults stay; otherwise the one value bounds resolving, connecting,
  // sending and receiving for the whole session.
  if (timeout_ < 1) return true;
  if (!WinHttpSetTimeouts(session_.get(), timeout_, timeout_, timeout_, timeout_)) {
    LogHttpError(L"WinHttpSetTimeouts");
    return false;
  }
  return true;
}

bool CUrlBase::_OpenRequest() {
  // POST when a body is set and GET otherwise; the secure flag makes it HTTPS, and the refresh
  // flag bypasses caches.
  request_.reset(WinHttpOpenRequest(connection_.get(), body_.empty() ? L"GET" : L"POST",
                                    path_.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH));
  if (!request_.valid()) {
    LogHttpError(L"WinHttpOpenRequest");
    return false;
  }
  BoundResponseWait(request_.get());
  return true;
}

bool CUrlBase::_AddHeaders() {
  for (const auto& header : headers_) {
    const std::wstring line = header.first + L": " + header.second;
    // Length -1 makes WinHTTP read the line up to its terminating null; the replace flag
    // overwrites a header of the same name already on the request.
    if (!WinHttpAddRequestHeaders(request_.get(), line.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      LogHttpError(L"WinHttpAddRequestHeaders");
      return false;
    }
  }
  return true;
}

bool CUrlBase::_Send() {
  // The body goes out as ANSI bytes converted from the wide string, and its size is given as both
  // this piece and the total, so all of it is sent in this one call.
  std::string body = Utils::WideToAnsi(body_);
  const DWORD size = static_cast<DWORD>(body.size());
  if (!WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          body.empty() ? WINHTTP_NO_REQUEST_DATA : &body[0], size, size, 0)) {
    LogHttpError(L"WinHttpSendRequest");
    return false;
  }
  return true;
}

bool CUrlBase::_Receive() {
  if (!WinHttpReceiveResponse(request_.get(), nullptr)) {
    LogHttpError(L"WinHttpReceiveResponse");
    return false;
  }
  return true;
}

bool CUrlBase::_RequestAndReceive() {
  return _ApplyTimeouts() && _OpenRequest() && _AddHeaders() && _Send() && _Receive();
}

// An error page saved as the package would only fail later, at the MD5 check, and say
// less about why.
bool CUrlBase::_CheckStatus() {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    LogHttpError(L"WinHttpQueryHeaders status");
    return false;
  }
  if (status < 200 || status > 299) {
    LogError(L"Download error, HTTP status %d", static_cast<int>(status));
    return false;
  }
  return true;
}

bool CUrlBase::Fetch(std::string* response) {
  if (!response) {
    LogError(L"Fetch error, response is nullptr");
    return false;
  }
  if (!session_.valid()) {
    LogError(L"Fetch error, session is invalid.");
    return false;
  }
  response->clear();
  if (!_Connect() || !_RequestAndReceive()) return false;
  DWORD available = 0;
  if (!WinHttpQueryDataAvailable(request_.get(), &available)) {
    LogHttpError(L"WinHttpQueryDataAvailable");
    return false;
  }
  // Only the first available count is stored in length_, and that count is also the size of every
  // later read.
  length_ = available;
  std::vector<char> buffer(available > 0 ? available : 1, 0);
  for (;;) {
    DWORD read = 0;
    // Reads until a zero-byte read marks the end, checking the limit after each append.
    if (!WinHttpReadData(request_.get(), buffer.data(), available, &read)) {
      LogHttpError(L"WinHttpReadData");
      return false;
    }
    response->append(buffer.data(), read);
    if (response->size() >= kFetchLimit) {
      LogError(L"Resposne is over limit, max: %ld, current: %lld", static_cast<long>(kFetchLimit),
               static_cast<long long>(response->size()));
      return false;
    }
    if (read == 0) return true;
  }
}

// Needs the connection made by _Connect. It uses a request handle of its own, so request_ stays
// free for the transfer, and it stores the length in length_ for the percentages.
bool CUrlBase::GetHttpTotalSize() {
  // Over HTTPS like the transfer: a length from plain HTTP would be unauthenticated and
  // fail wherever port 80 is closed.
  CScopedWinHttpHandle head(WinHttpOpenRequest(connection_.get(), L"HEAD", path_.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH));
  if (!head.valid()) {
    LogHttpError(L"GetHttpTotalSize::WinHttpOpenRequest");
    return false;
  }
  BoundResponseWait(head.get());
  if (!WinHttpSendRequest(head.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0)) {
    LogHttpError(L"GetHttpTotalSize::WinHttpSendRequest");
    return false;
  }
  if (!WinHttpReceiveResponse(head.get(), nullptr)) {
    LogHttpError(L"GetHttpTotalSize::WinHttpReceiveResponse");
    return false;
  }
  DWORD length = 0;
  DWORD size = sizeof(length);
  if (!WinHttpQueryHeaders(head.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, WINHTTP_NO_HEADER_INDEX)) {
    LogHttpError(L"GetHttpTotalSize::WinHttpQueryHeaders");
    return false;
  }
  length_ = length;
  if (COrvelApp* app = COrvelApp::Instance()) app->SetTotalBytes(length);
  // Read to the (empty) end, so that WinHTTP keeps the connection for the transfer
  // instead of closing it with this request and setting up another.
  char none = 0;
  DWORD read = 0;
  WinHttpReadData(head.get(), &none, 0, &read);
  return true;
}

bool CUrlBase::ReadHttpResponseWithProgress(const ChunkCallback& chunk) {
  // A connection that closes before the announced end also reads as an end; only the
  // count tells a cut-off body from a whole one.
  DWORD announced = 0;
  DWORD size = sizeof(announced);
  // False when the GET answer carries no Content-Length; then an early end cannot be told from a
  // whole body.
  const bool has_length =
      WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX);
  std::vector<char> buffer(kDownloadBufferSize, 0);
  uint64_t total = 0;
  COrvelApp* app = COrvelApp::Instance();
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request_.get(), buffer.data(), kDownloadBufferSize, &read)) {
      LogHttpError(L"ReadHttpResponseWithProgress::WinHttpReadData");
      // A failure reaches the callback as a null chunk with percent -1 before false is returned.
      chunk(nullptr, 0, -1);
      return false;
    }
    if (read == 0 && has_length && total < announced) {
      LogError(L"ReadHttpResponseWithProgress body cut off, %llu of %lu bytes",
               static_cast<unsigned long long>(total), static_cast<unsigned long>(announced));
      chunk(nullptr, 0, -1);
      return false;
    }
    total += read;
    if (app) app->SetDownloadedBytes(total);
    // An unknown (zero) length shows no progress until the end instead of dividing.
    int percent = 0;
    if (length_ > 0) {
      // Uses the HEAD length in length_, not announced: 250000 bytes of 1000000 gives 25.
      percent = static_cast<int>(total * 100 / length_);
    } else if (read == 0) {
      percent = 100;
    }
    // The final zero-byte read is passed on too, so the callback sees the end with its last
    // percentage.
    chunk(buffer.data(), static_cast<int>(read), percent);
    if (read == 0) return true;
  }
}

bool CUrlBase::Download(const ChunkCallback& chunk) {
  if (!session_.valid()) {
    LogError(L"Download error, session is invalid.");
    return false;
  }
  // The body is read only after the HEAD request succeeded and the GET's status passed
  // _CheckStatus.
  return _Connect() && GetHttpTotalSize() && _RequestAndReceive() && _CheckStatus() &&
         ReadHttpResponseWithProgress(chunk);
}
