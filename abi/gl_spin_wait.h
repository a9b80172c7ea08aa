// Spin, then sleep: for waits that are usually over within microseconds, watching a moment
// costs less than sleeping and being woken (each a system call). Both sides compile it:
// the engine's call worker and effect host channel, the bridge's port registry.
#pragma once

#include <chrono>

namespace gl {

// One pause of a spinning loop: it lets the other hardware thread of the core run.
inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `ready()` or `budget` has passed; whether it became ready. The caller sleeps
// when it did not.
template <typename Ready>
bool spinFor(std::chrono::steady_clock::duration budget, Ready &&ready) {
    const auto until = std::chrono::steady_clock::now() + budget;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready()) return true;
            cpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

// Tries `tries` times to take a lock held only for a few instructions before it blocks.
template <typename Mutex>
void lockSoon(Mutex &mutex, int tries = 200) {
    for (int i = 0; i < tries; ++i) {
        if (mutex.try_lock()) return;
        cpuRelax();
    }
    mutex.lock();
}

} // namespace gl
