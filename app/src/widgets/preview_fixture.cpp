#include "widgets/preview_fixture.h"
#include "core/log.h"

#include "core/async.h"
#include "core/latest_request.h"
#include "engine/engine_errors.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace gl {

namespace {

constexpr int kThrottleMs = 100;
constexpr int64_t kThrottleMicros = 100'000;
constexpr int kImageHeight = 10;
constexpr int kImageRow = 5;

class SystemClock final : public PreviewClock {
public:
    SystemClock() { elapsed_.start(); }
    int64_t nowMicros() const override { return elapsed_.nsecsElapsed() / 1000; }
    std::unique_ptr<Timer> startTimer(int milliseconds, std::function<void()> fire) override {
        auto timer = std::make_unique<QtTimer>();
        timer->timer.setSingleShot(true);
        QObject::connect(&timer->timer, &QTimer::timeout, std::move(fire));
        timer->timer.start(milliseconds);
        return timer;
    }

private:
    struct QtTimer final : Timer {
        QTimer timer;
    };
    QElapsedTimer elapsed_;
};

void printFailure(const char *what, std::exception_ptr error) {
    logError(QString::fromLatin1(what) + describeException(error));
}

// The effect's identity as far as the engine preview cares: both absent is the same.
bool sameIdentity(const std::optional<Effect> &a, const std::optional<Effect> &b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->id() == b->id() && a->runtime() == b->runtime());
}

} // namespace

std::shared_ptr<PreviewClock> systemPreviewClock() {
    static const std::shared_ptr<PreviewClock> clock = std::make_shared<SystemClock>();
    return clock;
}

int previewLightCount(double width, double lightSize) {
    if (!(lightSize > 0)) lightSize = 20;
    const double fits = std::floor(width / lightSize);
    if (!(fits - 1 >= 1)) return 1; // also a NaN width
    return fits - 1 > 1'000'000 ? 1'000'000 : int(fits - 1);
}

// Everything the engine preview's life depends on. Shared with the coroutines, so a
// deletion that is still running when the widget goes finishes in order.
struct PreviewFixtureFixed::Core : std::enable_shared_from_this<Core> {
    PreviewFixtureConfig config;
    PreviewSources sources;
    int desiredLights = 1;

    std::shared_ptr<FixturePreview> preview;
    StreamSubscription frameSubscription;
    int numLights = 0;
    std::optional<Effect> previewEffect; // the effect the current preview was made for (its identity)
    QImage image;
    LightStripRaster raster;
    // The strip as last drawn, and whether a frame came since.
    QImage picture;
    bool pictureStale = true;
    // Whether the frame image was drawn: until it is, a frame of the same colours draws again.
    bool drawn = false;
    int64_t lastUpdate = 0;
    std::unique_ptr<PreviewClock::Timer> updateTimer;
    // A compile error answers the run of one copy: it is dropped once the owner
    // configured another effect (the editor has cleared its marks for that one).
    LatestRequest effectRuns;
    QPointer<FrameNotifier> frameNotifier;
    QPointer<QWidget> widget;

    bool disposed = false;
    bool busy = false; // an initialisation or replacement is running
    bool deleting = false;

    void repaint() {
        pictureStale = true;
        if (widget) widget->update();
    }

    // After every frame: a changed picture is drawn - with a batch, together with the
    // other strips' frames of the same engine frame.
    void frameCame(bool changed) {
        if (changed) pictureStale = true;
        if (auto *strip = static_cast<PreviewFixtureFixed *>(widget.data())) strip->frameCame(changed);
        if (frameNotifier) frameNotifier->notify();
    }

    // Whether the colours are those the frame image holds already.
    bool showsColors(const RgbColor *colors, int n) const {
        if (image.isNull() || image.width() != n) return false;
        const uchar *row = image.constScanLine(kImageRow);
        for (int i = 0; i < n; ++i)
            if (row[4 * i] != uchar(colors[i].r & 0xFF) || row[4 * i + 1] != uchar(colors[i].g & 0xFF) ||
                row[4 * i + 2] != uchar(colors[i].b & 0xFF))
                return false;
        return true;
    }

