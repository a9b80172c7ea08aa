// The figures --report-startup prints, shared with the benchmarks' hello-world window so
// that both are measured the same way.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace gl {

// Prints the start-up figures of a window, one line each on stdout:
//   "window shown after N ms" / "at monotonic N us" / "with cpu N ms"  the turn after the
//       window's first paint (whatever it showed)
//   "frame painted after N ms" / "at monotonic N us" / "with cpu N ms"  the turn after the
//       first frame in which every visible widget of the watched window has been painted
//       (the last such frame while widgets still appear: pages fill in from the engine)
//   "idle cpu N ms"  the CPU of all threads one second after that frame
// Then it waits for its standard input to end (the benchmark reads the memory from
// outside meanwhile) and calls done. `sinceMainMs` gives the milliseconds since main.
class StartupReport : public QObject {
    Q_OBJECT
public:
    StartupReport(std::function<qint64()> sinceMainMs, QObject *parent = nullptr);
    // After the window's first paint.
    void windowPainted();
    // The first page stands in window: wait for its first full frame.
    void watchFrame(QWidget *window, std::function<void()> done);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkFrame();
    void frameSettled();
    void waitForInputEnd();

    struct Moment {
        qint64 sinceMainMs = -1;
        long long monotonicUs = -1;
        long long cpuMs = -1;
    };

    std::function<qint64()> sinceMainMs_;
    std::function<void()> done_;
    QPointer<QWidget> window_;
    QHash<const QWidget *, QPointer<QWidget>> painted_;
    bool windowPainted_ = false;
    bool checkPending_ = false;
    bool frameComplete_ = false;
    bool settled_ = false;
    Moment frame_;
    QTimer *quiet_ = nullptr;
};

} // namespace gl
