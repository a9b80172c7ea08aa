#include "shell/app.h"
#include "core/log.h"
#include "theme/app_layouts.h"

#include "data/app_nav.h"
#include "core/async.h"
#include "data/app_events.h"
#include "data/app_updates.h"
#include "data/cloud.h"
#include "data/signal_data.h"
#include "engine/api/initialize.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "shell/home.h"
#include "shell/release_notes.h"
#include "shell/status_widget.h"
#include "theme/app_theme.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/title_bar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <cmath>
#include <cstdio>

namespace gl {

namespace {

// One level of the provider stack: its service (a QObject child) is found by everything
// inside it. The inner levels go before this level's own service when it is destroyed.
class ProviderScope : public QWidget {
public:
    explicit ProviderScope(const QString &name, QWidget *parent = nullptr, QColor surface = Qt::transparent)
        : QWidget(parent), surface_(surface) {
        setObjectName(name);
        columnLayout(this, 0);
    }
    ~ProviderScope() override { delete child_; }

    ProviderScope *nest(const QString &name) {
        auto *inner = new ProviderScope(name, this);
        setChild(inner);
        return inner;
    }
    void setChild(QWidget *child) {
        child_ = child;
        child->setParent(this);
        layout()->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (surface_.alpha() == 0) return;
        QPainter p(this);
        p.fillRect(rect(), surface_);
    }

private:
    QColor surface_;
    QPointer<QWidget> child_;
};

// The bare start-up screen: no theme, no title bar, no frame.
QWidget *startingScreen() {
    auto *screen = new QWidget;
    screen->setObjectName(QStringLiteral("startingScreen"));
    screen->setAutoFillBackground(true);
    QPalette pal = screen->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    screen->setPalette(pal);
    auto *layout = new QVBoxLayout(screen);
    auto *label = new PlainLabel(QStringLiteral("Starting..."), screen);
    label->setObjectName(QStringLiteral("startingText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setLayoutDirection(Qt::LeftToRight);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return screen;
}

void printFailure(const char *what, std::exception_ptr error) {
    logError(QString::fromLatin1(what) + QStringLiteral(": ") + describeException(error));
}

// The engine refuses to start on a data directory another process holds with this ending.
bool isDataDirectoryInUse(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineCallError &e) {
        return e.message().contains(QLatin1String("is in use by another GlimmerLoom"));
    } catch (...) {
        return false;
    }
}

} // namespace

// --- AppWindow ---

AppWindow::AppWindow(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("appWindow"));
    setWindowTitle(QStringLiteral("GlimmerLoom"));
    columnLayout(this, 0);
}

void AppWindow::setContent(QWidget *content) {
    if (content_) content_->deleteLater();
    content_ = content;
    content->setParent(this);
    layout()->addWidget(content);
    content->show();
}

void AppWindow::closeNow() {
    closing_ = true;
    close();
}

void AppWindow::closeEvent(QCloseEvent *event) {
    // Before the frame stands there is no exit handler: the application ends at once.
    if (closing_ || !exitHandler_) {
        event->accept();
        return;
    }
    event->ignore();
    exitHandler_();
}

void AppWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    emit resized(size());
}

void AppWindow::paintEvent(QPaintEvent *) { emit painted(); }

void AppWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!everShown_) {
        everShown_ = true;
        emit shown();
    }
}

// --- AppLifecycle ---

AppLifecycle::AppLifecycle(AppWindow *window, std::function<QCoro::Task<void>()> shutdown, QWidget *frame,
                           int shutdownTimeoutMs, QObject *parent)
    : QObject(parent), window_(window), shutdown_(std::move(shutdown)), frame_(frame), timeoutMs_(shutdownTimeoutMs) {
    window->setExitHandler([this] {
        if (pending_) return;
        pending_ = true;
        detach(handleExitRequest(), QStringLiteral("exit request"));
    });
}

AppLifecycle::~AppLifecycle() {
    if (window_) window_->setExitHandler(nullptr);
}

