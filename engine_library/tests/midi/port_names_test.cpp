// Port ids that stay the same when a MIDI API numbers its ports afresh.
#include "midi/port_names.hpp"

#include <gtest/gtest.h>

using gl::midi::PortNaming;

namespace {

// The text in listed is the name as the MIDI API gives it, and stable is what must remain of it
// from one session to the next.
struct NameCase {
    std::string name;
    PortNaming naming;
    std::string listed;
    std::string stable;
};

class StablePortName : public testing::TestWithParam<NameCase> {};

TEST_P(StablePortName, DropsWhatChangesBetweenSessions) {
    EXPECT_EQ(gl::midi::stablePortName(GetParam().naming, GetParam().listed), GetParam().stable);
}

// For ALSA a trailing " 28:0" goes only when both numbers are there and a name stands before it:
// "Pads 12:" and "12:0" stay whole. For Windows a space and the digits after it go, however many
// digits there are. Plain names are left alone, even one that ends in " 1".
INSTANTIATE_TEST_SUITE_P(
    Names, StablePortName,
    testing::Values(NameCase{"alsaAddress", PortNaming::alsa, "Launchpad Mini:Launchpad Mini MIDI 1 28:0",
                             "Launchpad Mini:Launchpad Mini MIDI 1"},
                    NameCase{"alsaThrough", PortNaming::alsa, "Midi Through:Midi Through Port-0 14:0",
                             "Midi Through:Midi Through Port-0"},
                    NameCase{"alsaWithoutAddress", PortNaming::alsa, "Pads", "Pads"},
                    NameCase{"alsaHalfAddress", PortNaming::alsa, "Pads 12:", "Pads 12:"},
                    NameCase{"alsaAddressAlone", PortNaming::alsa, "12:0", "12:0"},
                    NameCase{"windowsIndex", PortNaming::windowsMm, "nanoKONTROL2 1", "nanoKONTROL2"},
                    NameCase{"windowsTwoDigitIndex", PortNaming::windowsMm, "Keys 10", "Keys"},
                    NameCase{"windowsWithoutIndex", PortNaming::windowsMm, "Keys", "Keys"},
                    NameCase{"jackAsListed", PortNaming::plain, "a2j:Pads 1", "a2j:Pads 1"}),
    [](const testing::TestParamInfo<NameCase> &p) { return p.param.name; });

// "Pad 0" and "Pad 2" both shorten to "Pad". The first keeps the bare name as its unique id and
// the second becomes "Pad#2"; the "Keys" port between them does not add to the count. The shown
// name stays "Pad" for both, so only the unique id tells them apart.
TEST(PortIds, PortsOfTheSameNameGetACount) {
    const auto ids = gl::midi::portIds(PortNaming::windowsMm, {"Pad 0", "Keys 1", "Pad 2"});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0].name, "Pad");
    EXPECT_EQ(ids[1].name, "Keys");
    EXPECT_EQ(ids[2].name, "Pad");
    EXPECT_EQ(std::get<gl::model::MidiPortUniqueId_String>(ids[0].uniqueId).field0, "Pad");
    EXPECT_EQ(std::get<gl::model::MidiPortUniqueId_String>(ids[2].uniqueId).field0, "Pad#2");
    EXPECT_NE(ids[0], ids[2]);
}

// Once the addresses are gone, the invalid byte 0xFF becomes the replacement character (EF BF BD)
// and the escape byte 0x1B vanishes, which leaves two equal names. Counting before the cleaning
// would take them for different ports and give both the same id.
TEST(PortIds, NamesFromTheSystemAreCleanedBeforeTheyAreCounted) {
    // Two ports whose names differ only in bytes that are not shown stay apart by their count.
    const auto ids = gl::midi::portIds(PortNaming::alsa, {"Pads\xff\x1b 20:0", "Pads\xff 21:0"});
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].name, "Pads\xef\xbf\xbd");
    EXPECT_EQ(ids[1].name, ids[0].name);
    EXPECT_EQ(std::get<gl::model::MidiPortUniqueId_String>(ids[1].uniqueId).field0, "Pads\xef\xbf\xbd#2");
}

} // namespace
