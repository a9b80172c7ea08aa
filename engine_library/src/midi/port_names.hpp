// How the ports a MIDI API lists become port ids that stay the same across restarts
// and re-plugging: the API's name without the parts it numbers afresh, and a count
// for ports that would otherwise share one id.
#pragma once

#include "model/types.hpp"

#include <string>
#include <vector>

namespace gl::midi {

enum class PortNaming { alsa, windowsMm, plain };

// The listed name without what changes between sessions: ALSA's trailing
// "client:port" numbers, Windows MM's trailing index.
std::string stablePortName(PortNaming naming, const std::string &listed);

// A text that tells unique ids apart: "s:<text>" or "n:<number>".
std::string uniqueIdKey(const model::MidiPortUniqueId &id);

// Port ids of listed names, in order: the name (cleaned as every outside name is), and
// its text as the unique id, the
// second and later ports of the same name with "#2", "#3", ... appended.
std::vector<model::MidiPortId> portIds(PortNaming naming, const std::vector<std::string> &listed);

} // namespace gl::midi
