#include "widgets/signal_graph.h"

#include "core/services.h"
#include "data/signal_data.h"
#include "graphics/shader_math.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace gl {

namespace {

// The graph shader's arithmetic (shaders/signal_graph.frag), in float as the GPU does it.
using shader::clamp01;
using shader::smoothstep;
using shader::toByte;

struct Levels {
    std::array<float, 4> band{};
};

// The four bands at a fractional history index: a smoothstep between two frames.
Levels levelsAt(const uint8_t *signal, float index) {
    const float i0 = std::floor(index);
    const float f = index - i0;
    const int last = SignalHistoryState::kHistoryLength - 1;
    const int a = std::clamp(int(i0), 0, last);
    const int b = std::clamp(int(i0) + 1, 0, last);
    const float t = f * f * (3.0f - 2.0f * f);
    Levels out;
    for (int band = 0; band < 4; ++band) {
        const float va = float(signal[4 * a + band]) / 255.0f;
        const float vb = float(signal[4 * b + band]) / 255.0f;
        out.band[size_t(band)] = va + (vb - va) * t;
    }
    return out;
}

constexpr float kBandColors[4][3] = {
    {1.00f, 0.42f, 0.72f}, // high: pink
    {0.36f, 0.86f, 0.96f}, // mid-high: cyan
    {0.40f, 0.56f, 1.00f}, // mid-low: blue
    {0.73f, 0.53f, 0.99f}, // low: the accent violet
};

// A premultiplied pixel scaled by a/255, both pairs of channels at once, rounded as the
// raster paint engine rounds (its BYTE_MUL).
uint blendDestination(uint pixel, uint a) {
    uint t = (pixel & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    uint u = ((pixel >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080);
    u &= 0xff00ff00;
    return t | u;
}

} // namespace

void SignalGraphRaster::drawColumn(int x, const uint8_t *signal, const uint8_t *tempo) {
    const int pixelsHigh = unclipped_.height();
    const float width = float(size_.width());
    const float height = float(size_.height());
    const float ratio = float(ratio_);
    const float length = float(SignalHistoryState::kHistoryLength);
    const float px = (float(x) + 0.5f) / ratio;
    const float index = length - 1.0f - (width - 1.0f - px);
    const size_t stride = size_t(unclipped_.width()) * 4;
    float *column = unfaded_.data() + size_t(storedColumn(x)) * 4;
    if (index < 0.0f) {
        for (int y = 0; y < pixelsHigh; ++y) std::fill_n(column + size_t(y) * stride, 4, 0.0f);
        return;
    }
    const float margin = std::max(2.0f, height * 0.08f);
    const float baseline = height - margin;
    const float span = height - 2.0f * margin;
    const Levels now = levelsAt(signal, index);
    const Levels before = levelsAt(signal, index - 1.0f);
    const Levels after = levelsAt(signal, index + 1.0f);

    float beatGlow = 0.0f, downGlow = 0.0f;
    const int centre = int(std::floor(index + 0.5f));
    for (int k = -4; k <= 4; ++k) {
        const int i = centre + k;
        if (i < 0 || i >= SignalHistoryState::kHistoryLength) continue;
        const float d = std::abs(float(i) - index);
        const float w = std::exp(-d * d / 3.0f);
        if (tempo[4 * i] > 0) beatGlow = std::max(beatGlow, w);
        if (tempo[4 * i + 1] > 0) downGlow = std::max(downGlow, w);
    }
    // What each band's line is in this column; the same for every row.
    std::array<float, 4> lineY{}, norm{};
    for (size_t b = 0; b < 4; ++b) {
        const float level = clamp01(now.band[b]);
        const float slope = (clamp01(after.band[b]) - clamp01(before.band[b])) * 0.5f * span;
        lineY[b] = baseline - level * span;
        norm[b] = std::sqrt(1.0f + slope * slope);
    }
    for (int y = 0; y < pixelsHigh; ++y) {
        const float py = (float(y) + 0.5f) / ratio;
        const float fromBottom = clamp01((height - py) / std::max(height, 1.0f));
        const float beatA = beatGlow * 0.50f * (1.0f - smoothstep(0.0f, 0.45f, fromBottom));
        const float downA = downGlow * 0.16f;
        float color[3] = {1.0f * beatA + 1.0f * downA, 0.80f * beatA + 0.93f * downA, 0.45f * beatA + 0.80f * downA};
        float alpha = std::max(0.0f, std::max(beatA, downA));
        for (int band = 0; band < 4; ++band) {
            const auto b = size_t(band);
            const float d = std::abs(py - lineY[b]) / norm[b];
            const float below = (py >= lineY[b] && baseline >= py) ? 1.0f : 0.0f;
            const float depth = clamp01((py - lineY[b]) / std::max(span, 1.0f));
            const bool lead = band == 3;
            const float fillA = below * (1.0f - depth) * (lead ? 0.30f : 0.07f);
            const float core = 1.0f - smoothstep(lead ? 0.7f : 0.35f, lead ? 1.5f : 1.0f, d);
            const float glow = std::exp(-d * d / (lead ? 16.0f : 6.0f)) * (lead ? 0.45f : 0.22f);
            const float lineA = clamp01(core + glow) * (lead ? 1.0f : 0.62f);
            const float a = clamp01(fillA + lineA);
            for (int c = 0; c < 3; ++c) color[c] = kBandColors[band][c] * a + color[c] * (1.0f - a);
            alpha = a + alpha * (1.0f - a);
        }
        float *out = column + size_t(y) * stride;
        out[0] = color[0];
        out[1] = color[1];
        out[2] = color[2];
        out[3] = alpha;
    }
}

float SignalGraphRaster::columnFade(int x) const {
    // The newest frames fade in from the right edge instead of ending hard, the oldest out.
    const float width = float(size_.width());
    const float px = (float(x) + 0.5f) / float(ratio_);
    const float edge = smoothstep(0.0f, 6.0f, width - px);
    const float tail = smoothstep(0.0f, 24.0f, px);
    return (0.4f + (1.0f - 0.4f) * edge) * tail;
}

void SignalGraphRaster::composeColumn(int x) {
    const float fade = fades_[size_t(x)];
    const size_t stride = size_t(unclipped_.width()) * 4;
    const float *in = unfaded_.data() + size_t(storedColumn(x)) * 4;
    uchar *out = unclipped_.bits() + size_t(x) * sizeof(QRgb);
    const auto lineBytes = size_t(unclipped_.bytesPerLine());
    for (int y = 0; y < unclipped_.height(); ++y, in += stride, out += lineBytes)
        *reinterpret_cast<QRgb *>(out) =
            qRgba(toByte(in[0] * fade), toByte(in[1] * fade), toByte(in[2] * fade), toByte(in[3] * fade));
}

void SignalGraphRaster::applyCorners() {
    // Into the same pixels as last frame (unless someone still holds that image).
    if (image_.size() != unclipped_.size() || image_.format() != unclipped_.format()) image_ = unclipped_.copy();
    else std::memcpy(image_.bits(), unclipped_.constBits(), size_t(unclipped_.sizeInBytes()));
    // Only the rounded corners' squares are not fully covered.
    const int pixelsHigh = image_.height();
    const int radius = int(std::ceil(std::max(bottomLeft_, bottomRight_) * ratio_)) + 1;
    for (int y = std::max(0, pixelsHigh - radius); y < pixelsHigh; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image_.scanLine(y));
        const uchar *cover = coverage_.constScanLine(y);
        for (int x = 0; x < image_.width(); ++x) {
            if (cover[x] == 255) continue;
            const QRgb c = line[x];
            const int k = cover[x];
            auto scale = [k](int v) { return (v * k + 127) / 255; };
            line[x] = qRgba(scale(qRed(c)), scale(qGreen(c)), scale(qBlue(c)), scale(qAlpha(c)));
        }
    }
    image_.setDevicePixelRatio(ratio_);
}

QImage SignalGraphRaster::shapeCoverage(QSize pixels, qreal bottomLeft, qreal bottomRight) {
    QImage coverage(pixels, QImage::Format_Alpha8);
    coverage.fill(0);
    const QRectF rect(QPointF(0, 0), QSizeF(pixels));
    const qreal maxRadius = std::min(rect.width() / 2, rect.height());
    const qreal bl = std::clamp(bottomLeft, 0.0, maxRadius);
    const qreal br = std::clamp(bottomRight, 0.0, maxRadius);
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0) path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0) path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.closeSubpath();
    QPainter p(&coverage);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, Qt::black);
    return coverage;
}

