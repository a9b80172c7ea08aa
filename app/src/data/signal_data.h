// The signal history: the last 5000 audio-analysis frames kept as one-pixel-high
// RGBA images (the instant levels on a fixed scale, the six band histories each on
// its frame's reference levels, and the beat marks), bound to the fragment shaders
// of the status box's signal graph and the editors' band graphs.
//
// An app-wide service: a SignalHistoryState is a QObject child of the provider
// level that offers it; SignalHistory::of finds it. It subscribes to the engine's
// signal stream when started and keeps the subscription for its whole life; the
// bundled shaders (and OpenGL) load only when a graph first asks for one.
#pragma once

#include "engine/api/signal_data.h"
#include "engine/api/transform.h"
#include "engine/engine_stream.h"
#include "graphics/shader_image.h"

#include <QImage>
#include <QObject>
#include <QSizeF>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace gl {

inline constexpr int kSignalHistoryLength = 5000; // pixels per history

// Notified once after every frame; carries no state. Graphs repaint on it.
class SignalDataNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notify() { emit notified(); }
    // Told the number of connections that follow the frames whenever it changes.
    std::function<void(int)> onFollowers;

signals:
    void notified();

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    int followers_ = 0;
};

// The signal and beat histories once more, for the live graph, fed on whichever thread a
// frame arrives on: with the engine's stream observed, on the engine's posting thread, so
// that a frame is drawn into the window there and the UI thread need not wake for it.
// Everything here is guarded by one lock; a drawer runs under it.
class LiveSignal {
public:
    struct View {
        bool ready = false;
        uint64_t framesAdded = 0;
        const uint8_t *signal = nullptr; // kHistoryLength pixels, oldest first
        const uint8_t *tempo = nullptr;
    };
    // Draws the frame just taken; true when it is in the window.
    using Drawer = std::function<bool(const View &)>;

    // Takes a frame and draws it: true when it was drawn and no one else follows the
    // frames, so the UI thread need not see it at once.
    bool take(const SignalData &data);
    // Runs f(view) under the lock.
    template <typename F>
    auto withView(F &&f) {
        std::lock_guard lock(mutex_);
        return f(view());
    }
    // One drawer at a time; owner tells whose it is (a later set by another replaces it).
    void setDrawer(const void *owner, Drawer drawer);
    void clearDrawer(const void *owner);
    // How many follow the frames on the UI thread, the drawer's graph among them: with
    // anyone else, every frame wakes the UI thread.
    void setFollowers(int followers);
    uint64_t framesAdded() const;

private:
    View view() const;

    mutable std::mutex mutex_;
    std::array<std::array<uint8_t, 2 * kSignalHistoryLength * 4>, 2> buffers_{}; // signal, tempo; as the history keeps them
    size_t head_ = 0;
    uint64_t framesAdded_ = 0;
    const void *drawerOwner_ = nullptr;
    Drawer drawer_;
    std::atomic<int> followers_{0};
};

class SignalHistoryState : public QObject {
    Q_OBJECT
public:
    static constexpr int kHistoryLength = kSignalHistoryLength;
    static constexpr int kBufferBytes = kHistoryLength * 4;
    static constexpr int kEqOptionCount = 6;

    static inline const QString kSignalGraphAsset = QStringLiteral("shaders/signal_graph.frag");
    static inline const QString kEqGraphAsset = QStringLiteral("shaders/eq_graph.frag");

    // What the history uses from outside; both replaceable in tests and tools.
    // The frames come from createSignalStream.
    struct Sources {
        ProgramLoader loadProgram; // default: the bundled assets
    };

    // The start subscribes. With the bundled assets the shaders load when first asked for
    // (the OpenGL set-up then runs on a worker: shaders asked for meanwhile draw nothing),
    // so a history whose graphs draw on the CPU never loads OpenGL. With a given loader the
    // start loads the shaders first, and one that cannot be loaded (e.g. no OpenGL) ends
    // the start there: no subscription, never ready.
    enum class Start { now, later };

    // With Start::later nothing happens until start(): the application starts its history
    // once the window shows the frame, so the software rasteriser's set-up does not compete
    // with the first paint.
    explicit SignalHistoryState(QObject *parent = nullptr, Sources sources = {}, Start when = Start::now);
    ~SignalHistoryState() override;

