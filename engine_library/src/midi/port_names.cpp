/*
 * Turns port names as a MIDI API lists them into port ids. portIds strips each name with
 * stablePortName, cleans the result, and counts repeats within that one list, so list order
 * decides which of several equal ports gets which number. uniqueIdKey flattens either kind of
 * unique id into one text.
 */
#include "midi/port_names.hpp"

#include "core/outside_name.hpp"

#include <cctype>
#include <map>
#include <variant>

namespace gl::midi {

namespace {

// The length of s without a trailing run of digits; npos when there is none.
size_t withoutTrailingDigits(const std::string &s, size_t end) {
    size_t i = end;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    // Returns npos instead of end, so callers can tell "no digits" from a position.
    return i == end ? std::string::npos : i;
}

} // namespace

std::string stablePortName(PortNaming naming, const std::string &listed) {
    switch (naming) {
    case PortNaming::alsa: {
        // "Device:Device MIDI 1 24:0" → "Device:Device MIDI 1"
        const size_t port = withoutTrailingDigits(listed, listed.size());
        if (port == std::string::npos || port == 0 || listed[port - 1] != ':') break;
        // For "Device:Device MIDI 1 24:0", port is 24, just past the colon; scanning back from 23
        // gives client 21, and 20 characters remain.
        const size_t client = withoutTrailingDigits(listed, port - 1);
        if (client == std::string::npos || client == 0 || listed[client - 1] != ' ') break;
        return listed.substr(0, client - 1);
    }
    case PortNaming::windowsMm: {
        // "nanoKONTROL2 1" → "nanoKONTROL2"
        const size_t index = withoutTrailingDigits(listed, listed.size());
        if (index == std::string::npos || index == 0 || listed[index - 1] != ' ') break;
        return listed.substr(0, index - 1);
    }
    case PortNaming::plain: break;
    }
    // A name that lacks the expected ending comes back unchanged.
    return listed;
}

std::string uniqueIdKey(const model::MidiPortUniqueId &id) {
    return std::visit(
        [](const auto &u) {
            using T = std::decay_t<decltype(u)>;
            if constexpr (std::is_same_v<T, model::MidiPortUniqueId_String>) return "s:" + u.field0;
            else return "n:" + std::to_string(u.field0);
        },
        id);
}

std::vector<model::MidiPortId> portIds(PortNaming naming, const std::vector<std::string> &listed) {
    std::vector<model::MidiPortId> out;
    std::map<std::string, int> seen;
    for (const auto &raw : listed) {
        const std::string name = cleanName(stablePortName(naming, raw));
        // Counted after stripping and cleaning, since those steps can make different listed names
        // equal.
        const int count = ++seen[name];
        std::string id = count == 1 ? name : name + "#" + std::to_string(count);
        out.push_back(model::MidiPortId{name, model::MidiPortUniqueId_String{std::move(id)}});
    }
    return out;
}

} // namespace gl::midi
