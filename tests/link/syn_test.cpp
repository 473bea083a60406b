// Every connect first asks Windows Sockets not to retransmit its SYN, with
// WSAIoctl found at run time; seen through the table's stand-in for the
// finding that records what is asked, on which socket, and whether it was
// connected yet, and answers as a system that takes the option or one that
// refuses it.
#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "rig/fake_service.h"
#include "support/doubles.h"
#include "support/platform_saved.h"

#include <gtest/gtest.h>

namespace {

bool has_peer(uintptr_t s)
{
    sockaddr_in peer;
    int size = sizeof peer;
    return getpeername((SOCKET)s, (sockaddr *)&peer, &size) == 0;
}

// The stand-in, for the whole process: the library looks WSAIoctl up once.
struct RecordingWsaioctl : ::testing::Environment {
    void SetUp() override
    {
        use_recording_wsaioctl();
        wsaioctl_sees_connected = has_peer;
    }
};
::testing::Environment *const recording =
    ::testing::AddGlobalTestEnvironment(new RecordingWsaioctl);

// TCP_INITIAL_RTO_PARAMETERS: Rtt TCP_INITIAL_RTO_DEFAULT_RTT (0),
// MaxSynRetransmissions TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS ((UCHAR)-2),
// padded to four bytes.
const std::string NO_SYN_RETRANSMISSIONS("\x00\x00\xFE\x00", 4);
const unsigned long SIO_TCP_INITIAL_RTO_CODE = 0x98000011;  // _WSAIOW(IOC_VENDOR, 17)

TEST(LinkSyn, EveryConnectIsAskedNotToRetransmitItsSynFirst)
{
    ASSERT_TRUE(winsock_startup());
    EXPECT_EQ(wsaioctl_finds, 0);  // looked up at the first connect, not before
    {
        FakeService scale(3002), display(3005);
        ASSERT_EQ(ensure_scale_link(), 1);
        ASSERT_EQ(ensure_display_link(), 1);
        link_close(&scale_link);
        ASSERT_EQ(ensure_scale_link(), 1);
        ASSERT_TRUE(scale.wait_connections(2));
        ASSERT_TRUE(display.wait_connections(1));
        link_close(&scale_link);
        link_close(&display_link);
    }
    EXPECT_EQ(ensure_display_link(), -1);  // nothing listens: asked all the same
    ASSERT_EQ(wsaioctl_asks.size(), 4u);
    for (const wsaioctl_ask &a : wsaioctl_asks) {
        EXPECT_EQ(a.code, SIO_TCP_INITIAL_RTO_CODE);
        EXPECT_EQ(a.in, NO_SYN_RETRANSMISSIONS);
        EXPECT_FALSE(a.connected);
    }
    EXPECT_EQ(wsaioctl_finds, 1);
}

// A failure of the ask changes nothing for the connect. A system that does
// not know the option is asked once; one that fails otherwise, every time.
TEST(LinkSyn, ARefusedAskLeavesTheConnectsAsTheyWere)
{
    ASSERT_TRUE(winsock_startup());
    FakeService scale(3002);
    for (int error : {WSAENOBUFS, WSAEOPNOTSUPP}) {
        SCOPED_TRACE(error);
        wsaioctl_asks.clear();
        wsaioctl_answer_error = error;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(ensure_scale_link(), 1);
            link_close(&scale_link);
        }
        EXPECT_EQ(wsaioctl_asks.size(), error == WSAEOPNOTSUPP ? 1u : 3u);
    }
    EXPECT_TRUE(scale.wait_connections(6));
}

}  // namespace