    bool needsReplacement() const {
        return numLights != desiredLights || !sameIdentity(previewEffect, config.effect);
    }

    void onFrame(const LightData &frame) {
        if (disposed) return;
        const size_t count = frame.colors ? frame.colors->size() : 0;
        if (count == 0) {
            // Nothing to draw; the next frame with colours brings the strip back.
            image = QImage();
            picture = QImage();
            frameCame(true);
            return;
        }
        const int n = int(std::min<size_t>(count, 16384));
        const RgbColor *colors = frame.colors->data();
        if (showsColors(colors, n)) {
            frameCame(!drawn); // the same picture: nothing to draw again once drawn
            return;
        }
        QImage next(n, kImageHeight, QImage::Format_RGBA8888);
        if (next.isNull()) return;
        std::memset(next.bits(), 0, size_t(next.sizeInBytes()));
        uchar *row = next.scanLine(kImageRow);
        for (int i = 0; i < n; ++i) {
            row[4 * i + 0] = uchar(colors[i].r & 0xFF);
            row[4 * i + 1] = uchar(colors[i].g & 0xFF);
            row[4 * i + 2] = uchar(colors[i].b & 0xFF);
            row[4 * i + 3] = 255;
        }
        image = std::move(next); // the previous image goes here
        drawn = false;
        frameCame(true);
    }

    // Makes an engine preview for n lights and subscribes to its frames. False when it
    // could not be made, or when the widget went meanwhile (then it is deleted at once).
    QCoro::Task<bool> createFixture(int n) {
        auto self = shared_from_this();
        std::shared_ptr<FixturePreview> made;
        try {
            made = co_await FixturePreview::create(n);
        } catch (...) {
            printFailure("failed to create the preview: ", std::current_exception());
            co_return false;
        }
        if (!made) co_return false;
        if (disposed) {
            try {
                co_await made->deleteOnEngine();
            } catch (...) {
                printFailure("failed to delete the preview: ", std::current_exception());
            }
            made->dispose();
            co_return false;
        }
        preview = made;
        previewEffect = config.effect;
        try {
            std::weak_ptr<Core> weak = self;
            frameSubscription = made->stream().listen(
                nullptr,
                [weak](const LightData &frame) {
                    if (auto core = weak.lock()) core->onFrame(frame);
                },
                [](std::exception_ptr error) { printFailure("preview frames failed: ", error); });
        } catch (...) {
            printFailure("failed to start the preview's frames: ", std::current_exception());
        }
        numLights = n;
        repaint();
        co_return true;
    }

    QCoro::Task<void> deleteFixture() {
        auto self = shared_from_this();
        auto current = preview;
        auto subscription = frameSubscription;
        deleting = true;
        if (current) {
            try {
                co_await current->deleteOnEngine();
            } catch (...) {
                printFailure("failed to delete the preview: ", std::current_exception());
            }
        }
        if (subscription) subscription.cancel();
        if (current) current->dispose();
        preview.reset();
        frameSubscription = StreamSubscription();
        deleting = false;
    }

    bool canSend() const { return preview && !deleting && !disposed; }

    // One update: each step reads the inputs as they are when it starts.
    QCoro::Task<void> updateEffect() {
        auto self = shared_from_this();
        if (!canSend()) co_return;
        if (config.colorScheme) {
            co_await preview->setColorScheme(*config.colorScheme);
            if (!canSend()) co_return;
        }
        if (config.effectMix) {
            co_await preview->runEffectMix(*config.effectMix);
            if (!canSend()) co_return;
        }
        if (config.effect) {
            const LatestRequest::Ticket ticket = effectRuns.begin();
            const Effect ran = *config.effect;
            try {
                co_await preview->runEffect(ran);
            } catch (const EffectError &e) {
                if (const auto *compile = std::get_if<EffectError_CompileError>(&e.value())) {
                    if (!disposed && ticket && config.onError) config.onError(*compile);
                } else {
                    printFailure("failed to start effect ", std::current_exception());
                }
            } catch (const EnginePanic &) {
                throw; // an engine abort is not the preview's to swallow
            } catch (...) {
                printFailure("failed to start effect ", std::current_exception());
            }
        }
    }

