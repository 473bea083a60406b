// The link layer, driven directly from the static library against fake
// services on the real ports.
#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include "link/link.h"
#include "platform/platform.h"
#include "rig/fake_service.h"

#include <gtest/gtest.h>

namespace {

// Drives the link calls over real sockets. The ensure functions fill the global slots scale_link
// and display_link, the send, receive and exchange calls work through a slot's address, and
// link_close empties it. Both slots outlive a test, so TearDown closes them to let the next one
// start unconnected; on a slot that is already empty this does nothing. Windows Sockets must be
// started before any of this, once for the suite. The last test stands apart from the fixture and
// checks that the platform table's message pump empties the thread's queue.
class Link : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(winsock_startup()); }
    void TearDown() override
    {
        link_close(&scale_link);
        link_close(&display_link);
    }
};

// Any socket handle serves: a host with many handles open gets large ones,
// and on x64 a SOCKET is 64 bits, kept whole.
TEST_F(Link, EveryHandleButZeroAndTheInvalidSocketIsASlot)
{
    EXPECT_FALSE(link_slot_valid(0));
    EXPECT_FALSE(link_slot_valid(LINK_NO_SOCKET));
    EXPECT_FALSE(link_slot_valid((uintptr_t)INVALID_SOCKET));
    for (uintptr_t handle : {(uintptr_t)1, (uintptr_t)65536, (uintptr_t)65537,
                             (uintptr_t)0x7FFFFFFF, (uintptr_t)0xFFFFFFFEu}) {
        SCOPED_TRACE(handle);
        EXPECT_TRUE(link_slot_valid(handle));
    }
#if UINTPTR_MAX > 0xFFFFFFFFu
    // INVALID_SOCKET has all 64 bits set here, so 0xFFFFFFFF is an ordinary handle, and one with
    // the top bit set must not be refused as negative.
    for (uintptr_t handle : {(uintptr_t)0x100000040ull, (uintptr_t)0xFFFFFFFFull,
                             (uintptr_t)0x8000000000000001ull}) {
        SCOPED_TRACE(handle);
        EXPECT_TRUE(link_slot_valid(handle));
    }
#endif
}

TEST_F(Link, InvalidSlotFailsWithoutAnySocketCall)
{
    // The text must survive: on an invalid slot the receives return before they clear the buffer.
    char buf[8] = "keep";
    for (link_slot value : {(link_slot)0, LINK_NO_SOCKET}) {
        SCOPED_TRACE(value);
        link_slot slot = value;
        // Cleared first, so that an error left by an earlier call is not mistaken for one made
        // here.
        WSASetLastError(0);
        EXPECT_EQ(link_send(&slot, "x", 1), LINK_NOT_CONNECTED);
        EXPECT_EQ(link_receive(&slot, buf, sizeof buf), LINK_NOT_CONNECTED);
        EXPECT_EQ(link_exchange(&slot, "x", 1, 1, buf, sizeof buf), LINK_NOT_CONNECTED);
        EXPECT_EQ(WSAGetLastError(), 0);  // nothing reached Windows Sockets
        // Closing leaves an invalid slot as it was: LINK_NO_SOCKET is not turned into 0.
        link_close(&slot);
        EXPECT_EQ(slot, value);
        EXPECT_STREQ(buf, "keep");
    }
}

TEST_F(Link, LargeHandlesAreUsedAsSockets)
{
    // No such sockets exist, so the send is made and fails (WSAENOTSOCK),
    // instead of being refused as not connected.
    for (link_slot value : {(link_slot)65536, (link_slot)65537, (link_slot)0x7FFFFFF0}) {
        SCOPED_TRACE(value);
        link_slot slot = value;
        EXPECT_EQ(link_send(&slot, "x", 1), LINK_ERROR);
        EXPECT_EQ(slot, value);
    }
}

TEST_F(Link, EnsureWithNothingListeningLeavesSlotEmpty)
{
    EXPECT_EQ(ensure_scale_link(), -1);
    EXPECT_EQ(scale_link, 0u);
    EXPECT_EQ(ensure_display_link(), -1);
    EXPECT_EQ(display_link, 0u);
}

TEST_F(Link, EnsureConnectsOnceAServiceListensThenReusesTheSlot)
{
    // The refused attempt comes first to show that it does not stop a later one from connecting.
    ASSERT_EQ(ensure_display_link(), -1);
    FakeService display(3005);
    ASSERT_EQ(ensure_display_link(), 1);
    link_slot opened = display_link;
    EXPECT_TRUE(link_slot_valid(opened));
    EXPECT_EQ(ensure_display_link(), 1);
    EXPECT_EQ(display_link, opened);
    ASSERT_TRUE(display.wait_connections(1));
    // A wrong second connection could reach the service a little later, so the count is read after
    // a pause.
    Sleep(100);
    EXPECT_EQ(display.connections(), 1);
}

TEST_F(Link, EnsureDoesNotNoticeAServiceThatWentAway)
{
    link_slot opened;
    {
        // The service ends with this block while the slot still holds its socket. Ensure goes on
        // answering 1, so a caller has to learn of the loss from a send or receive.
        FakeService scale(3002);
        ASSERT_EQ(ensure_scale_link(), 1);
        opened = scale_link;
    }
    EXPECT_EQ(ensure_scale_link(), 1);
    EXPECT_EQ(scale_link, opened);
}

