// Every console line of the engine goes through logLine: one prefix ("glimmerloom engine: "),
// one place that decides where a line goes. Info lines go to standard output, warnings and
// errors to standard error, a line at a time whatever the thread. The modules opened at run
// time (audio, MIDI, JavaScript) compile a copy of their own: their lines reach the console,
// never a test's sink.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

namespace gl {

enum class LogLevel { info, warning, error };

// A line may come in pieces, joined here: nothing is allocated before the call, so a catch
// block of a noexcept function can log what it caught.
using LogPieces = std::initializer_list<std::string_view>;
void logLine(LogLevel level, LogPieces pieces) noexcept;
inline void logLine(LogLevel level, std::string_view line) noexcept { logLine(level, {line}); }
inline void logInfo(LogPieces pieces) noexcept { logLine(LogLevel::info, pieces); }
inline void logInfo(std::string_view line) noexcept { logLine(LogLevel::info, {line}); }
inline void logWarning(LogPieces pieces) noexcept { logLine(LogLevel::warning, pieces); }
inline void logWarning(std::string_view line) noexcept { logLine(LogLevel::warning, {line}); }
inline void logError(LogPieces pieces) noexcept { logLine(LogLevel::error, pieces); }
inline void logError(std::string_view line) noexcept { logLine(LogLevel::error, {line}); }

// Tests: receive every line (without the prefix) instead of the console; an empty function
// restores it. The sink is called on the logging thread, one line at a time.
using LogSink = std::function<void(LogLevel, std::string_view)>;
void setLogSink(LogSink sink);

// A program of its own (the effect host) names itself in its lines instead of the engine.
void setLogPrefix(const char *prefix) noexcept;

// Inside a catch block: what the exception being handled says ("unknown failure" for one
// that is no std::exception). Valid until the block ends.
const char *currentFailure() noexcept;

// GL_CHECK's report: the condition and its place.
void logCheckFailed(const char *condition, const char *file, int line) noexcept;

} // namespace gl

// A "cannot happen" that happens: when `cond` is false the place is logged and `action` taken
// (return a fallback, continue, break). Never aborts, in any build.
#define GL_CHECK(cond, action)                                                                                         \
    do {                                                                                                               \
        if (!(cond)) [[unlikely]] {                                                                                    \
            ::gl::logCheckFailed(#cond, __FILE__, __LINE__);                                                           \
            action;                                                                                                    \
        }                                                                                                              \
    } while (false)
