#include "midi/midi_parser.hpp"

namespace gl::midi {

namespace {

// Data bytes of a channel message by its status nibble.
uint8_t dataLength(uint8_t status) {
    const uint8_t type = status & 0xF0;
    return type == 0xC0 || type == 0xD0 ? 1 : 2;
}

// Data bytes of a system common message; the undefined ones carry none.
uint8_t systemCommonLength(uint8_t status) {
    switch (status) {
    case 0xF1: return 1; // time code quarter frame
    case 0xF2: return 2; // song position
    case 0xF3: return 1; // song select
    default: return 0;
    }
}

} // namespace

bool MidiParser::takeByte(uint8_t byte, ChannelMessage &out) {
    if (byte >= 0xF8) return false; // real-time bytes may stand anywhere and change nothing
    if (byte & 0x80) {
        // Any status byte ends a SysEx and a message still missing data bytes.
        inSysEx_ = false;
        have_ = 0;
        skip_ = 0;
        if (byte < 0xF0) {
            status_ = byte;
        } else {
            // System messages cancel running status.
            status_ = 0;
            if (byte == 0xF0) inSysEx_ = true;
            else skip_ = systemCommonLength(byte);
        }
        return false;
    }
    if (inSysEx_) return false;
    if (skip_ > 0) {
        --skip_;
        return false;
    }
    if (status_ == 0) return false; // a data byte without a status to belong to
    data_[have_++] = byte;
    if (have_ < dataLength(status_)) return false;
    have_ = 0;
    const uint8_t type = status_ & 0xF0;
    const uint8_t channel = status_ & 0x0F;
    switch (type) {
    case 0x80: out = {ChannelMessage::Kind::noteOff, channel, data_[0], data_[1]}; return true;
    case 0x90:
        // A note on without velocity is how many controllers send a note off.
        out = {data_[1] == 0 ? ChannelMessage::Kind::noteOff : ChannelMessage::Kind::noteOn, channel, data_[0], data_[1]};
        return true;
    case 0xB0: out = {ChannelMessage::Kind::controlChange, channel, data_[0], data_[1]}; return true;
    default: return false; // aftertouch, program change, pitch bend: not reported
    }
}

} // namespace gl::midi
