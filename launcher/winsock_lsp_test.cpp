/*
 * Tests CheckWinsockLsp first against the system's real providers, then through a fake
 * WinsockLspCalls table that fails one chosen step for one family. Each fake run checks the
 * returned code and text, that every socket it opened was closed, and that cleanup ran exactly
 * once when startup had run. The fake run that clears flags[1] leaves the AF_INET6 flag set for
 * the rest of the process, which is why the real-system test must come first.
 */
#include "launcher/winsock_lsp.h"

#include <gtest/gtest.h>

namespace {

// Runs first (the flags stay once set): Wine's providers are installable file systems.
TEST(WinsockLsp, RealProvidersOfThisSystem) {
  char text[64] = {};
  EXPECT_EQ(0, CheckWinsockLsp(text, sizeof(text)));
  EXPECT_STREQ("success", text);
  EXPECT_FALSE(IsWinsockLspWithoutIfsHandles(AF_INET));
  EXPECT_FALSE(IsWinsockLspWithoutIfsHandles(AF_INET6));
  // The text is cut to the buffer, or not written at all.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(0, CheckWinsockLsp(small, sizeof(small)));
  // With 4 bytes, snprintf writes three characters and the terminating NUL, overwriting all the
  // 'x' bytes.
  EXPECT_STREQ("suc", small);
  // A null buffer with size 0 still returns the code; nothing is written.
  EXPECT_EQ(0, CheckWinsockLsp(nullptr, 0));
}

// The calls as a fault injector: which step fails with which error, per family.
struct Faults {
  bool safe_mode = false;
  int startup = 0;
  // Index 0 is AF_INET and index 1 is AF_INET6; 0 means that step succeeds, and any other value is
  // the error it reports.
  int socket[2] = {0, 0};
  int getsockopt[2] = {0, 0};
  int close[2] = {0, 0};
  // By default both providers carry XP1_IFS_HANDLES, so no flag is recorded.
  DWORD flags[2] = {XP1_IFS_HANDLES, XP1_IFS_HANDLES};
};

struct Calls {
  WinsockLspCalls calls;
  // Sockets opened minus sockets closed; 0 after a run means nothing leaked.
  int open_sockets = 0;
  int cleanups = 0;
  // What last_error returns: set by whichever fake call ran last, as WSAGetLastError would be.
  int error = 0;
};

void Fake(const Faults& faults, Calls* fake) {
  // The fake hands out socket 4 for AF_INET and 6 for AF_INET6; index maps 4 to 0 and anything
  // else to 1.
  auto index = [](SOCKET socket) { return socket == 4 ? 0 : 1; };
  // The lambdas hold faults by reference, so the Faults object must outlive every call through
  // fake->calls.
  fake->calls.is_safe_mode = [&faults] { return faults.safe_mode; };
  fake->calls.startup = [&faults] { return faults.startup; };
  fake->calls.cleanup = [fake] { ++fake->cleanups; };
  fake->calls.open_tcp_socket = [&faults, fake](int family) -> SOCKET {
    const int i = family == AF_INET ? 0 : 1;
    fake->error = faults.socket[i];
    if (fake->error) return INVALID_SOCKET;
    ++fake->open_sockets;
    return family == AF_INET ? 4 : 6;
  };
  fake->calls.get_protocol_info = [&faults, fake, index](SOCKET socket, WSAPROTOCOL_INFOW* info) {
    fake->error = faults.getsockopt[index(socket)];
    info->dwServiceFlags1 = faults.flags[index(socket)];
    return fake->error ? SOCKET_ERROR : 0;
  };
  fake->calls.close_socket = [&faults, fake, index](SOCKET socket) {
    // The count drops before the fault is applied, so a failing close still counts as closed, and
    // the -3 and -6 cases end with zero open sockets.
    --fake->open_sockets;
    fake->error = faults.close[index(socket)];
    return fake->error ? SOCKET_ERROR : 0;
  };
  fake->calls.last_error = [fake] { return fake->error; };
}

TEST(WinsockLsp, EveryStepThatFailsHasItsTextAndCode) {
  const struct {
    Faults faults;
    int code;
    const char* text;
  } cases[] = {
      {[] { Faults f; f.safe_mode = true; f.startup = 1; return f; }(), 0, "safe_mode_skip"},
      {[] { Faults f; f.startup = WSAVERNOTSUPPORTED; return f; }(), -1, "WSAStartup(errno=10092)"},
      {[] { Faults f; f.getsockopt[0] = WSAENOPROTOOPT; return f; }(), -2, "getsockopt(errno=10042)"},
      {[] { Faults f; f.close[0] = WSAENOTSOCK; return f; }(), -3, "closesocket(errno=10038)"},
      {[] { Faults f; f.socket[0] = WSAEMFILE; return f; }(), -4, "socket(errno=10024)"},
      {[] { Faults f; f.getsockopt[1] = WSAENOPROTOOPT; return f; }(), -5, "getsockopt6(errno=10042)"},
      {[] { Faults f; f.close[1] = WSAENOTSOCK; return f; }(), -6, "closesocket6(errno=10038)"},
      {[] { Faults f; f.socket[1] = WSAENOBUFS; return f; }(), -7, "socket6(errno=10055)"},
      // A family the system lacks is no failure.
      {[] { Faults f; f.socket[1] = WSAEAFNOSUPPORT; return f; }(), 0, "success"},
      {[] { Faults f; f.socket[0] = WSAEPROTONOSUPPORT; f.socket[1] = WSAEPFNOSUPPORT; return f; }(), 0, "success"},
      {[] { Faults f; f.socket[1] = WSAESOCKTNOSUPPORT; return f; }(), 0, "success"},
  };
  for (const auto& c : cases) {
    Calls fake;
    Fake(c.faults, &fake);
    char text[64] = {};
    EXPECT_EQ(c.code, CheckWinsockLsp(fake.calls, text, sizeof(text))) << c.text;
    EXPECT_STREQ(c.text, text);
    EXPECT_EQ(0, fake.open_sockets) << c.text << ": every socket opened is closed";
    const bool started = !c.faults.safe_mode && c.faults.startup == 0;
    // Cleanup is expected exactly when startup was called and returned 0.
    EXPECT_EQ(started ? 1 : 0, fake.cleanups) << c.text;
  }
}

TEST(WinsockLsp, AProviderWithoutIfsHandlesIsRecordedPerFamily) {
  Faults faults;
  // Only the IPv6 provider lacks the flag, so only the AF_INET6 record is set.
  faults.flags[1] = 0;
  Calls fake;
  Fake(faults, &fake);
  char text[64] = {};
  EXPECT_EQ(0, CheckWinsockLsp(fake.calls, text, sizeof(text)));
  EXPECT_FALSE(IsWinsockLspWithoutIfsHandles(AF_INET));
  EXPECT_TRUE(IsWinsockLspWithoutIfsHandles(AF_INET6));
}

}  // namespace
