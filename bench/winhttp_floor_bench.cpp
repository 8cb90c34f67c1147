// The floor of the installer's download under Wine: one HTTPS GET through bare WinHTTP
// (one session, one request, 256 KiB reads written straight to a file), nothing else.
//   winhttp_floor_bench <port> <object name> <file>
// Prints the seconds from the session's opening to the file's closing.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "framework/system/scoped_handle.h"
#include "installer/engine/url_base.h"

namespace {

bool Download(INTERNET_PORT port, const wchar_t* object, const wchar_t* path) {
  CScopedWinHttpHandle session(WinHttpOpen(L"floor", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.valid()) return false;
  CScopedWinHttpHandle connection(WinHttpConnect(session.get(), L"localhost", port, 0));
  if (!connection.valid()) return false;
  CScopedWinHttpHandle request(WinHttpOpenRequest(connection.get(), L"GET", object, nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request.valid() ||
      !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return false;
  }
  CScopedKernelHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::vector<char> buffer(0x40000);
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) return false;
    if (read == 0) return true;
    DWORD written = 0;
    if (!WriteFile(file.get(), buffer.data(), read, &written, nullptr) || written != read) return false;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fwprintf(stderr, L"usage: winhttp_floor_bench <port> <object name> <file>\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const bool ok = Download(static_cast<INTERNET_PORT>(_wtoi(argv[1])), argv[2], argv[3]);
  QueryPerformanceCounter(&end);
  if (!ok) {
    fwprintf(stderr, L"download failed, error=%lu\n", GetLastError());
    return 1;
  }
  printf("%.6f\n", static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  return 0;
}
