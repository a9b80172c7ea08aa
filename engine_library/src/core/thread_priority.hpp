// The threads a show's timing rests on (the sound capture and its analysis, the device output, the
// render loop, the effect host's frame runners) ask for a higher scheduling priority than the user's
// other programs: a lower nice value where this process may set one, else through the desktop's
// real-time service (RealtimeKit, on the system bus, as sound servers ask it). Where neither grants it
// they run as before; the first refusal is logged once.
#pragma once

#include <string_view>

namespace gl {

// For the calling thread; `what` names it in the one log line. Never throws.
void raiseThreadPriority(std::string_view what) noexcept;

// The nice value asked for.
inline constexpr int kRaisedNice = -10;

} // namespace gl
