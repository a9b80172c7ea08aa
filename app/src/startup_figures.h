// The figures --report-startup prints, shared with the benchmarks' hello-world window so
// that both are measured the same way.
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace gl {

// VmRSS of this process in KiB, or -1.
long residentKiB();
// The resident part of the OpenGL driver's files mapped into this process (Mesa, LLVM,
// the GL dispatch libraries), in KiB; 0 while no driver is loaded.
long glDriverResidentKiB();

// Prints the start-up figures of a window: on the turn after its first paint (signalled
// by painted) the time since main and on the monotonic clock and the CPU so far; one
// second after main the CPU of the first second; one second after the frame stands
// (idleFrom) the resident memory with and without the GL driver, then calls done.
// `sinceMainMs` gives the milliseconds since main.
class StartupReport : public QObject {
    Q_OBJECT
public:
    StartupReport(std::function<qint64()> sinceMainMs, QObject *parent = nullptr);
    // After the window's first paint.
    void windowPainted();
    // The frame stands: the idle figures follow a second later, then done.
    void frameBuilt(std::function<void()> done);

private:
    std::function<qint64()> sinceMainMs_;
    bool painted_ = false;
};

} // namespace gl
