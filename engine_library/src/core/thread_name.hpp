// Names the calling thread as the system's tools show it (top -H, perf, /proc/<pid>/task/*/comm),
// so a look at a running application tells the engine's threads apart. At most 15 characters.
// runThread is every engine thread's entry: named, and no exception ever leaves it.
#pragma once

#include "core/log.hpp"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace gl {

inline void nameThisThread(const char *name) noexcept {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

// Names the thread and runs its body. A failure the body lets out is reported and ends the
// thread as if its work were done, so its owner's stop still joins it; an escaping exception
// would end the whole process.
template <typename Body>
void runThread(const char *name, Body &&body) noexcept {
    nameThisThread(name);
    try {
        body();
    } catch (...) {
        logError({"thread ", name, " stopped: ", currentFailure()});
    }
}

} // namespace gl
