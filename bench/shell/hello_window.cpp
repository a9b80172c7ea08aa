// The reference for the start-up benchmark: the smallest Qt Widgets window, a label in
// a window of the application's first size, reporting the same figures the same way as
// the application's --report-startup.
#include "shell/startup_figures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

namespace {

class HelloWindow : public QLabel {
public:
    explicit HelloWindow(gl::StartupReport *report) : QLabel(QStringLiteral("Hello, world")), report_(report) {}

protected:
    void paintEvent(QPaintEvent *event) override {
        QLabel::paintEvent(event);
        report_->windowPainted();
    }

private:
    gl::StartupReport *report_;
};

} // namespace

int main(int argc, char **argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    gl::StartupReport report([&sinceStart] { return sinceStart.elapsed(); });
    HelloWindow window(&report);
    window.setAlignment(Qt::AlignCenter);
    window.resize(1280, 800);
    window.show();
    // --stay: the window stays open (the idle benchmark measures it idling).
    const bool stay = app.arguments().contains(QStringLiteral("--stay"));
    report.watchFrame(&window, [&window, stay] {
        if (!stay) window.close();
    });
    return QApplication::exec();
}
