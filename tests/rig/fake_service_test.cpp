// The fake service's own events: the gate, and what it reads from the
// system's TCP table about the peer's end, seen with a plain client socket.
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "common/connect.h"
#include "rig/fake_service.h"
#include "rig/socket_watch.h"

#include <gtest/gtest.h>

namespace {

SOCKET connect_to(int port)
{
    SOCKET s = connect_loopback(port);
    EXPECT_NE(s, INVALID_SOCKET);
    return s;
}

std::string receive(SOCKET s)
{
    char buf[64];
    int n = recv(s, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, n) : std::string();
}

TEST(FakeServiceRig, HeldReplyGoesOnlyWhenReleased)
{
    FakeService service(3002);
    service.script({held(reply("late"))});
    SOCKET s = connect_to(3002);
    send(s, "ping", 4, 0);
    ASSERT_TRUE(service.wait_requests(1));
    ASSERT_TRUE(service.wait_held());
    EXPECT_TRUE(service.wait_peer_read(200));  // nothing sent yet
    service.release();
    EXPECT_EQ(receive(s), "late");
    closesocket(s);
}

TEST(FakeServiceRig, PeerReadWaitsForTheBytesToBeTaken)
{
    FakeService service(3002);
    service.script({reply_split_held("unread", "")});
    SOCKET s = connect_to(3002);
    send(s, "ping", 4, 0);
    ASSERT_TRUE(service.wait_held());
    EXPECT_FALSE(service.wait_peer_read(300));  // "unread" waits in our socket
    EXPECT_EQ(receive(s), "unread");
    EXPECT_TRUE(service.wait_peer_read());
    service.release();
    closesocket(s);
}

TEST(FakeServiceRig, PeerGoneOnlyOnceTheResetArrived)
{
    FakeService service(3002);
    SOCKET s = connect_to(3002);
    ASSERT_TRUE(service.wait_connections(1));
    EXPECT_FALSE(service.wait_peer_gone(300));
    service.reset_all();
    EXPECT_TRUE(service.wait_peer_gone());
    closesocket(s);
}

// A peer that sends and closes at once is told of once: its request is
// still served, and its close still counted.
TEST(FakeServiceRig, BytesAndTheCloseRightAfterThemAreBothSeen)
{
    FakeService service(3002);
    SOCKET s = connect_to(3002);
    send(s, "ping", 4, 0);
    closesocket(s);
    ASSERT_TRUE(service.wait_answered(1));
    EXPECT_EQ(service.all_received(), "ping");
    for (int i = 0; i < 500 && service.closed_by_peer() == 0; ++i)
        Sleep(10);
    EXPECT_EQ(service.closed_by_peer(), 1);
}

// A reply the sockets' buffers cannot hold reaches the peer whole, as the
// peer reads it.
TEST(FakeServiceRig, AReplyLargerThanTheBuffersGoesOutWhole)
{
    const std::string big(32 << 20, 'x');
    FakeService service(3002);
    service.script({reply(big)});
    SOCKET s = connect_to(3002);
    send(s, "ping", 4, 0);
    ASSERT_TRUE(service.wait_requests(1));
    size_t got = 0;
    char buf[65536];
    int n;
    while (got < big.size() && wait_readable(s, 5000) && (n = recv(s, buf, sizeof buf, 0)) > 0)
        got += (size_t)n;
    EXPECT_EQ(got, big.size());
    EXPECT_TRUE(service.wait_answered(1));
    closesocket(s);
}

}  // namespace
