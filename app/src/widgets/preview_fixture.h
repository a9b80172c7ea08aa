// The live preview strip: an engine preview object plays the owner's colour
// scheme, effect mix and effect on as many lights as fit the width, and every
// frame it streams becomes a small image that the strip raster draws as LEDs.
//
// Edits reach the engine at most once per 100 ms while the light count and the
// effect's identity (id and runtime) stay; the last edit of a burst always goes
// out. Another light count or effect identity replaces the engine preview.
// The widget owns the engine preview: it is deleted in the engine, its frame
// subscription cancelled and its handle released - in that order - when it is
// replaced and when the widget goes, also when the widget goes while the engine
// preview is still being made.
#pragma once

#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/fixture_preview.h"
#include "graphics/light_strip.h"

#include <QImage>
#include <QObject>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace gl {

// The owner's inputs, in the order the owners give them.
struct PreviewFixtureConfig {
    std::optional<EffectColorScheme> colorScheme;
    std::optional<EffectMix> effectMix;
    std::optional<Effect> effect;
    double lightSize = 20; // pixels per light
    std::function<void(const EffectError_CompileError &)> onError;
};

// Time as the throttle sees it; replaced in tests by a clock they move by hand.
class PreviewClock {
public:
    // A started one-shot timer; destroying it cancels it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };
    virtual ~PreviewClock() = default;
    virtual int64_t nowMicros() const = 0;
    virtual std::unique_ptr<Timer> startTimer(int milliseconds, std::function<void()> fire) = 0;
};

// A steady clock and Qt timers.
std::shared_ptr<PreviewClock> systemPreviewClock();

class PreviewStripBatch;

// The clock and the drawing the preview uses; every member has a default. Its engine
// previews come from FixturePreview::create.
struct PreviewSources {
    std::shared_ptr<PreviewClock> clock;      // systemPreviewClock()
    std::shared_ptr<PreviewStripBatch> batch; // none: the strip draws itself
};

// max(floor(width / lightSize) - 1, 1).
int previewLightCount(double width, double lightSize = 20);

// Fired after every frame; the strip repaints when its picture changed.
class FrameNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notify() { emit frameReady(); }
signals:
    void frameReady();
};

class PreviewFixtureFixed;

// Draws the strips that share it in one pass: the strips' frames of one engine frame are
// shown together, and when one of them paints, every strip with a frame not yet drawn
// that can be seen is drawn, each into a picture of its own that it paints until its next
// changed frame. A strip scrolled out
// of view is drawn when it comes back into view. Disabled, each strip draws itself at each
// paint (the path without a batch).
class PreviewStripBatch {
public:
    // onBlack: the strips lie on plain black, so they are drawn opaque (what shows
    // through is known) and nothing beneath them paints again with each frame.
    explicit PreviewStripBatch(bool onBlack = false, std::shared_ptr<PreviewClock> clock = systemPreviewClock());
    ~PreviewStripBatch();
    PreviewStripBatch(const PreviewStripBatch &) = delete;
    PreviewStripBatch &operator=(const PreviewStripBatch &) = delete;
    // How long the strips' frames of one engine frame are waited for.
    static constexpr int kGatherMs = 6;

    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // Passes that drew something, and strip pictures drawn in them.
    uint64_t passes() const { return passes_; }
    uint64_t stripsDrawn() const { return stripsDrawn_; }

private:
    friend class PreviewFixtureFixed;
    void add(PreviewFixtureFixed *strip);
    void remove(PreviewFixtureFixed *strip);
    void draw(const PreviewFixtureFixed *painting);
    void frameCame(PreviewFixtureFixed *strip, bool changed);
    void showFrames();
    void follow(PreviewFixtureFixed *strip) const;

    bool onBlack_;
    std::shared_ptr<PreviewClock> clock_;
    std::vector<PreviewFixtureFixed *> strips_;
    std::vector<PreviewFixtureFixed *> came_; // strips with a frame since the last showing
    std::unique_ptr<PreviewClock::Timer> gather_;
    bool enabled_ = true;
    uint64_t passes_ = 0;
    uint64_t stripsDrawn_ = 0;
};

// The working part for one fixed width: owns the engine preview and the strip.
class PreviewFixtureFixed : public QWidget {
    Q_OBJECT
public:
    PreviewFixtureFixed(PreviewFixtureConfig config, double width, PreviewSources sources = {},
                        QWidget *parent = nullptr);
    ~PreviewFixtureFixed() override;

    // A new configuration from the owner (new inputs and/or a new width).
    void setConfiguration(PreviewFixtureConfig config, double width);

    const PreviewFixtureConfig &config() const;
    double fixedWidth() const { return width_; }
    // The light count of the current engine preview; 0 until the first one exists.
    int numLights() const;
    bool hasPreview() const;
    bool updatePending() const;
    // The latest frame image (null before the first frame, and after a frame without colours).
    const QImage &image() const;
    FrameNotifier *frameNotifier() const { return frameNotifier_; }
    // Whether the strip is drawn: a frame image exists.
    bool showsStrip() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class PreviewStripBatch;
    struct Core;
    void applyThrottled();
    void frameCame(bool changed);

    double width_;
    FrameNotifier *frameNotifier_;
    std::shared_ptr<Core> core_;
};

// What the owners embed: takes the width it is given and centres one fixed-width
// preview in it, 20 (the light size) high.
class PreviewFixture : public QWidget {
    Q_OBJECT
public:
    explicit PreviewFixture(PreviewFixtureConfig config = {}, QWidget *parent = nullptr, PreviewSources sources = {});

    void setConfig(PreviewFixtureConfig config);
    const PreviewFixtureConfig &config() const { return config_; }
    // Absent until the widget got its first width from the layout.
    PreviewFixtureFixed *fixed() const { return fixed_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    PreviewFixtureConfig config_;
    PreviewSources sources_;
    PreviewFixtureFixed *fixed_ = nullptr;
};

} // namespace gl
