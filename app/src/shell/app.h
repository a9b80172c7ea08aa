// The application object: starts the engine behind a "Starting..." screen, sizes and
// shows the frameless window, stores its size, builds the provider stack of app-wide
// services around the page navigator, and stops the engine before the window closes.
#pragma once

#include "engine/api/ui.h"
#include "shell/status_widget.h"
#include "widgets/overlay_host.h"
#include "widgets/title_bar.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace gl {

class AppNavigation;

// The frameless top-level window. A close request goes to the exit handler, if one is
// in place, which closes the window itself once it may.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(QWidget *parent = nullptr);

    void setContent(QWidget *content); // replaces the previous content
    QWidget *content() const { return content_; }

    using ExitHandler = std::function<void()>;
    void setExitHandler(ExitHandler handler) { exitHandler_ = std::move(handler); }
    // Closes without asking the exit handler again.
    void closeNow();
    bool everShown() const { return everShown_; }

signals:
    void resized(QSize size);
    void shown();
    // At the start of every paint of the whole window; what waits for the picture to be
    // on screen goes on from the next event-loop turn.
    void painted();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<QWidget> content_;
    ExitHandler exitHandler_;
    bool closing_ = false;
    bool everShown_ = false;
};

// Resolves once, on the first of done() and the deadline.
class ExitWait : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void finish() {
        if (finished_) return;
        finished_ = true;
        emit done();
    }
    bool finished() const { return finished_; }
signals:
    void done();

private:
    bool finished_ = false;
};

// The exit handler of the application frame: asks the navigation guard, stops the engine
// (for at most shutdownTimeoutMs), then lets the window close.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    AppLifecycle(AppWindow *window, std::function<QCoro::Task<void>()> shutdown, QWidget *frame,
                 int shutdownTimeoutMs, QObject *parent = nullptr);
    ~AppLifecycle() override;

    bool exitPending() const { return pending_; }

signals:
    void exitRefused();

private:
    QCoro::Task<void> handleExitRequest();

    QPointer<AppWindow> window_;
    std::function<QCoro::Task<void>()> shutdown_;
    QPointer<QWidget> frame_;
    int timeoutMs_;
    bool pending_ = false;
};

class App : public QObject {
    Q_OBJECT
public:
    // What fills the root page navigator (the release-notes check around Home by default).
    using HomeBuilder = std::function<QWidget *(QWidget *parent)>;

    static constexpr int kSaveDelayMs = 500;
    static constexpr int kShutdownTimeoutMs = 5000;
    static constexpr QSize kMinimumSize{500, 400};
    static constexpr QSize kFallbackSize{1280, 800};

    explicit App(HomeBuilder home = {}, QObject *parent = nullptr);
    ~App() override;

    // Starts the engine and the first size read, and schedules onWindowReady.
    void start();

    AppWindow *window() const { return window_; }
    bool engineReady() const { return engineReady_; }
    const std::optional<UIConfig> &config() const { return config_; }
    bool saveScheduled() const { return saveTimer_.isActive(); }
    int saveRemainingMs() const { return saveTimer_.remainingTime(); } // -1 when none is scheduled

    // The parts of the frame, once built.
    QWidget *frame() const { return frame_; }
    TitleBar *titleBar() const { return titleBar_; }
    OverlayHost *rootNavigator() const { return navigator_; }
    StatusWidget *statusWidget() const { return status_; }

    void setShutdownTimeoutMs(int ms) { shutdownTimeoutMs_ = ms; }

signals:
    void windowReady();
    void frameBuilt();
    void sizeStored(gl::UIConfig config);

private:
    QCoro::Task<void> onWindowReady();
    QCoro::Task<void> readFirstConfig();
    QCoro::Task<void> startEngine();
    void saveWindowSize(QSize size);
    QCoro::Task<void> storeSize(UIConfig config);
    void build();
    QWidget *buildFrame();

    HomeBuilder home_;
    AppWindow *window_;
    bool engineReady_ = false;
    std::optional<UIConfig> config_;
    std::optional<UIConfig> pendingStore_;
    QTimer saveTimer_;
    int shutdownTimeoutMs_ = kShutdownTimeoutMs;
    QPointer<QWidget> frame_;
    QPointer<TitleBar> titleBar_;
    QPointer<OverlayHost> navigator_;
    QPointer<StatusWidget> status_;
};

} // namespace gl