QCoro::Task<void> AppLifecycle::handleExitRequest() {
    LifetimeGuard guard(this);
    // Unsaved edits first: the guard's dialog may keep the window open.
    bool leave = true;
    if (AppNavigation *nav = frame_ ? frame_->findChild<AppNavigation *>() : nullptr) {
        try {
            leave = co_await nav->requestNavigation();
        } catch (...) {
            printFailure("navigation guard", std::current_exception());
            leave = false;
        }
        if (!guard) co_return;
    }
    if (!leave) {
        pending_ = false;
        emit exitRefused();
        co_return;
    }

    // The engine is stopped before the window closes, but a failing or silent engine
    // does not keep the application alive.
    auto *wait = new ExitWait(this);
    QPointer<ExitWait> waitRef(wait);
    auto stop = [](std::function<QCoro::Task<void>()> shutdown, QPointer<ExitWait> w) -> QCoro::Task<void> {
        try {
            co_await shutdown();
        } catch (...) {
            printFailure("shutdownEngine failed; exiting anyway", std::current_exception());
        }
        if (w) w->finish();
    };
    detach(stop(shutdown_, waitRef), QStringLiteral("shutdownEngine"));
    const int timeout = timeoutMs_;
    QTimer::singleShot(timeout, wait, [wait, timeout] {
        if (!wait->finished())
            logWarning(QStringLiteral("shutdownEngine did not answer within %1 ms; exiting anyway").arg(timeout));
        wait->finish();
    });
    if (!wait->finished()) co_await qCoro(wait, &ExitWait::done);
    if (!guard) co_return;
    wait->deleteLater();
    // Never from inside the close event that asked (a nested close is dropped).
    if (window_) QTimer::singleShot(0, window_, [w = window_] { if (w) w->closeNow(); });
}

// --- App ---

App::App(HomeBuilder home, QObject *parent) : QObject(parent), home_(std::move(home)), window_(new AppWindow) {
    if (!home_) {
        home_ = [](QWidget *host) -> QWidget * {
            auto *wrapper = new ReleaseNotesWrapper(host);
            wrapper->setChild(new Home(wrapper));
            return wrapper;
        };
    }
    window_->setContent(startingScreen());
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, [this] {
        if (pendingStore_) detach(storeSize(*pendingStore_), QStringLiteral("window size store"));
        pendingStore_.reset();
    });
    connect(window_, &AppWindow::resized, this, &App::saveWindowSize);
}

App::~App() {
    // Without waiting: nothing is left to wait with.
    detach(shutdownEngine(), QStringLiteral("shutdownEngine"));
    delete window_;
}

void App::start() {
    // The window is shown once the first frame has been drawn.
    QTimer::singleShot(0, this, [this] { detach(onWindowReady(), QStringLiteral("window ready")); });
    detach(readFirstConfig(), QStringLiteral("UIConfig.read"));
    detach(startEngine(), QStringLiteral("initializeEngine"));
}

QCoro::Task<void> App::readFirstConfig() {
    LifetimeGuard guard(this);
    auto read = UIConfig::read();
    const UIConfig config = co_await std::move(read);
    if (!guard) co_return;
    config_ = config;
    saveWindowSize(window_->size());
}

QCoro::Task<void> App::startEngine() {
    LifetimeGuard guard(this);
    std::exception_ptr failure;
    auto init = catchFailure([this] { return initializeEngine(); }, failure);
    co_await std::move(init);
    if (!guard) co_return;
    if (failure) {
        // A failure leaves "Starting..." in place, but for one the user can end: another
        // GlimmerLoom has the data directory, and this one touches nothing of it.
        if (isDataDirectoryInUse(failure)) {
            if (auto *text = window_->findChild<QLabel *>(QStringLiteral("startingText")))
                text->setText(AppLocalizations::of(window_).dataDirectoryInUse());
        }
        printFailure("initializeEngine", failure);
        co_return;
    }
    engineReady_ = true;
    build();
}