TEST_F(Link, ReceiveClearsTheBufferBeforeReceiving)
{
    FakeService scale(3002);
    scale.script({reply("abc")});
    ASSERT_GE(ensure_scale_link(), 1);
    char buf[16];
    // A filler other than zero, so that the 13 zeros after "abc" must come from the receive.
    memset(buf, 0x55, sizeof buf);
    ASSERT_EQ(link_exchange(&scale_link, "ping", 4, 1, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    for (size_t i = 3; i < sizeof buf; ++i)
        EXPECT_EQ(buf[i], 0) << "byte " << i;
    EXPECT_EQ(scale.received(0), "ping");
}

TEST_F(Link, ExchangeReceivesOnlyWhenReplyWantedIsOne)
{
    FakeService scale(3002);
    scale.set_default(reply("pong"));
    ASSERT_GE(ensure_scale_link(), 1);
    char buf[8];
    // 2 and -1 show that the flag is compared with 1, not just tested for being nonzero.
    for (int wanted : {0, 2, -1}) {
        SCOPED_TRACE(wanted);
        memset(buf, 0x55, sizeof buf);
        EXPECT_EQ(link_exchange(&scale_link, "ping", 4, wanted, buf, sizeof buf), 0);
        EXPECT_EQ((unsigned char)buf[0], 0x55);
    }
    // TCP keeps no message bounds: the three pings may arrive as one request, so only one is
    // awaited, and the receive below may bring more than one "pong".
    ASSERT_TRUE(scale.wait_requests(1));
    // The replies to those sends are still queued: a plain receive gets them.
    EXPECT_GE(link_receive(&scale_link, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "pong");
}

TEST_F(Link, ReceiveAfterTheServiceClosedReturnsZero)
{
    FakeService scale(3002);
    scale.script({close_connection()});
    ASSERT_GE(ensure_scale_link(), 1);
    char buf[8];
    // 0 is also what an exchange returns when no reply is wanted, so the caller must know which it
    // asked for.
    EXPECT_EQ(link_exchange(&scale_link, "ping", 4, 1, buf, sizeof buf), 0);
    EXPECT_GE(scale_link, 1u);  // the slot keeps the socket until the caller closes it
}

TEST_F(Link, SendAfterAResetIsANetworkError)
{
    FakeService scale(3002);
    scale.script({reset_connection()});
    ASSERT_GE(ensure_scale_link(), 1);
    char buf[8];
    // A reset met while receiving gives 0 like an orderly close; the send after it is what reports
    // the error.
    EXPECT_EQ(link_exchange(&scale_link, "ping", 4, 1, buf, sizeof buf), 0);
    int sent = link_send(&scale_link, "ping", 4);
    if (sent > 0)  // a send may still be taken before the reset is seen
        sent = link_send(&scale_link, "ping", 4);
    EXPECT_EQ(sent, LINK_NET_ERROR);  // WSAECONNRESET
}

TEST_F(Link, LinkCloseEmptiesTheSlotAndClosesTheConnection)
{
    FakeService scale(3002);
    ASSERT_GE(ensure_scale_link(), 1);
    ASSERT_TRUE(scale.wait_connections(1));
    link_close(&scale_link);
    EXPECT_EQ(scale_link, 0u);
    // The service notices the close in its own time, so it is polled for up to 50 times 20 ms, one
    // second.
    for (int i = 0; i < 50 && scale.closed_by_peer() == 0; ++i)
        Sleep(20);
    EXPECT_EQ(scale.closed_by_peer(), 1);
    EXPECT_EQ(scale.all_received(), "");  // the close came without a byte before it
}

TEST_F(Link, SlowReceiveTimesOutAfterTenSecondsLeavingTheBuffer)
{
    FakeService scale(3002);  // stays silent
    ASSERT_GE(ensure_scale_link(), 1);
    // A timeout keeps the old text, while a receive that gets data zeroes the rest: the clearing
    // comes after the wait.
    char buf[8] = "keep";
    DWORD start = GetTickCount();
    EXPECT_EQ(link_exchange(&scale_link, "ping", 4, 1, buf, sizeof buf), LINK_TIMEOUT);
    DWORD waited = GetTickCount() - start;
    // The tick count moves in steps of several milliseconds, so a wait of 10 s may measure
    // slightly less.
    EXPECT_GE(waited, 9900u);
    EXPECT_LT(waited, 12000u);
    EXPECT_STREQ(buf, "keep");
}

// Counts WM_APP messages through the pointer in the window's user data. Messages sent during
// creation come before that pointer is set, but they are other messages and do not touch it.
LRESULT CALLBACK counting_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_APP)
        ++*(int *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST(PumpMessages, DispatchesEveryQueuedMessageThenReturns)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = counting_proc;
    wc.lpszClassName = "tarn_pump_test";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND hwnd = CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    int dispatched = 0;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)&dispatched);

    platform.pump_messages();  // empty queue: returns at once
    // Posted messages stay in this thread's queue until it is pumped; sent ones would reach the
    // procedure directly and prove nothing about the pump.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PostMessageA(hwnd, WM_APP, 0, 0));
    platform.pump_messages();
    EXPECT_EQ(dispatched, 3);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    DestroyWindow(hwnd);
}

}  // namespace
