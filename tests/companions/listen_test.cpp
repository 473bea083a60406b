// The listening socket every companion service opens: one program per port.
// Wine binds with Linux's rules, where a second listener on a port is refused
// whatever it asks for, so a second listener shows the rule here only where
// the socket's own option says it; Windows lets a listener with SO_REUSEADDR
// share a port, and one with SO_EXCLUSIVEADDRUSE refuses every sharer.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "common/connect.h"
#include "common/listen.h"
#include "rig/full_listener.h"

namespace {

const int PORT = 47311;  // no fixed port of the station
const int HUNG_PORT = 47312;  // the bounded connect's, as the cases run at once

class Listener : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    }
    void TearDown() override { WSACleanup(); }
};

int option(SOCKET s, int name)
{
    int value = -1;
    int size = sizeof value;
    if (getsockopt(s, SOL_SOCKET, name, (char *)&value, &size) != 0)
        return -1;
    return value;
}

TEST_F(Listener, AsksForTheExclusiveUseOfItsPort)
{
    SOCKET s = listen_on(PORT);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(option(s, SO_EXCLUSIVEADDRUSE), 1);
    EXPECT_EQ(option(s, SO_REUSEADDR), 0);
    closesocket(s);
}

TEST_F(Listener, ASecondInstanceCannotBindThePort)
{
    SOCKET first = listen_on(PORT);
    ASSERT_NE(first, INVALID_SOCKET);
    EXPECT_EQ(listen_on(PORT), INVALID_SOCKET);
    // Another program that asks to share the port.
    SOCKET rogue = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL yes = TRUE;
    setsockopt(rogue, SOL_SOCKET, SO_REUSEADDR, (const char *)&yes, sizeof yes);
    sockaddr_in addr = loopback_address(PORT);
    EXPECT_NE(bind(rogue, (sockaddr *)&addr, sizeof addr), 0);
    closesocket(rogue);
    closesocket(first);
}

// A service that is stopped and started at once (a test, an operator) must
// get its port back while its last connections wait out TIME_WAIT.
TEST_F(Listener, ThePortIsTakenAgainAfterTheServiceClosedItsConnections)
{
    SOCKET listener = listen_on(PORT);
    ASSERT_NE(listener, INVALID_SOCKET);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = loopback_address(PORT);
    ASSERT_EQ(connect(client, (sockaddr *)&addr, sizeof addr), 0);
    SOCKET served = accept(listener, nullptr, nullptr);
    ASSERT_NE(served, INVALID_SOCKET);
    // The service closes first, so its side of the connection is the one
    // left in TIME_WAIT.
    closesocket(served);
    char byte;
    EXPECT_EQ(recv(client, &byte, 1, 0), 0);
    closesocket(listener);
    closesocket(client);
    SOCKET again = listen_on(PORT);
    EXPECT_NE(again, INVALID_SOCKET);
    closesocket(again);
}

// The listener of the virtual devices: a free port when asked for port 0.
TEST_F(Listener, ALoopbackListenerOnPortZeroSaysThePortItGot)
{
    int port = 0;
    SOCKET s = listen_loopback(port);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_NE(port, 0);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = loopback_address(port);
    EXPECT_EQ(connect(client, (sockaddr *)&addr, sizeof addr), 0);
    closesocket(client);
    closesocket(s);
}

// The bounded connect, as the printer's TCP transport and the rig make it.
TEST_F(Listener, ABoundedConnectIsMadeRefusedOrTimedOut)
{
    int port = 0;
    SOCKET listener = listen_loopback(port);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in addr = loopback_address(port);
    SOCKET made = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect_within(made, (sockaddr *)&addr, sizeof addr, 2000), 0);
    closesocket(made);
    closesocket(listener);

    SOCKET refused = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect_within(refused, (sockaddr *)&addr, sizeof addr, 2000), WSAECONNREFUSED);
    closesocket(refused);

    FullListener hung(HUNG_PORT);
    ASSERT_TRUE(hung.full());
    addr = loopback_address(HUNG_PORT);
    SOCKET unanswered = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    DWORD start = GetTickCount();
    EXPECT_EQ(connect_within(unanswered, (sockaddr *)&addr, sizeof addr, 300), WSAETIMEDOUT);
    DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 250u);
    EXPECT_LT(waited, 2000u);
    closesocket(unanswered);
}

}  // namespace