QCoro::Task<void> App::onWindowReady() {
    LifetimeGuard guard(this);
    QSize size = kFallbackSize;
    try {
        auto read = UIConfig::read();
        const UIConfig stored = co_await std::move(read);
        if (std::isfinite(stored.windowWidth()) && std::isfinite(stored.windowHeight()))
            size = QSize(qRound(stored.windowWidth()), qRound(stored.windowHeight()));
    } catch (...) {
        // The window is shown all the same, at the default size.
        printFailure("UIConfig.read", std::current_exception());
    }
    if (!guard) co_return;
    window_->setMinimumSize(kMinimumSize);
    window_->resize(size);
    QScreen *screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect area = screen->availableGeometry();
        QRect frame(QPoint(0, 0), window_->size());
        frame.moveCenter(area.center());
        window_->move(frame.topLeft());
    }
    window_->show();
    emit windowReady();
}

void App::saveWindowSize(QSize size) {
    // Before the first read nothing is known to be stored; before the window was shown its
    // size is not one the user chose.
    if (!config_ || !window_->everShown()) return;
    if (size.width() == config_->windowWidth() && size.height() == config_->windowHeight()) {
        // Back at the stored size: a store still pending would be stale.
        saveTimer_.stop();
        pendingStore_.reset();
        return;
    }
    pendingStore_ = config_->copyWith(double(size.width()), double(size.height()));
    saveTimer_.start();
}

QCoro::Task<void> App::storeSize(UIConfig config) {
    LifetimeGuard guard(this);
    auto write = config.write();
    co_await std::move(write);
    if (!guard) co_return;
    config_ = config;
    emit sizeStored(config);
}

void App::build() {
    // The window first shows what it has ("Starting..."); the frame follows on the next turn.
    if (!window_->everShown()) {
        connect(window_, &AppWindow::shown, this, [this] { QTimer::singleShot(0, this, [this] { build(); }); },
                Qt::SingleShotConnection);
        return;
    }
    if (frame_) return;
    frame_ = buildFrame();
    saveWindowSize(window_->size());
    emit frameBuilt();
}

QWidget *App::buildFrame() {
    // Outermost first; each level publishes its service to everything inside it.
    auto *surface = new ProviderScope(QStringLiteral("surface"), nullptr, AppTheme::canvasColor());
    surface->setFont(AppTheme::textStyle());

    ProviderScope *lifecycle = surface->nest(QStringLiteral("appLifecycle"));
    new AppLifecycle(window_, [] { return shutdownEngine(); }, surface, shutdownTimeoutMs_, lifecycle);

    ProviderScope *updates = lifecycle->nest(QStringLiteral("appUpdates"));
    new AppUpdates(updates);

    ProviderScope *cloud = updates->nest(QStringLiteral("cloud"));
    Cloud::Options cloudOptions;
    cloudOptions.restoreLater = true;
    auto *hub = new Cloud(cloudOptions, cloud);

    ProviderScope *navigation = cloud->nest(QStringLiteral("appNavigation"));
    new AppNavigation(navigation);

    // The signal history (SignalHistory) takes this level.
    ProviderScope *signalHistory = navigation->nest(QStringLiteral("signalHistory"));
    auto *history = new SignalHistoryState(signalHistory, {}, SignalHistoryState::Start::later);

    ProviderScope *events = signalHistory->nest(QStringLiteral("appEvents"));
    new AppEvents(events);

    auto *status = new StatusWidget(events);
    events->setChild(status);
    status_ = status;

    auto *column = new QWidget(status);
    column->setObjectName(QStringLiteral("windowBase"));
    auto *layout = columnLayout(column, 0);
    titleBar_ = new TitleBar(column);
    layout->addWidget(titleBar_);
    navigator_ = new OverlayHost(column);
    navigator_->setObjectName(QStringLiteral("rootNavigator"));
    layout->addWidget(navigator_, 1);
    status->setChild(column);

    navigator_->pushPage(home_(navigator_));
    // Shown whole: children added to a visible widget would appear one turn later.
    window_->setContent(surface);
    // Once the frame is on screen: the signal history's shaders (and the OpenGL context behind
    // them) and the hub login's read from the secure store (its D-Bus stack) would hold up
    // the first frame.
    connect(window_, &AppWindow::painted, history, [history, hub = QPointer<Cloud>(hub)] {
        QTimer::singleShot(0, history, [history, hub] {
            history->start();
            if (hub) hub->restore();
        });
    }, Qt::SingleShotConnection);
    return surface;
}

} // namespace gl
