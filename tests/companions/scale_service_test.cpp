// scale-service.exe between the real DLL and a virtual SMA or SICS scale,
// configured by [scale] in c:\Quelvane\station.ini: each scale operation's
// result and reading, and how a silent, garbled or unplugged scale fails.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TARN_Interface.h"
#include "programs.h"
#include "rig/host.h"
#include "rig/quelvane.h"
#include "virtual_scale.h"

namespace {

// How long the service waits for each answer of the scale. Where the scale
// answers, the time-out leaves room for the test's scale thread on a loaded
// machine (it once missed 200 ms); where a case waits out time-outs, they
// are short.
const int ANSWER_TIMEOUT_MS = 5000;
const int FAILING_TIMEOUT_MS = 500;
const std::string UPPER = "\xA9\xB3\xA9\xA5\xA9\xB7";
const std::string LOWER = "\xA9\xBB\xA9\xA5\xA9\xBF";

class ThroughService : public ::testing::TestWithParam<ScaleDialect> {
protected:
    void SetUp() override
    {
        quelvane_make_dir();
        scale_.reset(new VirtualScale(GetParam()));
    }
    void TearDown() override
    {
        service_.reset();
        remove_quelvane_file("station.ini");  // every other test expects none
    }
    const char *protocol() const { return GetParam() == ScaleDialect::Sma ? "sma" : "sics"; }
    // The service on the virtual scale, up and connected to it, and the DLL
    // loaded and connected to the service.
    void start(const std::string &device = "", int stability_ms = 3000,
               int timeout_ms = ANSWER_TIMEOUT_MS)
    {
        configure(device, stability_ms, timeout_ms);
        service_.reset(new Program(SCALE_SERVICE_EXE, ""));
        ASSERT_TRUE(service_->started());
        ASSERT_TRUE(scale_->wait_connections(1));
        ASSERT_TRUE(wait_for_port(3002));
        tarn_dll();
    }
    void configure(const std::string &device = "", int stability_ms = 3000,
                   int timeout_ms = ANSWER_TIMEOUT_MS)
    {
        std::string where = device.empty() ? "tcp:127.0.0.1:" + std::to_string(scale_->port()) : device;
        write_quelvane_file("station.ini", "[scale]\r\ndevice=" + where + "\r\nprotocol=" +
                                               protocol() + "\r\ntimeout=" +
                                               std::to_string(timeout_ms) +
                                               "\r\nstability=" + std::to_string(stability_ms) +
                                               "\r\n");
    }
    // A reading as "status text".
    static std::string reading_text(const char *r)
    {
        return std::to_string(r[0]) + " " + std::string(r + 1);
    }
    // read_standard's result and its reading as "status text".
    std::string reading(int expected_rc = RC_OK)
    {
        char r[32];
        memset(r, 0, sizeof r);
        int rc = call(Conv::Cdecl, "read_standard", r);
        EXPECT_EQ(rc, expected_rc);
        return reading_text(r);
    }
    int tare_command(const char *op, std::string &text, const char *preset = "")
    {
        char buffer[256] = {};
        strcpy(buffer, preset);
        int rc = call(Conv::Cdecl, op, buffer);
        text = buffer;
        return rc;
    }
    // Calls read_standard until it succeeds, for at most ms: the first
    // reading it gave, as reading() puts it, or "" when none came.
    std::string first_reading_within(int ms)
    {
        char r[32];
        for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < (DWORD)ms; Sleep(50)) {
            memset(r, 0, sizeof r);
            if (call(Conv::Cdecl, "read_standard", r) == RC_OK)
                return reading_text(r);
        }
        return "";
    }
    std::unique_ptr<VirtualScale> scale_;
    std::unique_ptr<Program> service_;
};

std::string dialect_name(const ::testing::TestParamInfo<ScaleDialect> &info)
{
    return info.param == ScaleDialect::Sma ? "Sma" : "Sics";
}

INSTANTIATE_TEST_SUITE_P(, ThroughService,
                         ::testing::Values(ScaleDialect::Sma, ScaleDialect::Sics), dialect_name);

