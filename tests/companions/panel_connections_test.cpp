// station.exe's panel under connections that never finish a request or stop
// reading: it drops them in time, keeps serving, and the scale and display
// services the till uses go on whatever happens to the panel.
#include <winsock2.h>

#include <memory>

#include <gtest/gtest.h>

#include "TARN_Interface.h"
#include "common/connect.h"
#include "common/listen.h"
#include "idle_connections.h"
#include "programs.h"
#include "rig/host.h"

namespace {

const int PANEL = 8700;
const std::string HALF_REQUEST = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8700\r\n";

// Sends request and collects the answer until it holds `until` (or the
// connection ends, or wait_ms passes).
std::string exchange(const std::string &request, const std::string &until, int wait_ms)
{
    SOCKET s = connect_loopback(PANEL);
    if (s == INVALID_SOCKET)
        return "";
    send(s, request.data(), (int)request.size(), 0);
    std::string got;
    for (DWORD start = GetTickCount();
         got.find(until) == std::string::npos && (int)(GetTickCount() - start) < wait_ms;) {
        std::string more = answer_within(s, 200);
        if (more == "closed")
            break;
        got += more;
    }
    closesocket(s);
    return got;
}

std::string get(const std::string &path, const std::string &until, int wait_ms = 5000)
{
    return exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8700\r\nConnection: close\r\n\r\n",
                    until, wait_ms);
}

// The page, asked again until it comes (the panel may be full for a moment).
bool panel_answers_within(int wait_ms)
{
    for (DWORD start = GetTickCount(); (int)(GetTickCount() - start) < wait_ms; Sleep(200))
        if (get("/", "</html>", 2000).compare(0, 15, "HTTP/1.1 200 OK") == 0)
            return true;
    return false;
}

class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_sockets();
        station_.reset(new Program(STATION_EXE, "--port 8700"));
        ASSERT_TRUE(station_->started());
        ASSERT_TRUE(wait_for_port(3002));
        ASSERT_TRUE(wait_for_port(3005));
        ASSERT_TRUE(wait_for_port(PANEL));
        tarn_dll();
    }

    void till_reads_and_shows(const char *product)
    {
        char reading[32] = {};
        EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), RC_OK);
        EXPECT_STREQ(reading + 1, "00.0000P00.0000");
        EXPECT_EQ(call(Conv::Cdecl, "ShowProduct", product, 308, 1, 1, "kg", 0), RC_OK);
    }

    std::unique_ptr<Program> station_;
};

TEST_F(Panel, HalfOpenConnectionsLeaveTheTillAndThePanelServedSlow)
{
    HeldConnections half;
    EXPECT_EQ(half.open(PANEL, 700, HALF_REQUEST), 700);
    till_reads_and_shows("Apples");
    EXPECT_EQ(station_->wait_exit(0), -1) << "station.exe ended";
    EXPECT_TRUE(panel_answers_within(15000));
    // The panel's state has the product the till showed.
    std::string events = get("/events", "Apples", 5000);
    EXPECT_NE(events.find("\"productText\":\"Apples\""), std::string::npos) << events.substr(0, 400);
    // And once more with the panel's connections all taken again.
    EXPECT_EQ(half.open(PANEL, 700, HALF_REQUEST), 700);
    till_reads_and_shows("Pears");
    EXPECT_TRUE(panel_answers_within(15000));
}

TEST_F(Panel, AHalfSentRequestIsClosedWithinSecondsSlow)
{
    SOCKET s = connect_loopback(PANEL);
    ASSERT_NE(s, INVALID_SOCKET);
    send(s, HALF_REQUEST.data(), (int)HALF_REQUEST.size(), 0);
    DWORD start = GetTickCount();
    std::string answer;
    while (answer.empty() && GetTickCount() - start < 20000)
        answer = answer_within(s, 500);
    DWORD waited = GetTickCount() - start;
    closesocket(s);
    EXPECT_EQ(answer, "closed");
    EXPECT_LT(waited, 10000u);
}

TEST_F(Panel, AViewerThatStopsReadingIsDroppedSlow)
{
    SOCKET stalled = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int small = 1024;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, (const char *)&small, sizeof small);
    sockaddr_in addr = loopback_address(PANEL);
    ASSERT_EQ(connect(stalled, (sockaddr *)&addr, sizeof addr), 0);
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:8700\r\n\r\n";
    send(stalled, request.data(), (int)request.size(), 0);
    // Far more events than the sockets' buffers hold: each request to the
    // scale is a traffic row and a new scale state. On loopback the viewer
    // was owed about 1.2 MB when the panel dropped it, and 4000 requests
    // once left it undropped on two busy CPUs: the scale is asked 12000
    // times, 50 requests at a time.
    const int BATCHES = 240, AT_ONCE = 50;
    SOCKET scale = connect_loopback(3002);
    ASSERT_NE(scale, INVALID_SOCKET);
    const std::string read_standard("\x02\x00\x95\x08\x00\x00\x0D\x0A", 8);
    std::string batch;
    for (int i = 0; i < AT_ONCE; ++i)
        batch += read_standard;
    send(scale, read_standard.data(), (int)read_standard.size(), 0);
    const size_t reply_size = answer_within(scale, 2000).size();  // one reply
    ASSERT_GT(reply_size, 0u);
    size_t received = 0;
    for (int b = 0; b < BATCHES; ++b) {
        send(scale, batch.data(), (int)batch.size(), 0);
        while (received < (size_t)(b + 1) * AT_ONCE * reply_size) {
            std::string more = answer_within(scale, 2000);
            ASSERT_NE(more, "closed");
            ASSERT_NE(more, "") << "no reply after " << received << " bytes";
            received += more.size();
        }
    }
    closesocket(scale);
    const std::string requests = "\"requests\":" + std::to_string(BATCHES * AT_ONCE + 1);
    Sleep(15000);  // the panel's time to give up on the stalled viewer
    // A viewer that reads meanwhile is served.
    EXPECT_NE(get("/events", requests, 5000).find(requests), std::string::npos);
    // What the stalled viewer is owed ends: the panel closed it.
    bool ended = false;
    for (int i = 0; i < 20000 && !ended; ++i) {
        std::string more = answer_within(stalled, 2000);
        ended = more == "closed";
        if (more.empty())
            break;
    }
    closesocket(stalled);
    EXPECT_TRUE(ended) << "the stalled viewer is still connected";
}

}  // namespace