    // Initialisation (initial) or replacement, repeated while the configuration moved
    // on during it, so that at most one engine preview exists at any time. The check
    // runs against what was made, not against the changes seen meanwhile: a width that
    // goes back to the old light count while a new preview is being made still ends
    // with a preview of the count the widget has now.
    QCoro::Task<void> lifecycle(bool initial) {
        auto self = shared_from_this();
        if (busy) co_return; // the running one checks again when it is done
        busy = true;
        do {
            if (!initial) co_await deleteFixture();
            if (disposed) break;
            if (!co_await createFixture(desiredLights)) break;
            if (disposed) break;
            bool applied = true;
            try {
                co_await updateEffect();
            } catch (...) {
                applied = false;
                printDetachedFailure(QStringLiteral("preview update"), std::current_exception());
            }
            if (disposed) break;
            if (applied && initial) lastUpdate = sources.clock->nowMicros();
            repaint();
            initial = false;
        } while (needsReplacement());
        busy = false;
        if (disposed) co_await teardown();
    }

    // The strip as the frame image shows it, over `size` at `ratio`.
    void draw(QSize size, qreal ratio, bool onBlack) {
        raster.draw(image.constScanLine(kImageRow), image.width(), size, ratio, onBlack, picture);
        pictureStale = false;
        drawn = true;
    }

    // The widget went: delete, cancel, release, then the images.
    QCoro::Task<void> teardown() {
        auto self = shared_from_this();
        co_await deleteFixture();
        image = QImage();
        picture = QImage();
    }

    void startUpdate() { detach(updateEffect(), QStringLiteral("preview update")); }
};

PreviewFixtureFixed::PreviewFixtureFixed(PreviewFixtureConfig config, double width, PreviewSources sources,
                                         QWidget *parent)
    : QWidget(parent), width_(width), frameNotifier_(new FrameNotifier(this)), core_(std::make_shared<Core>()) {
    if (!sources.clock) sources.clock = systemPreviewClock();
    core_->sources = std::move(sources);
    core_->config = std::move(config);
    core_->desiredLights = previewLightCount(width_, core_->config.lightSize);
    core_->lastUpdate = core_->sources.clock->nowMicros();
    core_->frameNotifier = frameNotifier_;
    core_->widget = this;
    setAttribute(Qt::WA_TranslucentBackground);
    if (core_->sources.batch) core_->sources.batch->add(this);
    setFixedSize(sizeHint());
    detach(core_->lifecycle(true), QStringLiteral("preview start"));
}

PreviewFixtureFixed::~PreviewFixtureFixed() {
    if (core_->sources.batch) core_->sources.batch->remove(this);
    core_->disposed = true;
    core_->updateTimer.reset();
    core_->widget = nullptr;
    // A running initialisation or replacement tears down when it ends.
    if (!core_->busy) detach(core_->teardown(), QStringLiteral("preview teardown"));
}

void PreviewFixtureFixed::setConfiguration(PreviewFixtureConfig config, double width) {
    Core &core = *core_;
    const PreviewFixtureConfig old = std::move(core.config);
    core.config = std::move(config);
    if (!(old.effect == core.config.effect)) core.effectRuns.invalidate();
    width_ = width;
    core.desiredLights = previewLightCount(width, core.config.lightSize);
    setFixedSize(sizeHint());
    core.repaint();

    if (core.desiredLights == core.numLights && sameIdentity(old.effect, core.config.effect)) {
        if (old.effect == core.config.effect && old.effectMix == core.config.effectMix &&
            old.colorScheme == core.config.colorScheme)
            return;
        applyThrottled();
        return;
    }
    // Another light count or effect identity; also every change before the first
    // engine preview exists (its light count is still 0), which is how a preview whose
    // creation failed gets another chance.
    detach(core.lifecycle(false),
           QStringLiteral("preview replacement"));
}

