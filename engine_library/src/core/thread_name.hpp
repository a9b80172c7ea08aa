// Names the calling thread as the system's tools show it (top -H, perf, /proc/<pid>/task/*/comm),
// so a look at a running application tells the engine's threads apart. At most 15 characters.
#pragma once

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

} // namespace gl