const QImage &SignalGraphRaster::render(const LiveSignal::View &history, QSize size, qreal ratio, qreal bottomLeft,
                                        qreal bottomRight) {
    columnsDrawn_ = 0;
    if (!history.ready || size.isEmpty()) {
        static const QImage none;
        return none;
    }
    if (!(ratio > 0)) ratio = 1.0;
    const uint64_t frames = history.framesAdded;
    const bool sameShape = drawn_ && size == size_ && ratio == ratio_ && bottomLeft == bottomLeft_ &&
                           bottomRight == bottomRight_;
    if (sameShape && frames == frames_) return image_;

    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    if (!sameShape) {
        size_ = size;
        ratio_ = ratio;
        bottomLeft_ = bottomLeft;
        bottomRight_ = bottomRight;
        unclipped_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        coverage_ = shapeCoverage(pixels, bottomLeft * ratio, bottomRight * ratio);
        fades_.resize(size_t(pixels.width()));
        for (int x = 0; x < pixels.width(); ++x) fades_[size_t(x)] = columnFade(x);
    }
    const uint8_t *signal = history.signal;
    const uint8_t *tempo = history.tempo;
    const int w = pixels.width();
    const int h = pixels.height();
    // The history moved by `moved` pixels. A column's picture is final once every frame
    // around it is in (x <= W - 6): those move left, and only the newest are drawn again.
    // Fading is 1 from 24 in from the left to 7 in from the right: there the faded pixels
    // move too, and only the edges are faded again. At other pixel ratios everything is drawn.
    const uint64_t moved = frames - frames_;
    if (sameShape && ratio == 1.0 && w > 40 && moved < uint64_t(w - 32)) {
        const int shift = int(moved);
        // unfaded_ keeps its columns in a ring: moving them is moving where column 0 is.
        firstColumn_ = (firstColumn_ + shift) % w;
        for (int x = std::max(0, w - 5 - shift); x < w; ++x) drawColumn(x, signal, tempo);
        columnsDrawn_ = w - std::max(0, w - 5 - shift);
        const int firstKept = 24, lastKept = w - 7 - shift;
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(unclipped_.scanLine(y));
            std::memmove(line + firstKept, line + firstKept + shift, size_t(lastKept - firstKept + 1) * sizeof(QRgb));
        }
        for (int x = 0; x < firstKept; ++x) composeColumn(x);
        for (int x = lastKept + 1; x < w; ++x) composeColumn(x);
    } else {
        unfaded_.assign(size_t(w) * size_t(h) * 4, 0.0f);
        firstColumn_ = 0;
        for (int x = 0; x < w; ++x) drawColumn(x, signal, tempo);
        for (int x = 0; x < w; ++x) composeColumn(x);
        columnsDrawn_ = w;
    }
    frames_ = frames;
    drawn_ = true;
    applyCorners();
    return image_;
}

