#pragma once

#include <winsock2.h>

#include <cstddef>
#include <functional>

// Whether the Winsock providers of TCP are installable file systems: a layered service
// provider without XP1_IFS_HANDLES gives sockets that are not real handles, which
// breaks programs that treat them as such.

// The Winsock calls the check makes, so that tests can fail each one.
struct WinsockLspCalls {
  std::function<bool()> is_safe_mode;
  std::function<int()> startup;  // 0, or the error of WSAStartup 2.2
  std::function<void()> cleanup;
  std::function<SOCKET(int family)> open_tcp_socket;
  std::function<int(SOCKET, WSAPROTOCOL_INFOW*)> get_protocol_info;  // 0 or SOCKET_ERROR
  std::function<int(SOCKET)> close_socket;                           // 0 or SOCKET_ERROR
  std::function<int()> last_error;
};
WinsockLspCalls RealWinsockLspCalls();

// Writes its result text into text (cut to size) and returns its code:
//   0 "success", or "safe_mode_skip" in safe mode (nothing is asked);
//  -1 "WSAStartup(errno=%d)";
//  -2 "getsockopt(errno=%d)", -3 "closesocket(errno=%d)", -4 "socket(errno=%d)" for IPv4;
//  -5 "getsockopt6(errno=%d)", -6 "closesocket6(errno=%d)", -7 "socket6(errno=%d)" for IPv6.
// A family that the system does not offer is not a failure.
int CheckWinsockLsp(char* text, size_t size);
int CheckWinsockLsp(const WinsockLspCalls& calls, char* text, size_t size);

// What the checks of this process found for AF_INET or AF_INET6: a provider without
// XP1_IFS_HANDLES. Once found it stays recorded.
bool IsWinsockLspWithoutIfsHandles(int family);
