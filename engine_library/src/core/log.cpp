/*
 * Joins a line's pieces behind the prefix into one string, then, under one mutex, gives it to the
 * installed sink without the prefix or writes it to a console stream with a newline. The sink is
 * guarded by that mutex; the prefix is an atomic pointer read without it.
 */
#include "core/log.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

namespace gl {

namespace {

struct LogState {
    std::mutex mutex;
    LogSink sink;
};

LogState &logState() {
    static LogState *state = new LogState(); // never destroyed: threads may log during exit
    return *state;
}

std::atomic<const char *> g_logPrefix{"glimmerloom engine: "};

} // namespace

void logLine(LogLevel level, LogPieces pieces) noexcept {
    LogState &state = logState();
    try {
        std::string whole = g_logPrefix.load(std::memory_order_relaxed);
        const size_t lineStart = whole.size();
        for (std::string_view piece : pieces) whole.append(piece);
        // Held while the sink runs, and not recursive: a sink must not log or call setLogSink
        // itself.
        std::lock_guard lock(state.mutex);
        if (state.sink) {
            state.sink(level, std::string_view(whole).substr(lineStart));
            return;
        }
        whole.push_back('\n');
        std::FILE *to = level == LogLevel::info ? stdout : stderr;
        std::fwrite(whole.data(), 1, whole.size(), to);
        std::fflush(to);
    } catch (...) {
        // Out of memory, or a sink that threw: the line is lost, the caller goes on.
    }
}

void setLogSink(LogSink sink) {
    LogState &state = logState();
    std::lock_guard lock(state.mutex);
    state.sink = std::move(sink);
}

// Only the pointer is kept, so the text must outlive all later logging.
void setLogPrefix(const char *prefix) noexcept { g_logPrefix.store(prefix, std::memory_order_relaxed); }

const char *currentFailure() noexcept {
    if (!std::current_exception()) return "no failure";
    try {
        // Rethrown only to learn its type; with no exception in flight this would end the process,
        // hence the check above.
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

void logCheckFailed(const char *condition, const char *file, int line) noexcept {
    char number[16];
    std::snprintf(number, sizeof number, "%d", line);
    logError({"check failed: ", condition, " at ", file, ":", number});
}

} // namespace gl