SignalGraph::SignalGraph(QWidget *parent, CornerRadii radii)
    : SignalGraph(requireService<SignalHistoryState>(parent), parent, radii) {}

SignalGraph::SignalGraph(SignalHistoryState &history, QWidget *parent, CornerRadii radii)
    : QWidget(parent), history_(&history), live_(history.liveShared()), radii_(radii) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    backdropRefresh_.setSingleShot(true);
    backdropRefresh_.setInterval(kBackdropRefreshMs);
    connect(&backdropRefresh_, &QTimer::timeout, this, &SignalGraph::dropBackdrop);
    qApp->installEventFilter(this);
    // The X connection goes with the application: nothing is drawn from another thread after.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &SignalGraph::disarm);
    attach();
}

SignalGraph::~SignalGraph() { live_->clearDrawer(this); } // waits for a frame being drawn

void SignalGraph::attach() {
    // A new picture per frame; nothing is laid out again.
    connect(history_->notifier(), &SignalDataNotifier::notified, this, &SignalGraph::onFrame);
    connect(history_, &SignalHistoryState::readyChanged, this, qOverload<>(&QWidget::update));
}

bool SignalGraph::showsGraph() const { return history_ && history_->ready(); }

void SignalGraph::onFrame() {
    if (armed_) {
        // Drawn as taken, unless the window changed in a way no event tells.
        const bool drawn = live_->withView([this](const LiveSignal::View &view) { return lastDrawn_ == view.framesAdded; });
        if (drawn && canPresent()) return;
        disarm();
    }
    if (!presentFrame()) update();
}