    // Runs the start once; later calls do nothing.
    void start();
    bool started() const { return started_; }

    // True from the first frame on.
    bool ready() const { return ready_; }
    SignalDataNotifier *notifier() const { return notifier_; }
    // The latest frame's counter, saturated to the signed range; 0 before the first frame.
    int64_t frame() const;
    // How many frames the histories took so far: each one shifted them by one pixel.
    uint64_t framesAdded() const { return framesAdded_; }
    const std::optional<SignalData> &latestData() const { return latestData_; }
    bool subscribed() const { return static_cast<bool>(subscription_); }

    // None while not ready. Sets the size uniforms (and the band) and gives the shader;
    // it stays owned by the history and valid for its life.
    FragmentShader *getSignalGraphShader(QSizeF size);
    FragmentShader *getEqGraphShader(const Binding &binding, EqBindingOption option, QSizeF size);

    // 0 high, 1 mid-high, 2 mid-low; every other binding (the low band included) 3.
    static int bandIndex(const Binding &binding);
    // One band byte: level / reference on 0..255, rounded half away from zero and
    // clamped. A reference that is not positive and finite, a level that is not
    // positive, and a NaN anywhere give 0; a level above a positive reference 255.
    static uint8_t bandByte(double level, double reference);

    // The histories, oldest pixel first (kBufferBytes each).
    const uint8_t *signalBuffer() const { return window(kSignalSlot); }
    const uint8_t *eqBuffer(EqBindingOption option) const { return window(size_t(option)); }
    const uint8_t *tempoBuffer() const { return window(kTempoSlot); }
    // Images of them as they are now (null before the first frame), made when first asked
    // for after a frame: most frames nobody draws the band graphs.
    const QImage &signalImage() const { return image(kSignalSlot); }
    const QImage &eqImage(EqBindingOption option) const { return image(size_t(option)); }
    const QImage &tempoImage() const { return image(kTempoSlot); }

    // One analysis frame: what the stream handler does for each item.
    void addFrame(const SignalData &data);

    // The live graph's histories (fed here, or on the engine's posting thread once the stream
    // is observed).
    LiveSignal &live() const { return *live_; }
    const std::shared_ptr<LiveSignal> &liveShared() const { return live_; }
    // Whether the live histories are fed on the posting thread.
    bool observed() const { return observed_; }
    // The signal and beat histories here, as a graph draws them.
    LiveSignal::View graphView() const { return {ready_, framesAdded_, signalBuffer(), tempoBuffer()}; }

signals:
    // Once, when the first frame arrives (the history's one rebuild).
    void readyChanged();

private:
    // Slots 0..5: the band histories per option; 6: the signal history; 7: the beat marks.
    static constexpr size_t kSignalSlot = 6;
    static constexpr size_t kTempoSlot = 7;
    static constexpr size_t kSlotCount = 8;

    bool loadShaders(); // false when they cannot be loaded
    void subscribe();
    void updateHistory(const SignalData &data);
    const QImage &image(size_t slot) const;
    const uint8_t *window(size_t slot) const { return buffers_[slot].data() + head_; }

    Sources sources_;
    SignalDataNotifier *notifier_;
    bool ready_ = false;
    bool started_ = false;
    bool bundled_ = false;
    bool shadersFailed_ = false;
    std::unique_ptr<FragmentShader> signalGraphShader_;
    std::array<std::unique_ptr<FragmentShader>, kEqOptionCount> eqGraphShaders_;
    std::optional<SignalData> latestData_;
    uint64_t framesAdded_ = 0;
    StreamSubscription subscription_;
    std::shared_ptr<LiveSignal> live_ = std::make_shared<LiveSignal>();
    bool observed_ = false;
    // Each history twice over; the last kBufferBytes from head_ on are the window.
    std::array<std::array<uint8_t, 2 * kBufferBytes>, kSlotCount> buffers_{};
    size_t head_ = 0;
    mutable std::array<QImage, kSlotCount> images_;
    mutable std::array<uint64_t, kSlotCount> imageFrames_{}; // framesAdded_ when each image was made
};

// The lookup of the history service ("SignalHistory.of").
class SignalHistory {
public:
    // The nearest history above `from`, or none.
    static SignalHistoryState *of(const QObject *from);
};

} // namespace gl
