/*
 * Passes each line to the installed sink or, without one, writes it to a console stream in the
 * local 8-bit encoding.
 */
#include "core/log.h"

#include <cstdio>

namespace gl {

namespace {

LogSink &sink() {
    static LogSink s;
    return s;
}

} // namespace

void logLine(LogLevel level, const QString &line) {
    if (const LogSink &s = sink()) {
        s(level, line);
        return;
    }
    std::FILE *to = level == LogLevel::info ? stdout : stderr;
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fputc('\n', to);
    // Flushed per line, so redirected output appears at once too.
    std::fflush(to);
}

void setLogSink(LogSink s) { sink() = std::move(s); }

} // namespace gl
