// The device log of the services for real devices: bytes as the operator
// reads them, and the bound on the lines kept.
#include <gtest/gtest.h>

#include <string>

#include "common/device_log.h"

TEST(DeviceLog, BytesShowAsTextWithEscapes)
{
    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"\nW\r", "\\nW\\r"},
        {"S S      1.234 kg\r\n", "S S      1.234 kg\\r\\n"},
        {std::string("\x1B@\x1Bt\x00", 5), "\\x1B@\\x1Bt\\x00"},
        {"a\\b\tc", "a\\\\b\\tc"},
        {"\xBB\xB6\x7F", "\\xBB\\xB6\\x7F"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shown_bytes(c.bytes), c.shown) << c.shown;
}

TEST(DeviceLog, KeepsTheLatestLinesOldestFirst)
{
    for (size_t i = 0; i < DEVICE_LOG_KEPT + 5; ++i)
        device_log_add('>', "#" + std::to_string(i));
    device_log_add('<', "", "no whole answer within 300 ms");
    auto lines = device_log_lines();
    ASSERT_EQ(lines.size(), DEVICE_LOG_KEPT);
    // "hh:mm:ss.mmm " and then the direction and the bytes.
    EXPECT_EQ(lines.front().substr(12), " > #6");
    EXPECT_EQ(lines[lines.size() - 2].substr(12), " > #" + std::to_string(DEVICE_LOG_KEPT + 4));
    EXPECT_EQ(lines.back().substr(12), " < (no whole answer within 300 ms)");
    EXPECT_EQ(lines.back()[2], ':');
}
