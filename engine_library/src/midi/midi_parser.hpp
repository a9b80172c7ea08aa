// Reads the raw bytes of a MIDI input into the channel messages the engine reports:
// note on, note off and control change, each with its channel. Everything else that a
// controller may send (SysEx, system common and real-time bytes, other channel
// messages, stray data bytes, cut-off messages) is skipped without losing the messages
// around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace gl::midi {

struct ChannelMessage {
    enum class Kind : uint8_t { noteOn, noteOff, controlChange };
    Kind kind;
    uint8_t channel; // 0 to 15
    uint8_t number;  // note or controller number
    uint8_t value;   // velocity or controller value

    // A button going down: a note on with a velocity, or a controller moving off zero.
    bool isPress() const { return kind != Kind::noteOff && value > 0; }
    bool operator==(const ChannelMessage &) const = default;
};

// One parser per port. Each packet is one delivery of the MIDI API: running status
// carries over from packet to packet, a message cut off at the end of a packet is dropped.
class MidiParser {
public:
    // Calls emit for each complete note or control-change message, in order.
    template <typename Emit>
    void feed(const uint8_t *bytes, size_t size, Emit &&emit);

private:
    bool takeByte(uint8_t byte, ChannelMessage &out);

    uint8_t status_ = 0;    // running status: the last channel status byte, 0 when none
    uint8_t data_[2] = {};  // data bytes of the message being read
    uint8_t have_ = 0;      // how many of them
    uint8_t skip_ = 0;      // data bytes of a system common message still to skip
    bool inSysEx_ = false;
};

template <typename Emit>
void MidiParser::feed(const uint8_t *bytes, size_t size, Emit &&emit) {
    ChannelMessage message{};
    for (size_t i = 0; i < size; ++i)
        if (takeByte(bytes[i], message)) emit(message);
    // The next packet starts afresh, but under the same running status.
    have_ = 0;
    skip_ = 0;
    inSysEx_ = false;
}

} // namespace gl::midi
