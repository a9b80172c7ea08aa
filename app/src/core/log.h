// Every console line of the application goes through logLine: one place decides where a
// line goes. Info lines (those the application prints by design: updater events, the
// licence keys it registers, start-up figures) go to standard output; warnings and errors
// to standard error. The application keeps no log file.
#pragma once

#include <QString>

#include <functional>

namespace gl {

enum class LogLevel { info, warning, error };

void logLine(LogLevel level, const QString &line);
inline void logInfo(const QString &line) { logLine(LogLevel::info, line); }
inline void logWarning(const QString &line) { logLine(LogLevel::warning, line); }
inline void logError(const QString &line) { logLine(LogLevel::error, line); }

// Tests: receive every line instead of the console (an empty function restores it).
using LogSink = std::function<void(LogLevel, const QString &)>;
void setLogSink(LogSink sink);

} // namespace gl
