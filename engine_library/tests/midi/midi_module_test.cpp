// An engine whose MIDI module is missing (a broken install): every MIDI call fails with
// the reason, and a port kept open just waits.
#include "midi/midi_input.hpp"

#include "core/engine.hpp"

#include <gmock/gmock.h>

#include <cstdlib>

namespace {

using testing::HasSubstr;

TEST(MidiModule, WithoutItEveryMidiCallFailsWithTheReason) {
    // Before the first use of MIDI in this process: the module is opened once.
    ::setenv("GLIMMERLOOM_MIDI_MODULE", GL_MISSING_MIDI_MODULE, 1);
    auto &input = gl::midi::MidiInput::instance();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            input.available();
            FAIL() << "listed ports without a MIDI module";
        } catch (const gl::EngineFailure &e) {
            EXPECT_THAT(e.what(), HasSubstr("no MIDI input"));
            EXPECT_THAT(e.what(), HasSubstr(GL_MISSING_MIDI_MODULE));
        }
    }
    EXPECT_THROW(input.open(gl::model::MidiPortId{}), gl::EngineFailure);
    input.keepOpen({gl::model::MidiPortId{}}); // no error: it waits for the port
    EXPECT_TRUE(input.openPorts().empty());
    input.shutDown();
}

} // namespace
