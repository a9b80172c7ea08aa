// The one rule for a name that comes from outside the process (a fixture device, a MIDI
// port, an audio device, a discovery answer): the application shows these texts, and
// a reply carrying bytes that are not UTF-8 would be refused whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gl {

inline constexpr size_t kOutsideNameMaxChars = 64;

// Invalid UTF-8 replaced by U+FFFD, control characters (C0, DEL, C1) dropped, spaces
// trimmed, at most maxChars characters (cut between whole characters).
std::string cleanName(std::string_view raw, size_t maxChars = kOutsideNameMaxChars);

// The same rule for a text that identifies an outside thing (an audio device's id made of
// its name): long enough that ids stay apart.
inline constexpr size_t kOutsideIdMaxChars = 512;

} // namespace gl