bool SignalGraph::canPresent() const {
    if (!backdropValid_ || capturing_ || !showsGraph() || !isVisible() || !updatesEnabled()) return false;
    // Device pixels equal to logical ones, and a window Qt draws on the CPU (a window
    // composed with OpenGL would cover the picture with its next frame).
    const QWindow *handle = window()->windowHandle();
    if (!handle || handle->surfaceType() != QSurface::RasterSurface || devicePixelRatioF() != 1.0) return false;
    return backdrop_.size() == size() && uncovered();
}

bool SignalGraph::presentFrame() {
    if (!canPresent()) return false;
    arm();
    if (!armed_) return false;
    const bool drawn = live_->withView([this](const LiveSignal::View &view) {
        const auto target = presenter_.targetOf(this); // prepared by arm(): no round trip
        return target && drawTaken(view, *target, size());
    });
    if (!drawn) disarm();
    return drawn;
}

void SignalGraph::arm() {
    if (armed_) return;
    std::optional<X11Presenter::Target> target;
    // The presenter is the drawer's: set up under the same lock.
    live_->withView([&](const LiveSignal::View &) { target = presenter_.targetOf(this); });
    if (!target) return;
    const QSize pixels = size();
    live_->setDrawer(this, [this, at = *target, pixels](const LiveSignal::View &view) { return drawTaken(view, at, pixels); });
    armed_ = true;
}

void SignalGraph::disarm() {
    if (armed_) live_->clearDrawer(this);
    armed_ = false;
    forgetPresented();
}

void SignalGraph::forgetPresented() {
    live_->withView([this](const LiveSignal::View &) { presentedTo_ = 0; });
}

bool SignalGraph::drawTaken(const LiveSignal::View &view, const X11Presenter::Target &target, QSize pixels) {
    const QImage &graph = raster_.render(view, pixels, 1.0, radii_.bottomLeft, radii_.bottomRight);
    if (graph.isNull() || graph.size() != backdrop_.size()) return false;
    // The window holds the last frame drawn here (unless that was another window's): only
    // the rows that differ from it go again, none when nothing changed.
    const bool kept = frame_.size() == backdrop_.size() && presentedTo_ == target.window;
    if (!kept) frame_ = QImage(backdrop_.size(), QImage::Format_ARGB32_Premultiplied);
    if (frame_.isNull()) return false;
    const int w = frame_.width();
    row_.resize(size_t(w));
    int first = frame_.height(), last = -1; // the rows that change
    for (int y = 0; y < frame_.height(); ++y) {
        const auto *under = reinterpret_cast<const QRgb *>(backdrop_.constScanLine(y));
        const auto *over = reinterpret_cast<const QRgb *>(graph.constScanLine(y));
        // Source over, per pixel as the raster paint engine blends it, so the window shows
        // exactly what a repaint would put there. No branch for opaque pixels: beneath them
        // is scaled by 0, and the loop vectorises.
        QRgb *blended = row_.data();
        for (int x = 0; x < w; ++x) blended[x] = over[x] + blendDestination(under[x], 255 - qAlpha(over[x]));
        auto *out = reinterpret_cast<QRgb *>(frame_.scanLine(y));
        if (kept && std::memcmp(out, blended, size_t(w) * sizeof(QRgb)) == 0) continue;
        std::memcpy(out, blended, size_t(w) * sizeof(QRgb));
        first = std::min(first, y);
        last = std::max(last, y);
    }
    if (first <= last) {
        presentedTo_ = 0; // unknown until the put succeeded
        if (!presenter_.present(target, frame_, first, last - first + 1)) return false;
        presentedTo_ = target.window;
    }
    lastDrawn_ = view.framesAdded;
    ++framesPresented_;
    return true;
}

