// The raw bytes of a MIDI input, as any device (or a faulty driver) may deliver them, cut
// into packets at the input's choosing. Every message reported must be a well-formed note or
// controller message, and no packet leaves the parser in a state that loses the next one.
#include "midi/midi_parser.hpp"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "fuzz_midi_parser: %s\n", what);
    std::abort();
}

using Messages = std::vector<gl::midi::ChannelMessage>;

void check(const gl::midi::ChannelMessage &m) {
    if (m.channel > 15 || m.number > 127 || m.value > 127) finding("a message with a value outside MIDI's range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first byte sets the packet length (1 to 32), the rest is the stream.
    if (size < 1) return 0;
    const size_t packet = data[0] % 32 + 1;
    ++data;
    --size;
    gl::midi::MidiParser parser;
    Messages out;
    for (size_t at = 0; at < size; at += packet) {
        const size_t n = std::min(packet, size - at);
        parser.feed(data + at, n, [&](const gl::midi::ChannelMessage &m) {
            check(m);
            out.push_back(m);
        });
    }
    // Whatever came before, a complete message in a packet of its own is read as it stands.
    static constexpr uint8_t kNoteOn[] = {0x93, 0x40, 0x7F};
    Messages last;
    parser.feed(kNoteOn, sizeof kNoteOn, [&](const gl::midi::ChannelMessage &m) { last.push_back(m); });
    if (last != Messages{{gl::midi::ChannelMessage::Kind::noteOn, 3, 0x40, 0x7F}})
        finding("a complete message after other packets was lost or changed");
    return 0;
}
