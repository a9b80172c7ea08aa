/*
 * Builds an id from the prefix, a dash and 32 hex digits: 96 random bits, then the low 32 bits of
 * a process-wide counter.
 */
#include "core/ids.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>

namespace gl {

std::string freshId(std::string_view prefix) {
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    static std::atomic<uint64_t> counter{0};
    uint64_t a, b;
    {
        // The generator is shared and not thread-safe, so both draws happen under the lock.
        std::lock_guard lock(mutex);
        a = random();
        b = random();
    }
    const uint64_t n = ++counter;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%016llx%08llx%08llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b & 0xffffffffu), static_cast<unsigned long long>(n & 0xffffffffu));
    return std::string(prefix) + "-" + buf;
}

} // namespace gl
