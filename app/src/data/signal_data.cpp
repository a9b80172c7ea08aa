#include "data/signal_data.h"
#include "core/log.h"

#include "core/async.h"
#include "core/services.h"
#include "engine/call_handler.h"
#include "engine/engine_errors.h"
#include "engine/port_registry.h"

#include <QDebug>
#include <QMetaMethod>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace gl {

namespace {

// The signal history's own scale: 100 is full.
const FourBandEq kFixedReference(100, 100, 100, 100);

// The band graphs' size until a caller asks with its own.
constexpr float kDefaultEqWidth = 500;
constexpr float kDefaultEqHeight = 300;

void writeBands(uint8_t *pixel, const FourBandEq &levels, const FourBandEq &reference) {
    pixel[0] = SignalHistoryState::bandByte(levels.high(), reference.high());
    pixel[1] = SignalHistoryState::bandByte(levels.midHigh(), reference.midHigh());
    pixel[2] = SignalHistoryState::bandByte(levels.midLow(), reference.midLow());
    pixel[3] = SignalHistoryState::bandByte(levels.low(), reference.low());
}

const FourBandEq &levelsOf(const SignalData &data, size_t option) {
    switch (option) {
    case 0: return data.instant();
    case 1: return data.average1();
    case 2: return data.average2();
    case 3: return data.average3();
    case 4: return data.average4();
    default: return data.average5();
    }
}

// A frame's pixel in the signal history and in the beat marks.
void signalPixel(const SignalData &data, uint8_t *pixel) { writeBands(pixel, data.instant(), kFixedReference); }
void tempoPixel(const SignalData &data, uint8_t *pixel) {
    pixel[0] = data.beats() && !data.beats()->empty() ? 1 : 0;
    pixel[1] = data.downbeats() && !data.downbeats()->empty() ? 1 : 0;
    pixel[2] = 0;
    pixel[3] = 0;
}

// Each history is kept twice over, so that the window of the last 5000 frames is one run of
// bytes wherever it starts: a frame replaces the oldest pixel in both copies and moves the
// window's start by a pixel, instead of moving 20 KB per history.
template <size_t N>
void putPixel(std::array<uint8_t, N> &buffer, size_t oldest, const uint8_t *pixel) {
    static_assert(N == 2 * size_t(SignalHistoryState::kBufferBytes));
    std::memcpy(buffer.data() + oldest, pixel, 4);
    std::memcpy(buffer.data() + oldest + SignalHistoryState::kBufferBytes, pixel, 4);
}
size_t nextHead(size_t head) { return head + 4 == size_t(SignalHistoryState::kBufferBytes) ? 0 : head + 4; }

} // namespace

// Both may run under Qt's own locks: they only count.
void SignalDataNotifier::connectNotify(const QMetaMethod &signal) {
    if (signal != QMetaMethod::fromSignal(&SignalDataNotifier::notified)) return;
    ++followers_;
    if (onFollowers) onFollowers(followers_);
}

void SignalDataNotifier::disconnectNotify(const QMetaMethod &signal) {
    // A disconnection of every signal at once (an invalid method) leaves the count high:
    // frames then wake the UI thread, as they always may.
    if (signal != QMetaMethod::fromSignal(&SignalDataNotifier::notified)) return;
    --followers_;
    if (onFollowers) onFollowers(followers_);
}

bool LiveSignal::take(const SignalData &data) {
    uint8_t signal[4], tempo[4];
    signalPixel(data, signal);
    tempoPixel(data, tempo);
    std::lock_guard lock(mutex_);
    const size_t oldest = head_;
    head_ = nextHead(oldest);
    putPixel(buffers_[0], oldest, signal);
    putPixel(buffers_[1], oldest, tempo);
    ++framesAdded_;
    if (!drawer_) return false;
    const bool drawn = drawer_(view());
    return drawn && followers_.load(std::memory_order_relaxed) <= 1;
}

