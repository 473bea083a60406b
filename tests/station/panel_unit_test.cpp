// The station's panel state: JSON texts the page can parse whatever bytes
// came from the host, and event streams that resynchronise instead of
// silently missing changes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hub.h"
#include "panel_json.h"

namespace {

TEST(PanelJson, TextsAreEscapedAndNonUtf8BytesReplaced)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"quote \" and \\", "\"quote \\\" and \\\\\""},
        {"line\r\nend\t", "\"line\\u000d\\u000aend\\u0009\""},
        {"\xE8\x8B\xB9\xE6\x9E\x9C", "\"\xE8\x8B\xB9\xE6\x9E\x9C\""},  // 苹果 as UTF-8
        {"\xB9\xFB x", "\"?? x\""},  // a trail byte and a byte that begins nothing
        {"\xFF\x80", "\"??\""},
        {"cut \xE8\x8B", "\"cut ??\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(json_text(c.in), c.out) << c.in;
}

TEST(PanelJson, ScaleExchangeCarriesBytesFaultAndStatus)
{
    ScaleExchange x;
    x.number = 3;
    x.cmd_no = 0x91;
    x.request = {0x02, 0x00, 0x91, 0x08, 0x00, 0x00, 0x0D, 0x0A};
    // The status follows the six header bytes, low byte first: 01 00 is 1.
    x.reply = {0x02, 0x00, 0x91, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x0D, 0x0A};
    x.fault = Scale::Close;
    x.note = "zero refused";
    std::string json = scale_exchange_json(x);
    EXPECT_NE(json.find("\"command\":\"send_zero\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"fault\":\"close\""), std::string::npos) << json;
    // The comma in the search text keeps a status such as 10 from matching.
    EXPECT_NE(json.find("\"status\":1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"request\":\"02 00 91 08 00 00 0D 0A\""), std::string::npos) << json;
}

TEST(PanelJson, DisplayFieldsAreDecodedFromCodePage936)
{
    Screen screen;
    screen.has_product = true;
    // The space after \xFB is needed: a hex escape takes in every hex digit that follows, so an
    // "A" directly after it would be read as part of the number.
    screen.product_text = "\xC6\xBB\xB9\xFB Apples";
    screen.amount = "3.08";
    std::string json = screen_json(screen);
    EXPECT_NE(json.find("\"productText\":\"\xE8\x8B\xB9\xE6\x9E\x9C Apples\""), std::string::npos)
        << json;
}

// The expected counts hold for a hub to which nothing else has been published in this process.
// panel_snapshot sets next to the place where the later changes begin.
TEST(PanelHub, ANewViewerGetsTheStateThenTheChanges)
{
    publish_state("scale", "{\"load\":1}");
    publish_traffic("{\"n\":1}");
    long long next = 0;
    std::vector<PanelEvent> first = panel_snapshot(next);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].kind, "scale");
    EXPECT_EQ(first[1].kind, "traffic");

    publish_state("scale", "{\"load\":2}");
    std::vector<PanelEvent> changes;
    ASSERT_TRUE(panel_events_since(next, 0, changes));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].json, "{\"load\":2}");

    // The first call moved next past the change, so asking again succeeds with no events. An empty
    // list is therefore distinct from the false that a viewer too far behind gets.
    changes.clear();
    ASSERT_TRUE(panel_events_since(next, 0, changes));
    EXPECT_TRUE(changes.empty());
}

TEST(PanelHub, AViewerTooFarBehindIsToldToStartAgain)
{
    publish_state("display", "{}");
    long long next = 0;
    panel_snapshot(next);
    // More events than the hub keeps, so those right after next are gone and the stream cannot be
    // continued without a gap.
    for (int i = 0; i < 5000; ++i)
        publish_traffic("{\"n\":" + std::to_string(i) + "}");
    std::vector<PanelEvent> changes;
    EXPECT_FALSE(panel_events_since(next, 0, changes));
    std::vector<PanelEvent> again = panel_snapshot(next);
    // The state of each kind, then only the newest traffic.
    EXPECT_EQ(again.size(), 1u + TRAFFIC_KEPT);
    EXPECT_EQ(again.back().json, "{\"n\":4999}");
}

}  // namespace
