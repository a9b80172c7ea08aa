// The MIDI byte reader: what a controller may send, well-formed or not.
#include "midi/midi_parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using gl::midi::ChannelMessage;
using gl::midi::MidiParser;
using Kind = ChannelMessage::Kind;
using Packets = std::vector<std::vector<uint8_t>>;

namespace {

// One parser takes all the packets of a case in order, so whatever it remembers between packets,
// such as a running status, carries over, while nothing leaks from one case into the next.
// Messages are collected in the order they are reported, and the comparison with the expected list
// checks that order too.
std::vector<ChannelMessage> parse(const Packets &packets) {
    MidiParser parser;
    std::vector<ChannelMessage> out;
    for (const auto &p : packets) parser.feed(p.data(), p.size(), [&](const ChannelMessage &m) { out.push_back(m); });
    return out;
}

// The name becomes the suffix of the generated test's name, so it must be unique in the list and
// made of letters, digits or underscores. An empty expected list means that the packets must
// report nothing.
struct ParseCase {
    std::string name;
    Packets packets;
    std::vector<ChannelMessage> expected;
};

// The two notes differ in velocity as well as in number, so a reader that pairs a note with the
// wrong data byte fails the comparison.
const ChannelMessage on60{Kind::noteOn, 0, 60, 100};
const ChannelMessage on61{Kind::noteOn, 0, 61, 101};

class ParserTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParserTest, ReadsTheMessagesItReports) { EXPECT_EQ(parse(GetParam().packets), GetParam().expected); }

// The low four bits of a status byte are the channel: 0x93 60 0 reads as channel 3, and its zero
// velocity turns the note-on into a note-off. Real-time bytes (0xF8 and up) may fall between a
// status and its data without disturbing either, so ten bytes with five of them mixed in still
// give two notes. SysEx and system common bytes do end the running status: after 0xF7 the pair 61
// 101 has no status and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParserTest,
    testing::Values(
        ParseCase{"noteOn", {{0x90, 60, 100}}, {on60}},
        ParseCase{"noteOnWithoutVelocityIsANoteOff", {{0x93, 60, 0}}, {{Kind::noteOff, 3, 60, 0}}},
        ParseCase{"noteOff", {{0x80, 60, 64}}, {{Kind::noteOff, 0, 60, 64}}},
        ParseCase{"controlChange", {{0xB2, 7, 127}}, {{Kind::controlChange, 2, 7, 127}}},
        ParseCase{"lastChannel", {{0x9F, 36, 1}}, {{Kind::noteOn, 15, 36, 1}}},
        ParseCase{"runningStatusInAPacket", {{0x90, 60, 100, 61, 101}}, {on60, on61}},
        ParseCase{"runningStatusAcrossPackets", {{0x90, 60, 100}, {61, 101}}, {on60, on61}},
        ParseCase{"realTimeBytesAnywhere", {{0xF8, 0x90, 0xFE, 60, 0xFA, 100, 0xFD, 61, 0xFF, 101}}, {on60, on61}},
        ParseCase{"sysExBeforeANote", {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0x90, 60, 100}}, {on60}},
        ParseCase{"sysExEndsRunningStatus", {{0x90, 60, 100, 0xF0, 1, 2, 0xF7, 61, 101}}, {on60}},
        ParseCase{"sysExCutOffByAStatus", {{0xF0, 1, 2, 0x90, 60, 100}}, {on60}},
        ParseCase{"unterminatedSysExEndsWithItsPacket", {{0xF0, 1, 2, 3}, {0x90, 60, 100}}, {on60}},
        ParseCase{"truncatedMessageInAPacket", {{0x90, 59, 0x90, 60, 100}}, {on60}},
        ParseCase{"truncatedMessageAtTheEndOfAPacket", {{0x90, 59}, {0x90, 60, 100}}, {on60}},
        ParseCase{"dataWithoutStatus", {{60, 100, 61}}, {}},
        ParseCase{"undefinedSystemCommon", {{0xF4, 60, 100, 0xF5, 61, 101}}, {}},
        ParseCase{"systemCommonDataIsSkipped", {{0xF2, 0x10, 0x20, 0xF3, 5, 0x90, 60, 100}}, {on60}},
        ParseCase{"strayEndOfSysEx", {{0x90, 60, 100, 0xF7, 61, 101}}, {on60}},
        ParseCase{"otherChannelMessagesAreNotReported",
                  {{0xC0, 5, 0xD0, 9, 0xE0, 0, 64, 0xA0, 60, 10, 0x90, 60, 100}},
                  {on60}},
        ParseCase{"programChangeTakesOneDataByte", {{0xC0, 5, 6, 7}}, {}}),
    [](const testing::TestParamInfo<ParseCase> &p) { return p.param.name; });

// Random bytes in random packets: only well-formed reports come out, and the reader
// still reads a clean message afterwards.
TEST(Parser, NoiseNeverYieldsAnInvalidMessage) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure
    // repeats with the same bytes.
    std::mt19937 random(12345);
    MidiParser parser;
    size_t reported = 0;
    for (int packet = 0; packet < 20000; ++packet) {
        // Sizes run from 0 to 11, so empty packets and messages cut off at a packet's end both
        // come up.
        std::vector<uint8_t> bytes(random() % 12);
        // The cast keeps the low eight bits, which lets status bytes and data bytes both occur.
        for (auto &b : bytes) b = static_cast<uint8_t>(random());
        parser.feed(bytes.data(), bytes.size(), [&](const ChannelMessage &m) {
            ++reported;
            EXPECT_LT(m.channel, 16);
            EXPECT_LT(m.number, 128);
            EXPECT_LT(m.value, 128);
        });
    }
    // The checks above run only when something is reported; without this one, a parser that
    // reported nothing would pass.
    EXPECT_GT(reported, 0u);
    std::vector<ChannelMessage> after;
    // The note brings its own status byte, so it must be read whatever the noise left behind, be
    // it half a message or an open SysEx.
    const uint8_t clean[] = {0x90, 60, 100};
    parser.feed(clean, sizeof clean, [&](const ChannelMessage &m) { after.push_back(m); });
    EXPECT_EQ(after, std::vector<ChannelMessage>{on60});
}

// A controller counts as a press at 127 but not at 0, whereas a note-off is not a press even with
// a release velocity of 64.
TEST(Parser, PressesAreNoteOnsAndControllersOffZero) {
    EXPECT_TRUE((ChannelMessage{Kind::noteOn, 0, 1, 1}).isPress());
    EXPECT_FALSE((ChannelMessage{Kind::noteOff, 0, 1, 64}).isPress());
    EXPECT_TRUE((ChannelMessage{Kind::controlChange, 0, 1, 127}).isPress());
    EXPECT_FALSE((ChannelMessage{Kind::controlChange, 0, 1, 0}).isPress());
}

} // namespace