TEST_P(ThroughService, ReadingsCarryWeightTareFlagsAndTheBracketMarks)
{
    start();
    EXPECT_EQ(reading(), "3 00.0000P00.0000");  // stable, at zero, no tare
    scale_->set_load(1.25);
    EXPECT_EQ(reading(), "2 01.2500P00.0000");
    scale_->set_motion(-1);
    EXPECT_EQ(reading(), "0 01.2500P00.0000");
    scale_->set_motion(0);
    // SICS's "S +" and "S -" tell nothing of stability.
    std::string stable = GetParam() == ScaleDialect::Sma ? "2 " : "0 ";
    scale_->set_load(16.0);
    EXPECT_EQ(reading(-2), stable + UPPER + " P00.0000");
    scale_->set_load(-0.5);
    EXPECT_EQ(reading(-1), stable + LOWER + " P00.0000");
}

TEST_P(ThroughService, TareCommandsAnswerWithTheTareInEffect)
{
    start();
    std::string text;
    scale_->set_load(1.0);
    EXPECT_EQ(tare_command("set_tare_bykey", text), RC_OK);
    EXPECT_EQ(text, "1.0000");
    EXPECT_EQ(scale_->tare(), 1.0);
    EXPECT_EQ(reading(), "6 00.0000P01.0000");  // stable, tare in effect
    EXPECT_EQ(tare_command("send_pre_tare", text, "0.5"), RC_OK);
    EXPECT_EQ(text, "0.5000");
    EXPECT_EQ(reading(), "6 00.5000P00.5000");
    EXPECT_EQ(tare_command("send_pre_tare", text, "20"), 4);  // beyond capacity
    EXPECT_EQ(text, "20");
    EXPECT_EQ(tare_command("clear_tare", text), RC_OK);
    EXPECT_EQ(text, "0.0000");
    EXPECT_EQ(scale_->tare(), 0.0);
    EXPECT_EQ(reading(), "2 01.0000P00.0000");
    // send_tare chooses taring by key for a load without a tare.
    EXPECT_EQ(tare_command("send_tare", text), RC_OK);
    EXPECT_EQ(text, "1.0000");
    scale_->set_load(0);
    EXPECT_EQ(tare_command("clear_tare", text), RC_OK);
    EXPECT_EQ(tare_command("set_tare_bykey", text), 2);  // nothing to take
    scale_->set_load(16.0);
    EXPECT_EQ(tare_command("set_tare_bykey", text), 3);
}

TEST_P(ThroughService, ZeroAnswersTheStatusesTheLibraryKnows)
{
    start();
    scale_->set_load(0.1);
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), RC_OK);
    EXPECT_EQ(scale_->zero_offset(), 0.1);
    EXPECT_EQ(reading(), "3 00.0000P00.0000");
    scale_->set_load(0.5);
    EXPECT_EQ(call(Conv::Stdcall, "send_zero"), 2);  // outside the zero range
    scale_->set_load(16.0);
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), 3);
    // Settling over three readings is waited for.
    scale_->set_load(0.2);
    scale_->set_motion(3);
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), RC_OK);
    EXPECT_EQ(scale_->zero_offset(), 0.2);
}

TEST_P(ThroughService, AScaleThatNeverSettlesIsNotStableAfterTheStabilityTimeSlow)
{
    start("", 400);
    scale_->set_load(0.1);
    scale_->set_motion(-1);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), 1);
    std::string text;
    scale_->set_load(1.0);
    EXPECT_EQ(tare_command("set_tare_bykey", text), 1);
    EXPECT_LT(GetTickCount() - t0, 5000u);
    EXPECT_EQ(scale_->zero_offset(), 0.0);
    EXPECT_EQ(scale_->tare(), 0.0);
}