LiveSignal::View LiveSignal::view() const {
    return {framesAdded_ > 0, framesAdded_, buffers_[0].data() + head_, buffers_[1].data() + head_};
}

void LiveSignal::setDrawer(const void *owner, Drawer drawer) {
    std::lock_guard lock(mutex_);
    drawerOwner_ = owner;
    drawer_ = std::move(drawer);
}

void LiveSignal::clearDrawer(const void *owner) {
    Drawer gone;
    {
        std::lock_guard lock(mutex_);
        if (drawerOwner_ != owner) return;
        drawerOwner_ = nullptr;
        gone = std::move(drawer_);
        drawer_ = {};
    }
}

void LiveSignal::setFollowers(int followers) { followers_.store(followers, std::memory_order_relaxed); }

uint64_t LiveSignal::framesAdded() const {
    std::lock_guard lock(mutex_);
    return framesAdded_;
}

uint8_t SignalHistoryState::bandByte(double level, double reference) {
    // Written so that every NaN, a zero or negative reference and a non-positive level
    // fall to 0 before any division or conversion could be undefined.
    if (!(reference > 0) || !std::isfinite(reference) || !(level > 0)) return 0;
    const double scaled = level / reference * 255.0;
    if (!(scaled < 255.0)) return 255; // also an infinite level
    return static_cast<uint8_t>(std::round(scaled));
}

int SignalHistoryState::bandIndex(const Binding &binding) {
    if (std::holds_alternative<Binding_EqHigh>(binding)) return 0;
    if (std::holds_alternative<Binding_EqMidHigh>(binding)) return 1;
    if (std::holds_alternative<Binding_EqMidLow>(binding)) return 2;
    return 3;
}

SignalHistoryState::SignalHistoryState(QObject *parent, Sources sources, Start when)
    : QObject(parent), sources_(std::move(sources)), notifier_(new SignalDataNotifier(this)) {
    const bool bundled = !sources_.loadProgram;
    if (bundled) sources_.loadProgram = defaultProgramLoader();
    bundled_ = bundled;
    notifier_->onFollowers = [live = live_](int followers) { live->setFollowers(followers); };
    if (when == Start::now) start();
}

SignalHistoryState::~SignalHistoryState() { subscription_.cancel(); }

void SignalHistoryState::start() {
    if (started_) return;
    started_ = true;
    // The bundled programs load when a graph first asks for its shader (the status graph is
    // drawn without one): until then the history needs no OpenGL at all.
    if (bundled_ || loadShaders()) subscribe();
}

