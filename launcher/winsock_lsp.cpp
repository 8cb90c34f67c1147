/*
 * Checks whether the TCP providers for IPv4 and IPv6 set XP1_IFS_HANDLES. For each family it opens
 * a socket, reads SO_PROTOCOL_INFOW and closes the socket. Every system call goes through a
 * WinsockLspCalls table: RealWinsockLspCalls fills it with the real functions, and tests fill it
 * with fakes. CheckWinsockLsp does the safe-mode test, then WSAStartup, then the IPv4 probe and
 * the IPv6 probe, stopping at the first failure, then WSACleanup, and writes one result text. A
 * missing flag is recorded in a per-family atomic that nothing here clears, so
 * IsWinsockLspWithoutIfsHandles reports what any earlier check in the process found.
 */
#include "launcher/winsock_lsp.h"

#include <ws2tcpip.h>

#include <atomic>
#include <cstdio>

namespace {

// Set only by ProbeFamily and never reset, so one finding stays for the life of the process.
std::atomic<bool> g_ipv4_without_ifs{false};
std::atomic<bool> g_ipv6_without_ifs{false};

// One row per family: the texts and codes a failing step reports, and the flag that a provider
// without XP1_IFS_HANDLES sets.
struct FamilyProbe {
  int family;
  const char* getsockopt_text;
  int getsockopt_code;
  const char* close_text;
  int close_code;
  const char* socket_text;
  int socket_code;
  std::atomic<bool>* without_ifs;
};

// IPv4 comes first, and a failure there stops the loop in CheckWinsockLsp, so the codes -5 to -7
// can only appear after IPv4 passed.
const FamilyProbe kProbes[] = {
    {AF_INET, "getsockopt(errno=%d)", -2, "closesocket(errno=%d)", -3, "socket(errno=%d)", -4,
     &g_ipv4_without_ifs},
    {AF_INET6, "getsockopt6(errno=%d)", -5, "closesocket6(errno=%d)", -6, "socket6(errno=%d)", -7,
     &g_ipv6_without_ifs},
};

// The system has no such protocol or family (IPv6 switched off, say).
bool IsFamilyUnsupported(int error) {
  return error == WSAEPROTONOSUPPORT || error == WSAESOCKTNOSUPPORT || error == WSAEPFNOSUPPORT ||
         error == WSAEAFNOSUPPORT;
}

// 0, or the code of the failing step with its text written.
int ProbeFamily(const WinsockLspCalls& calls, const FamilyProbe& probe, char* text, size_t size) {
  const SOCKET socket = calls.open_tcp_socket(probe.family);
  if (socket == INVALID_SOCKET) {
    const int error = calls.last_error();
    // An unsupported family is skipped with 0 and leaves its flag false, so a system without IPv6
    // still reports success.
    if (IsFamilyUnsupported(error)) return 0;
    snprintf(text, size, probe.socket_text, error);
    return probe.socket_code;
  }
  WSAPROTOCOL_INFOW info = {};
  if (calls.get_protocol_info(socket, &info) == SOCKET_ERROR) {
    // The error is read before the close, so the close cannot overwrite it; the close's own result
    // is ignored here, so the getsockopt error is the one reported.
    const int error = calls.last_error();
    calls.close_socket(socket);
    snprintf(text, size, probe.getsockopt_text, error);
    return probe.getsockopt_code;
  }
  // The flag is set before the close is checked, so it stays recorded even when the close then
  // fails with -3 or -6.
  if (!(info.dwServiceFlags1 & XP1_IFS_HANDLES)) *probe.without_ifs = true;
  if (calls.close_socket(socket) == SOCKET_ERROR) {
    snprintf(text, size, probe.close_text, calls.last_error());
    return probe.close_code;
  }
  return 0;
}

}  // namespace

WinsockLspCalls RealWinsockLspCalls() {
  WinsockLspCalls calls;
  // SM_CLEANBOOT is nonzero in any safe-mode boot.
  calls.is_safe_mode = [] { return GetSystemMetrics(SM_CLEANBOOT) != 0; };
  calls.startup = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  };
  calls.cleanup = [] { WSACleanup(); };
  calls.open_tcp_socket = [](int family) { return socket(family, SOCK_STREAM, IPPROTO_TCP); };
  calls.get_protocol_info = [](SOCKET socket, WSAPROTOCOL_INFOW* info) {
    // The length goes in as the buffer size, and getsockopt may write back the size it filled.
    int length = sizeof(*info);
    return getsockopt(socket, SOL_SOCKET, SO_PROTOCOL_INFOW, reinterpret_cast<char*>(info), &length);
  };
  calls.close_socket = [](SOCKET socket) { return closesocket(socket); };
  calls.last_error = [] { return WSAGetLastError(); };
  return calls;
}

int CheckWinsockLsp(char* text, size_t size) { return CheckWinsockLsp(RealWinsockLspCalls(), text, size); }

int CheckWinsockLsp(const WinsockLspCalls& calls, char* text, size_t size) {
  // snprintf with a null buffer and size 0 only counts.
  if (!text) size = 0;
  // In safe mode neither WSAStartup nor WSACleanup is called.
  if (calls.is_safe_mode()) {
    snprintf(text, size, "safe_mode_skip");
    return 0;
  }
  const int error = calls.startup();
  // A failed startup returns before the probes and skips cleanup, so cleanup pairs only with a
  // successful WSAStartup.
  if (error != 0) {
    snprintf(text, size, "WSAStartup(errno=%d)", error);
    return -1;
  }
  int result = 0;
  for (const FamilyProbe& probe : kProbes) {
    result = ProbeFamily(calls, probe, text, size);
    if (result != 0) break;
  }
  // Cleanup runs once after a successful startup, whatever the probes returned; a failing step's
  // text stays, and only full success is overwritten with "success".
  calls.cleanup();
  if (result == 0) snprintf(text, size, "success");
  return result;
}

bool IsWinsockLspWithoutIfsHandles(int family) {
  if (family == AF_INET) return g_ipv4_without_ifs;
  if (family == AF_INET6) return g_ipv6_without_ifs;
  // Any family other than AF_INET and AF_INET6 reports false.
  return false;
}