TEST_P(ThroughService, BaseInformationComesFromTheAboutAndInformationAnswers)
{
    start();
    unsigned char info[64];
    memset(info, 0xEE, sizeof info);
    ASSERT_EQ(call(Conv::Cdecl, "read_baseinfo", info), RC_OK);
    auto field = [&](int offset) { return std::string((const char *)info + offset); };
    bool sma = GetParam() == ScaleDialect::Sma;
    EXPECT_EQ(field(0), sma ? "Virtual Scales" : "");
    EXPECT_EQ(field(16), "1.20");
    EXPECT_EQ(field(24), "VS-15");
    EXPECT_EQ(field(32), sma ? "15" : "15.000");
    EXPECT_EQ(field(40), sma ? "0.005" : "");
    EXPECT_EQ(field(48), "0042");
    EXPECT_EQ(field(56), "kg");
    EXPECT_EQ(field(60), "0");
}

TEST_P(ThroughService, ResolutionOneReadsHighResolutionOnSma)
{
    start();
    scale_->set_load(1.234);
    EXPECT_EQ(call(Conv::Cdecl, "switch_resolution", 1), RC_OK);
    bool sma = GetParam() == ScaleDialect::Sma;
    EXPECT_EQ(reading(), sma ? "2 01.2340P00.0000" : "2 01.2350P00.0000");
    EXPECT_EQ(call(Conv::Cdecl, "switch_resolution", 0), RC_OK);
    EXPECT_EQ(reading(), "2 01.2350P00.0000");
    std::vector<std::string> asked;
    for (const std::string &c : scale_->commands())
        if (c == "W" || c == "H" || c == "SI")
            asked.push_back(c);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[asked.size() - 2], sma ? "H" : "SI");
    EXPECT_EQ(asked.back(), sma ? "W" : "SI");
}

// Every command fails as a failure within the device time-out, never the
// DLL's 10 s; the port is reopened and the next call after the scale is
// back works.
void expect_link_failures(ThroughService &t, int link_status)
{
    (void)t;
    // Each call is bounded by the device time-out (and a settle wait's first
    // reading); half of one of the DLL's waits for an answer tells the two
    // apart. Timed one by one: on a loaded machine the six together add up
    // the time each waits for a CPU.
    const DWORD DLL_ANSWER_WAIT_MS = 10000;
    auto failing = [&](const char *op, auto... args) {
        DWORD t0 = GetTickCount();
        int rc = call(Conv::Cdecl, op, args...);
        EXPECT_LT(GetTickCount() - t0, DLL_ANSWER_WAIT_MS / 2) << op << " waited";
        return rc;
    };
    char r[32] = {};
    EXPECT_EQ(failing("read_standard", r), RC_FAIL);
    EXPECT_EQ(failing("send_zero"), link_status);
    char buffer[256] = "2.5";
    EXPECT_EQ(failing("send_pre_tare", buffer), link_status);
    EXPECT_EQ(failing("set_tare_bykey", buffer), link_status);
    EXPECT_EQ(failing("clear_tare", buffer), link_status);
    unsigned char info[64];
    EXPECT_EQ(failing("read_baseinfo", info), RC_FAIL);
    EXPECT_STREQ(buffer, "2.5");
}

TEST_P(ThroughService, ASilentScaleFailsWithinTheTimeoutAndRecoversSlow)
{
    start("", 3000, FAILING_TIMEOUT_MS);
    scale_->set_load(1.0);
    scale_->set_silent(true);
    expect_link_failures(*this, -1);
    scale_->set_silent(false);
    EXPECT_EQ(first_reading_within(10000), "2 01.0000P00.0000");
}

TEST_P(ThroughService, GarbageIsAScaleLinkErrorSlow)
{
    start("", 3000, FAILING_TIMEOUT_MS);
    scale_->set_garbage(true);
    expect_link_failures(*this, -2);
    scale_->set_garbage(false);
    ASSERT_NE(first_reading_within(10000), "");
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), RC_OK);
}

TEST_P(ThroughService, AnUnpluggedScaleFailsAtOnceAndIsBackWhenPluggedInSlow)
{
    start("", 3000, FAILING_TIMEOUT_MS);
    scale_->unplug();
    expect_link_failures(*this, -1);
    scale_->set_load(0.75);
    scale_->plug();
    EXPECT_EQ(first_reading_within(10000), "2 00.7500P00.0000");
}

