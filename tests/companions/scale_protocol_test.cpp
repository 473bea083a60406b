// The scale service's reading of its [scale] keys and of SMA and SICS
// answers, without ports: what each answer becomes.
#include <string.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "scale_config.h"
#include "scale_protocol.h"

namespace {

using Ini = std::map<std::string, std::string>;  // key of [scale] -> value

// Feeds parse_scale_config from a map, so a case needs no file. The lookup answers for the section
// "scale" alone: a request for any other section, or for a key the map lacks, gives nullopt, which
// the parser sees as an absent key and not as an empty value.
bool parse(const Ini &ini, ScaleConfig &config, std::string &error)
{
    return parse_scale_config(
        [&](const char *section, const char *key) -> std::optional<std::string> {
            auto it = ini.find(key);
            if (std::string(section) != "scale" || it == ini.end())
                return std::nullopt;
            return it->second;
        },
        config, error);
}

TEST(ScaleConfig, KeysAndTheirDefaults)
{
    // Both parses write into this one object, so the second also shows that values left by the
    // first are replaced: timeout_ms goes from 300 to 150 and the device from Com to Tcp.
    ScaleConfig c;
    std::string error;
    ASSERT_TRUE(parse({{"device", "com:COM1:9600,8,N,1"}}, c, error)) << error;
    EXPECT_EQ(c.device.kind, OutputKind::Com);
    EXPECT_EQ(c.device.target, "COM1");
    EXPECT_EQ(c.protocol, ScaleProtocol::Sma);
    EXPECT_EQ(c.timeout_ms, 300);
    EXPECT_EQ(c.stability_ms, 3000);
    // The protocol name is matched whatever its case: upper-case here, lower-case in the refusal
    // text of a later test.
    ASSERT_TRUE(parse({{"device", "tcp:10.0.0.9:4001"}, {"protocol", "SICS"}, {"timeout", "150"},
                       {"stability", "1500"}},
                      c, error))
        << error;
    EXPECT_EQ(c.device.kind, OutputKind::Tcp);
    EXPECT_EQ(c.device.port, 4001);
    EXPECT_EQ(c.protocol, ScaleProtocol::Sics);
    EXPECT_EQ(c.timeout_ms, 150);
    EXPECT_EQ(c.stability_ms, 1500);
}

TEST(ScaleConfig, TheSampleStationIniNamesASerialSmaScale)
{
    ScaleConfig c;
    std::string error;
    // Goes through the file reader instead of the map. The sample has to keep these exact values,
    // so an edit to its [scale] section must be matched here.
    ASSERT_TRUE(read_scale_config(STATION_SAMPLE, c, error)) << error;
    EXPECT_EQ(c.device.text, "com:COM1:9600,8,N,1");
    EXPECT_EQ(c.protocol, ScaleProtocol::Sma);
    EXPECT_EQ(c.timeout_ms, 300);
    EXPECT_EQ(c.stability_ms, 3000);
}

TEST(ScaleConfig, AValueThatCannotBeUsedIsRefusedWithItsKey)
{
    struct Case {
        Ini ini;
        const char *error;
    } cases[] = {
        {{}, "[scale] device= is missing"},
        {{{"device", "preview"}}, "[scale] device=preview: the device is com:"},
        {{{"device", "file:x"}}, "[scale] device=file:x: "},
        {{{"device", "com:COM1"}, {"protocol", "cas"}}, "[scale] protocol=cas: the protocol is sma or sics"},
        {{{"device", "com:COM1"}, {"timeout", "10"}}, "[scale] timeout=10: "},
        {{{"device", "com:COM1"}, {"stability", "9000"}}, "[scale] stability=9000: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        ScaleConfig config;
        std::string error;
        EXPECT_FALSE(parse(c.ini, config, error));
        // Only the start of the message is compared, so the wording after the listed text may
        // change, but the section, key and offending value must come first. A message shorter than
        // the listed text fails too, an empty one included.
        EXPECT_EQ(error.compare(0, strlen(c.error), c.error), 0) << error;
    }
}

TEST(ScaleProtocol, RequestsAreFramedAsEachProtocolFramesThem)
{
    EXPECT_EQ(weight_request(ScaleProtocol::Sma, false), "\nW\r");
    EXPECT_EQ(weight_request(ScaleProtocol::Sma, true), "\nH\r");
    // The flag that turns W into H for SMA changes nothing for SICS, which is asked with SI either
    // way.
    EXPECT_EQ(weight_request(ScaleProtocol::Sics, true), "SI\r\n");
    // SMA takes the preset right-aligned in ten characters with three decimals, here five blanks
    // and "1.500", and leaves the unit out. SICS sends the number unpadded, followed by the unit.
    EXPECT_EQ(preset_request(ScaleProtocol::Sma, 1.5, "kg"), "\nT     1.500\r");
    EXPECT_EQ(preset_request(ScaleProtocol::Sics, 1.5, "kg"), "TA 1.500 kg\r\n");
    EXPECT_EQ(clear_request(ScaleProtocol::Sics), "TAC\r\n");
    EXPECT_EQ(tare_query(ScaleProtocol::Sma), "\nM\r");
    // Only the framing characters are removed. The blanks at both ends must survive because SMA
    // answers are read by column, and a blank first column is itself a status.
    EXPECT_EQ(answer_text(ScaleProtocol::Sma, "\x02\n Z1G       0.000kg \r"), " Z1G       0.000kg ");
}

TEST(ScaleProtocol, WeightAnswers)
{
    // In the SMA rows the first column is the status, the third tells gross from net (N or n) and
    // an M in the fourth means motion. Twelve characters lie between the third column and the
    // unit: the O1G row with one blank fewer has eleven and is Garbage, while the full-width one
    // is Over. For SICS, "S +" and "S -" say nothing of stability, so stable stays false.
    struct Case {
        ScaleProtocol p;
        const char *text;
        DeviceFailure failure;
        DeviceWeight::Range range;
        bool stable, at_zero, net;
        double value;
    } cases[] = {
        {ScaleProtocol::Sma, "Z1G       0.000kg ", DeviceFailure::None, DeviceWeight::Number, true, true, false, 0},
        {ScaleProtocol::Sma, " 1NM      1.250kg ", DeviceFailure::None, DeviceWeight::Number, false, false, true, 1.25},
        {ScaleProtocol::Sma, " 1n      -0.125kg ", DeviceFailure::None, DeviceWeight::Number, true, false, true, -0.125},
        {ScaleProtocol::Sma, "O1G ----------kg ", DeviceFailure::Garbage, DeviceWeight::Error, false, false, false, 0},
        {ScaleProtocol::Sma, "O1G  ----------kg ", DeviceFailure::None, DeviceWeight::Over, true, false, false, 0},
        {ScaleProtocol::Sma, "U1G  ----------kg ", DeviceFailure::None, DeviceWeight::Under, true, false, false, 0},
        {ScaleProtocol::Sma, "I1G  ----------kg ", DeviceFailure::None, DeviceWeight::Error, true, false, false, 0},
        {ScaleProtocol::Sma, "?", DeviceFailure::Refused, DeviceWeight::Error, false, false, false, 0},
        {ScaleProtocol::Sma, "x#!", DeviceFailure::Garbage, DeviceWeight::Error, false, false, false, 0},
        {ScaleProtocol::Sics, "S S      1.234 kg", DeviceFailure::None, DeviceWeight::Number, true, false, false, 1.234},
        {ScaleProtocol::Sics, "S D     -0.010 kg", DeviceFailure::None, DeviceWeight::Number, false, false, false, -0.01},
        {ScaleProtocol::Sics, "S +", DeviceFailure::None, DeviceWeight::Over, false, false, false, 0},
        {ScaleProtocol::Sics, "S -", DeviceFailure::None, DeviceWeight::Under, false, false, false, 0},
        {ScaleProtocol::Sics, "S I", DeviceFailure::None, DeviceWeight::Error, false, false, false, 0},
        {ScaleProtocol::Sics, "TA A   0.500 kg", DeviceFailure::None, DeviceWeight::Number, true, false, false, 0.5},
        {ScaleProtocol::Sics, "ES", DeviceFailure::Refused, DeviceWeight::Error, false, false, false, 0},
        {ScaleProtocol::Sics, "ET", DeviceFailure::NoAnswer, DeviceWeight::Error, false, false, false, 0},
        {ScaleProtocol::Sics, "S S  abc kg", DeviceFailure::Garbage, DeviceWeight::Error, false, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        DeviceWeight w;
        EXPECT_EQ(read_weight(c.p, c.text, w), c.failure);
        // A failed answer carries no weight, so the remaining columns of such a row are only
        // fillers.
        if (c.failure != DeviceFailure::None)
            continue;
        EXPECT_EQ(w.range, c.range);
        EXPECT_EQ(w.stable, c.stable);
        EXPECT_EQ(w.at_zero, c.at_zero);
        EXPECT_EQ(w.net, c.net);
        EXPECT_DOUBLE_EQ(w.value, c.value);
    }
}

TEST(ScaleProtocol, CommandOutcomes)
{
    // The outcome depends on the command as well as the answer. A T status after a plain "T" is
    // OutOfRange, but after a "T" with a preset it is Refused. Motion makes a tare NotStable yet
    // leaves a clear Done, and a plus sign means OutOfRange for the SICS zero but Overload for its
    // tare.
    struct Case {
        ScaleProtocol p;
        const char *command, *text;
        DeviceOutcome outcome;
    } cases[] = {
        {ScaleProtocol::Sma, "Z", "Z1G       0.000kg ", DeviceOutcome::Done},
        {ScaleProtocol::Sma, "Z", "E1G       0.500kg ", DeviceOutcome::OutOfRange},
        {ScaleProtocol::Sma, "T", "O1G  ----------kg ", DeviceOutcome::Overload},
        {ScaleProtocol::Sma, "T", "T1G       0.000kg ", DeviceOutcome::OutOfRange},
        {ScaleProtocol::Sma, "T    20.000", "T1G       1.000kg ", DeviceOutcome::Refused},
        {ScaleProtocol::Sma, "T", " 1NM      0.000kg ", DeviceOutcome::NotStable},
        {ScaleProtocol::Sma, "C", " 1GM      1.000kg ", DeviceOutcome::Done},
        {ScaleProtocol::Sics, "Z", "Z A", DeviceOutcome::Done},
        {ScaleProtocol::Sics, "Z", "Z I", DeviceOutcome::NotStable},
        {ScaleProtocol::Sics, "Z", "Z +", DeviceOutcome::OutOfRange},
        {ScaleProtocol::Sics, "T", "T S      1.000 kg", DeviceOutcome::Done},
        {ScaleProtocol::Sics, "T", "T +", DeviceOutcome::Overload},
        {ScaleProtocol::Sics, "T", "T -", DeviceOutcome::OutOfRange},
        {ScaleProtocol::Sics, "TA 20.000 kg", "TA L", DeviceOutcome::Refused},
        {ScaleProtocol::Sics, "TAC", "TAC A", DeviceOutcome::Done},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " -> " + c.text);
        DeviceOutcome o = DeviceOutcome::Done;
        // A scale that declines a command has still answered readably, so the return value is None
        // and the refusal is found only in the outcome.
        ASSERT_EQ(read_outcome(c.p, c.command, c.text, o), DeviceFailure::None);
        EXPECT_EQ(o, c.outcome);
    }
    DeviceOutcome o;
    // An answer that names another command is Garbage, so a tare's reply cannot pass for the
    // result of a zero.
    EXPECT_EQ(read_outcome(ScaleProtocol::Sics, "Z", "T S 1.0 kg", o), DeviceFailure::Garbage);
}

TEST(ScaleProtocol, InformationLines)
{
    // One object gathers the fields over all the lines, since each call fills in only what its own
    // line carries.
    DeviceInfo sma;
    for (const char *line : {"SMA:2/1.0", "MFG:Acme Scales", "MOD:PX-15", "REV:2.01", "SN_:77",
                             "TYP:S", "CAP:kg_:15:5:3"})
        EXPECT_TRUE(read_info_line(ScaleProtocol::Sma, line, sma)) << line;
    EXPECT_EQ(sma.maker, "Acme Scales");
    EXPECT_EQ(sma.model, "PX-15");
    EXPECT_EQ(sma.revision, "2.01");
    EXPECT_EQ(sma.serial, "77");
    EXPECT_EQ(sma.unit, "kg");
    EXPECT_EQ(sma.capacity, "15");
    // The division is built from the last two numbers of the CAP line: 5 with 3 decimals gives
    // 0.005. The underscore that pads the unit to three characters is dropped.
    EXPECT_EQ(sma.division, "0.005");
    DeviceInfo sics;
    // SICS packs model, capacity and unit into one quoted text. The last two words are split off
    // as capacity and unit, and what remains is the model, which may itself contain blanks.
    EXPECT_TRUE(read_info_line(ScaleProtocol::Sics, "I2 A \"PBA430 Bench 30.000 kg\"", sics));
    EXPECT_TRUE(read_info_line(ScaleProtocol::Sics, "I4 A \"B021002593\"", sics));
    // An error answer returns false, and the fields read before it keep their values, as the
    // checks below show.
    EXPECT_FALSE(read_info_line(ScaleProtocol::Sics, "ES", sics));
    EXPECT_EQ(sics.model, "PBA430 Bench");
    EXPECT_EQ(sics.capacity, "30.000");
    EXPECT_EQ(sics.unit, "kg");
    EXPECT_EQ(sics.serial, "B021002593");
}

}  // namespace