bool SignalHistoryState::loadShaders() {
    if (signalGraphShader_) return true;
    if (shadersFailed_) return false;
    try {
        auto signalShader = std::make_unique<FragmentShader>(sources_.loadProgram(kSignalGraphAsset));
        signalShader->setFloat(2, float(kHistoryLength));
        std::array<std::unique_ptr<FragmentShader>, kEqOptionCount> eqShaders;
        for (auto &slot : eqShaders) {
            auto shader = std::make_unique<FragmentShader>(sources_.loadProgram(kEqGraphAsset));
            shader->setFloat(2, float(kHistoryLength));
            shader->setFloat(0, kDefaultEqWidth);
            shader->setFloat(1, kDefaultEqHeight);
            slot = std::move(shader);
        }
        eqGraphShaders_ = std::move(eqShaders);
        signalGraphShader_ = std::move(signalShader);
        return true;
    } catch (const std::exception &e) {
        // Without its shaders the history has no shader to give; it is not asked again.
        shadersFailed_ = true;
        logWarning(QStringLiteral("signal history: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void SignalHistoryState::subscribe() {
    try {
        EngineStream<SignalData> stream = createSignalStream();
        const int64_t port = stream.state() ? stream.state()->port : 0;
        subscription_ = stream.listen(
            this, [this](const SignalData &data) { addFrame(data); },
            [](std::exception_ptr error) {
                logWarning(QStringLiteral("signal history: the signal stream failed: ") + describeException(error));
            });
        if (port) {
            // The live graph's frames are taken on the posting thread: drawn there, they need
            // no wake of the UI thread. Frames before this one reach the live graph here.
            PortRegistry::instance().observe(port, [live = live_](const ReplyValue &value) {
                const detail::Message message = detail::readMessage(value);
                if (message.action != GL_ACTION_SUCCESS || !message.payload) return false;
                return live->take(SignalData::decode(*message.payload));
            });
            observed_ = true;
        }
    } catch (...) {
        logWarning(QStringLiteral("signal history: cannot open the signal stream: ") +
                   describeException(std::current_exception()));
    }
}

int64_t SignalHistoryState::frame() const {
    if (!latestData_) return 0;
    const uint64_t frame = latestData_->frame();
    constexpr auto kMax = uint64_t(std::numeric_limits<int64_t>::max());
    return frame > kMax ? std::numeric_limits<int64_t>::max() : int64_t(frame);
}

FragmentShader *SignalHistoryState::getSignalGraphShader(QSizeF size) {
    if (!ready_ || !loadShaders()) return nullptr;
    signalGraphShader_->setFloat(0, float(size.width()));
    signalGraphShader_->setFloat(1, float(size.height()));
    signalGraphShader_->setImageSampler(0, image(kSignalSlot));
    signalGraphShader_->setImageSampler(1, image(kTempoSlot));
    return signalGraphShader_.get();
}

FragmentShader *SignalHistoryState::getEqGraphShader(const Binding &binding, EqBindingOption option, QSizeF size) {
    const auto index = size_t(option);
    if (!ready_ || index >= eqGraphShaders_.size() || !loadShaders()) return nullptr;
    FragmentShader *shader = eqGraphShaders_[index].get();
    shader->setFloat(0, float(size.width()));
    shader->setFloat(1, float(size.height()));
    shader->setFloat(3, float(bandIndex(binding)));
    shader->setImageSampler(0, image(index));
    return shader;
}

void SignalHistoryState::addFrame(const SignalData &data) {
    try {
        updateHistory(data);
    } catch (const std::exception &e) {
        // The buffers stay as far as they got; the next frame goes on normally.
        logWarning(QStringLiteral("signal history: frame %1 dropped: %2").arg(data.frame()).arg(QString::fromUtf8(e.what())));
        return;
    }
    latestData_ = data;
    if (!ready_) {
        ready_ = true;
        emit readyChanged();
    }
    if (!observed_) (void)live_->take(data);
    notifier_->notify();
}

void SignalHistoryState::updateHistory(const SignalData &data) {
    const size_t oldest = head_;
    head_ = nextHead(oldest);
    ++framesAdded_; // shifted, whatever happens below
    uint8_t pixel[4];
    signalPixel(data, pixel);
    putPixel(buffers_[kSignalSlot], oldest, pixel);
    for (size_t option = 0; option < kEqOptionCount; ++option) {
        writeBands(pixel, levelsOf(data, option), data.reference());
        putPixel(buffers_[option], oldest, pixel);
    }
    tempoPixel(data, pixel);
    putPixel(buffers_[kTempoSlot], oldest, pixel);
}

const QImage &SignalHistoryState::image(size_t slot) const {
    QImage &image = images_[slot];
    if (framesAdded_ == 0 || (imageFrames_[slot] == framesAdded_ && !image.isNull())) return image;
    // A copy of the buffer as it is now; a shader keeps its own reference until the next
    // image replaces it.
    QImage made(kHistoryLength, 1, QImage::Format_RGBA8888);
    if (made.isNull()) return image; // out of memory: the last image stays
    std::memcpy(made.bits(), window(slot), kBufferBytes);
    image = std::move(made);
    imageFrames_[slot] = framesAdded_;
    return image;
}

SignalHistoryState *SignalHistory::of(const QObject *from) { return lookupService<SignalHistoryState>(from); }

} // namespace gl
