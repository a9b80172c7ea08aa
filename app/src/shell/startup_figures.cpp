#include "shell/startup_figures.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace gl {

namespace {

// A frame is taken as the full one once no widget has appeared for this long after it.
constexpr int kQuietMs = 500;
// A frame that never completes (a widget that never paints) is reported as such.
constexpr int kGiveUpMs = 8000;

long long monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long long processCpuMs() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<long long>(cpu.tv_sec) * 1000 + cpu.tv_nsec / 1000000;
}

// One line each on stdout, flushed, for the benchmark that reads them.
void print(const QString &line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Widgets that can be painted: shown, with some area inside their parents.
bool paintable(const QWidget *w) { return w->isVisible() && !w->visibleRegion().isEmpty(); }

QString describe(const QWidget *w) {
    const QString name = w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + (name.isEmpty() ? QString() : QLatin1Char('#') + name);
}

} // namespace

StartupReport::StartupReport(std::function<qint64()> sinceMainMs, QObject *parent)
    : QObject(parent), sinceMainMs_(std::move(sinceMainMs)) {}

void StartupReport::windowPainted() {
    if (windowPainted_) return;
    windowPainted_ = true;
    // Shown means painted: the figures are taken on the turn after the window's first
    // paint, when its picture has gone to the display.
    QTimer::singleShot(0, this, [this] {
        print(QStringLiteral("window shown after %1 ms").arg(sinceMainMs_()));
        print(QStringLiteral("window shown at monotonic %1 us").arg(monotonicMicroseconds()));
        print(QStringLiteral("window shown with cpu %1 ms").arg(processCpuMs()));
    });
}

void StartupReport::watchFrame(QWidget *window, std::function<void()> done) {
    window_ = window;
    done_ = std::move(done);
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    quiet_->setInterval(kQuietMs);
    connect(quiet_, &QTimer::timeout, this, &StartupReport::frameSettled);
    QCoreApplication::instance()->installEventFilter(this);
    QTimer::singleShot(kGiveUpMs, this, [this] {
        if (settled_) return;
        QStringList missing;
        if (window_)
            for (const QWidget *w : window_->findChildren<QWidget *>())
                if (paintable(w) && !painted_.value(w)) missing << describe(w);
        print(QStringLiteral("frame incomplete: ") + missing.join(QLatin1Char(' ')));
        settled_ = true;
        if (done_) done_();
    });
}

bool StartupReport::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Paint && !settled_ && window_ && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w == window_ || window_->isAncestorOf(w)) {
            painted_.insert(w, w);
            // Once per turn: a frame paints many widgets.
            if (!checkPending_) {
                checkPending_ = true;
                QTimer::singleShot(0, this, &StartupReport::checkFrame);
            }
        }
    }
    return false;
}

void StartupReport::checkFrame() {
    checkPending_ = false;
    if (settled_ || !window_) return;
    bool complete = paintable(window_);
    for (const QWidget *w : window_->findChildren<QWidget *>()) {
        if (paintable(w) && !painted_.value(w)) {
            complete = false;
            break;
        }
    }
    if (!complete) {
        frameComplete_ = false;
        quiet_->stop();
        return;
    }
    if (frameComplete_) return; // a repaint of a frame already complete
    frameComplete_ = true;
    frame_ = {sinceMainMs_(), monotonicMicroseconds(), processCpuMs()};
    quiet_->start();
}

void StartupReport::frameSettled() {
    settled_ = true;
    QCoreApplication::instance()->removeEventFilter(this);
    print(QStringLiteral("frame painted after %1 ms").arg(frame_.sinceMainMs));
    print(QStringLiteral("frame painted at monotonic %1 us").arg(frame_.monotonicUs));
    print(QStringLiteral("frame painted with cpu %1 ms").arg(frame_.cpuMs));
    const qint64 idleLeft = std::max<qint64>(0, frame_.sinceMainMs + 1000 - sinceMainMs_());
    QTimer::singleShot(int(idleLeft), this, [this] {
        print(QStringLiteral("idle cpu %1 ms").arg(processCpuMs()));
        waitForInputEnd();
    });
}

void StartupReport::waitForInputEnd() {
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input, &QSocketNotifier::activated, this, [this, input] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) return;
        input->setEnabled(false);
        if (done_) done_();
    });
}

} // namespace gl
