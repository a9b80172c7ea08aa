// The MIDI module (libglimmerloom_midi.so, beside the engine library): RtMidi and the MIDI
// systems' client libraries (ALSA, JACK), which the engine opens at the first use of MIDI
// (midi/midi_input.cpp) rather than loading them with itself.
#pragma once

#include "midi/port_names.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gl::midi {

// A client of one MIDI system: one lists the system's ports, one more reads each open port.
struct MidiClient;
// Called on the system's own thread with the bytes of each message read.
using MidiBytes = void (*)(void *user, const unsigned char *bytes, size_t size);

struct MidiModule {
    // A client of the first system that opens, in order (GLIMMERLOOM_MIDI_API's when set);
    // null with each system's reason in `error`.
    MidiClient *(*openSystem)(const char *clientName, PortNaming &naming, std::string &error);
    std::vector<std::string> (*portNames)(MidiClient *system);
    // Port `index` of the system's list, read by a client of its own named `localName`;
    // throws a std::exception with the reason.
    MidiClient *(*openInput)(const MidiClient *system, const char *clientName, unsigned index,
                             const std::string &localName, MidiBytes onBytes, void *user);
    // No callback runs once it returns.
    void (*close)(MidiClient *client) noexcept;
};

// Both sides must be of one build: the table's layout.
inline constexpr uint32_t kMidiModuleLayout = uint32_t(sizeof(MidiModule)) << 8 | uint32_t(sizeof(PortNaming));

inline constexpr const char *kMidiModuleEntry = "glimmerloom_midi_module";
using MidiModuleEntry = const MidiModule *(*)(uint32_t layout);

// The engine's side: the module of this build, opened at the first call; null with the
// reason in `error` when there is none.
const MidiModule *midiModule(std::string &error);

} // namespace gl::midi
