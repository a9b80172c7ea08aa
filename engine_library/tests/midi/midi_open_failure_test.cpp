// A present port that does not open, on a JACK server with room for one more input
// only: the connect fails with the port's name, the port is not kept, and the ports
// already in use stay so.
#include "jack_support.hpp"

using namespace miditest;
using libtest::call;
using libtest::ok;

namespace {

TEST(MidiOpenFailure, AConnectThatCannotOpenThePortIsAnErrorNamingIt) {
    GL_REQUIRE_JACK();
    VirtualPort first("first"), second("second");
    ASSERT_TRUE(waitUntil([&] {
        const auto names = availableNames();
        return contains(names, first.name()) && contains(names, second.name());
    }));
    ok(connect(first.id()));

    const std::string message = libtest::error(connect(second.id()));
    EXPECT_NE(message.find("cannot open the MIDI port '" + second.name() + "'"), std::string::npos) << message;
    EXPECT_EQ(connectedNames(), std::vector<std::string>{first.name()});
}

} // namespace
