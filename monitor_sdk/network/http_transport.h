#pragma once

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/network/win_http_exchange.h"

namespace veltrin {
class FormDataProvider;
}

namespace veltrin_base {

// What one request of the SDK brought back; filled by every transport operation.
struct HttpResponse {
  int32_t status_code = 0;  // 0: no status was read
  std::string body;
  // The first failure of a POST only: later failures of the same request describe its
  // consequences, not its cause.
  std::string error_message;

  void SetError(const std::string& message) {
    if (error_message.empty()) error_message = message;
  }
};

// The slowest upload a request still waits for: its deadline grows by the time its body
// takes at this rate.
constexpr int64_t kSlowestUploadBytesPerSecond = 16 * 1024;

// The three synchronous operations of the SDK's HTTP client. All of them are refused
// once CancelInterruptibleUploads has run, or once the sender's own switch (cancelled,
// when given) is set; an interruptible one also gives up between its steps then. Only one
// request of the process is on the wire at a time; one that waits for its turn gives up
// when its switch is set. Each request fails (status 0) past its deadline or when the answer
// is larger than any the service gives.
HttpResponse SendHttpRequest(const std::string& url, bool interruptible,
                             const std::atomic<bool>* cancelled = nullptr);
HttpResponse PostRawBody(const std::string& url, bool interruptible, const std::string& body,
                         const std::string& content_type, uint32_t body_length,
                         const std::atomic<bool>* cancelled = nullptr);
// provider must be built.
HttpResponse UploadMultipartForm(const std::string& url, bool interruptible,
                                 veltrin::FormDataProvider* provider,
                                 const std::atomic<bool>* cancelled = nullptr);

// session_flags: WinHttpOpen's, 0 for a synchronous session.
bool OpenWinHttpRequest(const std::string& url, bool is_post, DWORD send_timeout_ms,
                        WinHttpRequestHandles* handles, DWORD session_flags = 0);

void ResumeNetworkRequests();
// Also ends the interruptible request on the wire.
void CancelInterruptibleUploads();
// The sender with this switch is going (the switch is set before): its request on the
// wire ends at once, interruptible or not, and its requests waiting for their turn give
// up. Null: the interruptible request on the wire, whoever sent it.
void AbortInFlightRequest(const std::atomic<bool>* cancelled);
bool IsNetworkRunning();
// A request's deadline, for a test that cannot wait minutes; 0 restores the SDK's own.
void SetRequestDeadlineForTesting(DWORD ms);

// Pieces of the requests, apart from the calls that send them.
std::string AppendCommonQuery(const std::string& url, const TextMap& query);
std::string BuildCommonHeaderBlock(const CommonRequestFields& fields);
// Length in lower-case hex, CRLF, payload, CRLF; an empty payload gives the last chunk.
std::string FrameChunk(const char* data, size_t size);
// The URL's path and query without its fragment.
std::wstring ObjectNameOf(const std::wstring& path, const std::wstring& extra);

// Wine's WinHTTP sends a streamed body of unknown length as an empty one, so there the
// multipart body goes out with its length announced up front and without chunk framing.
bool StreamsChunkedBodies();

}  // namespace veltrin_base