void PreviewFixtureFixed::applyThrottled() {
    Core &core = *core_;
    const int64_t now = core.sources.clock->nowMicros();
    if (now - core.lastUpdate > kThrottleMicros && !core.updateTimer) {
        core.lastUpdate = now;
        core.startUpdate();
        return;
    }
    core.updateTimer.reset();
    std::weak_ptr<Core> weak = core_;
    core.updateTimer = core.sources.clock->startTimer(kThrottleMs, [weak] {
        auto self = weak.lock();
        if (!self || self->disposed) return;
        self->lastUpdate = self->sources.clock->nowMicros();
        // Destroying the timer from inside its own callback is left to the event loop.
        QTimer::singleShot(0, [timer = std::shared_ptr<PreviewClock::Timer>(std::move(self->updateTimer))] {});
        self->startUpdate();
    });
}

void PreviewFixtureFixed::frameCame(bool changed) {
    if (core_->sources.batch) core_->sources.batch->frameCame(this, changed);
    else if (changed) update();
}

const PreviewFixtureConfig &PreviewFixtureFixed::config() const { return core_->config; }
int PreviewFixtureFixed::numLights() const { return core_->numLights; }
bool PreviewFixtureFixed::hasPreview() const { return static_cast<bool>(core_->preview); }
bool PreviewFixtureFixed::updatePending() const { return static_cast<bool>(core_->updateTimer); }
const QImage &PreviewFixtureFixed::image() const { return core_->image; }
bool PreviewFixtureFixed::showsStrip() const { return !core_->image.isNull(); }

QSize PreviewFixtureFixed::sizeHint() const {
    const double w = std::isfinite(width_) ? std::clamp(width_, 0.0, 16384.0) : 0.0;
    const double h = std::isfinite(core_->config.lightSize) ? std::clamp(core_->config.lightSize, 0.0, 1024.0) : 20.0;
    return QSize(int(w), int(h));
}

void PreviewFixtureFixed::paintEvent(QPaintEvent *) {
    if (!showsStrip()) return;
    const auto &batch = core_->sources.batch;
    QPainter painter(this);
    if (!batch || !batch->enabled()) core_->draw(size(), devicePixelRatioF(), false);
    else batch->draw(this);
    const QImage &picture = core_->picture;
    if (picture.isNull()) return;
    if (!testAttribute(Qt::WA_OpaquePaintEvent)) {
        painter.drawImage(QPointF(0, 0), picture);
        return;
    }
    // Opaque pixels: seen as a format without alpha, the picture is copied, not blended.
    QImage opaque(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                  picture.format() == QImage::Format_ARGB32_Premultiplied ? QImage::Format_RGB32
                                                                          : QImage::Format_RGBX8888);
    opaque.setDevicePixelRatio(picture.devicePixelRatio());
    painter.drawImage(QPointF(0, 0), opaque);
}

// --- PreviewStripBatch -----------------------------------------------------------

void PreviewStripBatch::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    for (PreviewFixtureFixed *strip : strips_) follow(strip);
}

void PreviewStripBatch::follow(PreviewFixtureFixed *strip) const {
    const bool opaque = enabled_ && onBlack_;
    strip->setAttribute(Qt::WA_TranslucentBackground, !opaque);
    strip->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    strip->core_->repaint();
}

void PreviewStripBatch::add(PreviewFixtureFixed *strip) {
    strips_.push_back(strip);
    follow(strip);
}