bool SignalGraph::uncovered() const {
    // Nothing stacked over the graph in its window, and no ancestor clipping it.
    const QWidget *top = window();
    const QRect mine(mapTo(top, QPoint(0, 0)), size());
    for (const QWidget *w = this; w != top; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent) return false;
        if (!QRect(parent->mapTo(top, QPoint(0, 0)), parent->size()).contains(mine)) return false;
        const QObjectList &siblings = parent->children();
        // Children later in the list are stacked above the earlier ones.
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(w)) + 1; i > 0 && i < siblings.size(); ++i) {
            if (!siblings[i]->isWidgetType()) continue;
            const auto *sibling = static_cast<const QWidget *>(siblings[i]);
            if (sibling->isWindow() || !sibling->isVisible()) continue;
            if (QRect(sibling->mapTo(top, QPoint(0, 0)), sibling->size()).intersects(mine)) return false;
        }
    }
    return true;
}

void SignalGraph::paintEvent(QPaintEvent *) {
    if (capturing_) return; // the copy is of what lies beneath only
    if (backdropValid_ && backdrop_.devicePixelRatio() != devicePixelRatioF()) dropBackdrop();
    if (!backdropValid_ && !showsGraph()) return;
    QPainter painter(this);
    if (backdropValid_) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), backdrop_);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!showsGraph()) return;
    forgetPresented(); // the window gets this paint's pixels
    // The live history: with the stream observed it is ahead of the history's own.
    const qreal ratio = devicePixelRatioF();
    live_->withView([&](const LiveSignal::View &view) {
        const QImage &image = raster_.render(view, size(), ratio, radii_.bottomLeft, radii_.bottomRight);
        if (!image.isNull()) painter.drawImage(QPointF(0, 0), image);
    });
    if (!backdropValid_ && !captureQueued_) {
        // Beneath was just painted, so it stands: copy it once this paint is over.
        captureQueued_ = true;
        QTimer::singleShot(0, this, &SignalGraph::captureBackdrop);
    }
}

void SignalGraph::captureBackdrop() {
    captureQueued_ = false;
    if (backdropValid_ || !isVisible() || !showsGraph() || size().isEmpty()) return;
    QWidget *top = window();
    const qreal ratio = devicePixelRatioF();
    QImage image(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return; // out of memory: painting translucently goes on
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    capturing_ = true;
    top->render(&image, QPoint(), QRegion(QRect(mapTo(top, QPoint(0, 0)), size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    capturing_ = false;
    live_->withView([&](const LiveSignal::View &) { backdrop_ = std::move(image); });
    backdropValid_ = true;
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    backdropRefresh_.start();
}

void SignalGraph::dropBackdrop() {
    backdropRefresh_.stop();
    disarm();
    if (!backdropValid_) return;
    backdropValid_ = false;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update(); // painted translucently over whatever is beneath now
}

bool SignalGraph::liesBeneath(const QWidget *widget) const {
    if (widget == this || isAncestorOf(widget) || widget->window() != window()) return false;
    const QWidget *top = window();
    const QRect mine(mapTo(top, QPoint(0, 0)), size());
    const QRect theirs(widget->isWindow() ? QPoint(0, 0) : widget->mapTo(top, QPoint(0, 0)), widget->size());
    return mine.intersects(theirs);
}

bool SignalGraph::eventFilter(QObject *watched, QEvent *event) {
    // The window shows its backing store again: the next frame goes whole.
    if (event->type() == QEvent::Expose && armed_) forgetPresented();
    if (!backdropValid_ || capturing_ || !watched->isWidgetType()) return false;
    const auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Paint:
        // Something beneath painted: whatever it painted under the graph was left out.
        if (liesBeneath(widget)) dropBackdrop();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
    case QEvent::ParentChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::LanguageChange:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::DragMove:
    case QEvent::WindowStateChange:
        // What the window shows may move or change in any of these.
        if (widget->window() == window()) dropBackdrop();
        break;
    default: break;
    }
    return false;
}

} // namespace gl