TEST_P(ThroughService, AnAnswerAfterItsTimeoutIsThrownAwaySlow)
{
    start("", 3000, FAILING_TIMEOUT_MS);
    scale_->set_load(1.0);
    scale_->set_delay(FAILING_TIMEOUT_MS + 300);
    reading(RC_FAIL);
    scale_->set_delay(0);
    scale_->set_load(2.0);
    EXPECT_EQ(first_reading_within(10000), "2 02.0000P00.0000");  // not the late 1.0000
    EXPECT_EQ(reading(), "2 02.0000P00.0000");
}

// The serial path: socat makes a pseudo-terminal, links it into the prefix
// as dosdevices\comN and carries its bytes to the virtual scale's port.
TEST_P(ThroughService, ReadsAndTaresOverAComPort)
{
    if (!have_socat())
        GTEST_SKIP() << "socat is not installed";
    int n = GetParam() == ScaleDialect::Sma ? 8 : 9;
    HANDLE socat = nullptr;
    ASSERT_TRUE(bridge_com(TARN_WINE_PREFIX, n, scale_->port(), 20, &socat));
    ASSERT_TRUE(scale_->wait_connections(1));
    // With a time-out of seconds, a tare over the pseudo-terminal outlasts
    // the DLL's wait for it (-8); the serial path is tested with the short one.
    ASSERT_NO_FATAL_FAILURE(start("com:COM" + std::to_string(n) + ":9600,8,N,1", 3000,
                                  FAILING_TIMEOUT_MS));
    // socat connected before the service opened the port, so the port's
    // opening is seen by the first reading that succeeds.
    ASSERT_NE(first_reading_within(10000), "");
    scale_->set_load(1.5);
    EXPECT_EQ(reading(), "2 01.5000P00.0000");
    std::string text;
    EXPECT_EQ(tare_command("set_tare_bykey", text), RC_OK);
    EXPECT_EQ(text, "1.5000");
    EXPECT_EQ(reading(), "6 00.0000P01.5000");
    service_.reset();
    TerminateProcess(socat, 0);
    CloseHandle(socat);
}

// --install registers the service; the service manager starts it, the DLL
// reads through it, and a stop ends it cleanly (its port closes).
class ServiceRegistration {
public:
    ServiceRegistration() { installed_ = Program(SCALE_SERVICE_EXE, "--install").wait_exit() == 0; }
    ~ServiceRegistration() { Program(SCALE_SERVICE_EXE, "--uninstall").wait_exit(); }
    bool installed() const { return installed_; }

private:
    bool installed_;
};

DWORD service_state(SC_HANDLE service)
{
    SERVICE_STATUS status = {};
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

bool wait_service_state(SC_HANDLE service, DWORD state)
{
    for (int waited = 0; waited < 10000; waited += 50) {
        if (service_state(service) == state)
            return true;
        Sleep(50);
    }
    return false;
}

TEST_P(ThroughService, RunsAsAWindowsServiceAndStopsCleanly)
{
    configure();
    ServiceRegistration registration;
    ASSERT_TRUE(registration.installed());
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = OpenServiceA(manager, "TarnScale", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    QUERY_SERVICE_CONFIGA *config = (QUERY_SERVICE_CONFIGA *)calloc(1, 8192);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigA(service, config, 8192, &needed));
    EXPECT_EQ(config->dwStartType, (DWORD)SERVICE_DEMAND_START);  // not started until configured
    EXPECT_NE(std::string(config->lpBinaryPathName).find("--service"), std::string::npos);
    free(config);
    EXPECT_EQ(service_state(service), (DWORD)SERVICE_STOPPED);

    ASSERT_TRUE(StartServiceA(service, 0, nullptr));
    ASSERT_TRUE(wait_service_state(service, SERVICE_RUNNING));
    ASSERT_TRUE(scale_->wait_connections(1));
    ASSERT_TRUE(wait_for_port(3002));
    tarn_dll();
    scale_->set_load(0.5);
    EXPECT_EQ(reading(), "2 00.5000P00.0000");

    SERVICE_STATUS status;
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(wait_service_state(service, SERVICE_STOPPED));
    EXPECT_FALSE(wait_for_port(3002, 500));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

}  // namespace