void PreviewStripBatch::remove(PreviewFixtureFixed *strip) {
    std::erase(strips_, strip);
    std::erase(came_, strip);
}

PreviewStripBatch::PreviewStripBatch(bool onBlack, std::shared_ptr<PreviewClock> clock)
    : onBlack_(onBlack), clock_(clock ? std::move(clock) : systemPreviewClock()) {}

PreviewStripBatch::~PreviewStripBatch() = default;

void PreviewStripBatch::frameCame(PreviewFixtureFixed *strip, bool changed) {
    if (!enabled_) {
        if (changed) strip->update();
        return;
    }
    if (std::find(came_.begin(), came_.end(), strip) == came_.end()) came_.push_back(strip);
    // The engine posts the previews' frames of one engine frame together, but the first
    // may wake this thread before the others are posted: they are waited for a moment.
    const bool all = std::all_of(strips_.begin(), strips_.end(), [this](PreviewFixtureFixed *s) {
        return !s->hasPreview() || std::find(came_.begin(), came_.end(), s) != came_.end();
    });
    if (all) {
        showFrames();
        return;
    }
    if (!gather_)
        gather_ = clock_->startTimer(kGatherMs, [this] {
            // Inside the timer's own callback: its end is left to the event loop.
            QTimer::singleShot(0, [timer = std::shared_ptr<PreviewClock::Timer>(std::move(gather_))] {});
            showFrames();
        });
}

void PreviewStripBatch::showFrames() {
    gather_.reset();
    for (PreviewFixtureFixed *strip : std::exchange(came_, {}))
        if (strip->core_->pictureStale) strip->update();
}

void PreviewStripBatch::draw(const PreviewFixtureFixed *painting) {
    // The ratio is the window's, and asking a widget for it costs microseconds: once a window.
    const QWidget *window = nullptr;
    qreal windowRatio = 1;
    uint64_t drawn = 0;
    for (PreviewFixtureFixed *strip : strips_) {
        PreviewFixtureFixed::Core &core = *strip->core_;
        if (!strip->showsStrip()) continue;
        if (strip->window() != window) {
            window = strip->window();
            windowRatio = strip->devicePixelRatioF();
        }
        const qreal ratio = windowRatio;
        const bool current = !core.pictureStale && !core.picture.isNull() && core.picture.devicePixelRatio() == ratio &&
                             core.picture.size() == QSize(int(std::ceil(strip->width() * ratio)),
                                                          int(std::ceil(strip->height() * ratio)));
        if (current) continue;
        // The one painting now is drawn even where it cannot be seen (a grab).
        if (strip != painting && (!strip->isVisible() || strip->visibleRegion().isEmpty())) continue;
        core.draw(strip->size(), ratio, onBlack_);
        ++drawn;
    }
    if (!drawn) return;
    ++passes_;
    stripsDrawn_ += drawn;
}

PreviewFixture::PreviewFixture(PreviewFixtureConfig config, QWidget *parent, PreviewSources sources)
    : QWidget(parent), config_(std::move(config)), sources_(std::move(sources)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PreviewFixture::setConfig(PreviewFixtureConfig config) {
    config_ = std::move(config);
    if (fixed_) fixed_->setConfiguration(config_, width());
    updateGeometry();
}

QSize PreviewFixture::sizeHint() const { return QSize(200, int(config_.lightSize)); }
QSize PreviewFixture::minimumSizeHint() const { return QSize(0, int(config_.lightSize)); }

void PreviewFixture::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!fixed_) fixed_ = new PreviewFixtureFixed(config_, width(), sources_, this);
    else if (fixed_->fixedWidth() != width()) fixed_->setConfiguration(config_, width());
    place();
}

void PreviewFixture::place() {
    if (!fixed_) return;
    const QSize s = fixed_->size();
    fixed_->move((width() - s.width()) / 2, (height() - s.height()) / 2);
    fixed_->show();
}

} // namespace gl
