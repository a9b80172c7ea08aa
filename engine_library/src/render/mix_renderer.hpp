// Rendering an effect mix: each layer's effect, shaped by its transforms (audio
// features through curves driving opacity, brightness, saturation or hue), blended
// bottom to top.
#pragma once

#include "model/types.hpp"
#include "render/colors.hpp"
#include "render/curves.hpp"
#include "render/effect_runtime.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace gl::render {

// The bound feature's value in 0..1: beat and downbeat as 0 or 1, an EQ band at its
// averaging, the plain band cases at the instant level.
double featureValue(const model::Binding &binding, const AudioInput &audio);

// top over base (channels 0..1) with the blend mode, faded in by opacity.
Rgb blend(model::Blend mode, const Rgb &base, const Rgb &top, double opacity);

// What the transforms of a layer do to its colours in one frame.
struct LayerShaping {
    double opacity = 1;
    double brightness = 1;
    double saturation = 1;
    double hueTurns = 0; // rotation, in turns
};

class PendingStart;

// A mix as it plays. Its layers' effect instances live as long as what they run: a new mix
// or scheme keeps every instance whose effect keeps its runtime, source and id (its state and
// time go on, its new parameter values and the layer's transforms and blend count from the
// next frame); only a layer whose program changed gets a new instance, started off the
// caller's thread while the old one plays on, and swapped in at the first frame after it
// started (or the old one stopped when it fails). Stops go to the reaper thread: neither
// `play`, `render` nor the destructor waits for a compile, a start or a stop.
class MixRenderer {
public:
    MixRenderer();
    ~MixRenderer();
    MixRenderer(MixRenderer &&) noexcept;
    MixRenderer &operator=(MixRenderer &&) noexcept;

    // Starts every layer's effect on the calling thread. A layer whose effect fails to start
    // is skipped and its error posted on the effect-error stream.
    static MixRenderer forMix(const model::EffectMix &mix, const model::EffectColorScheme &scheme,
                              const RuntimeLimits &limits = {});
    // One effect alone, started on the calling thread; the start error instead when it fails.
    static MixRenderer forEffect(const model::Effect &effect, const model::EffectColorScheme &scheme,
                                 std::optional<model::EffectError> &error, const RuntimeLimits &limits = {});

    // Plays the mix from the next frame on, as the class says; the starts it handed over.
    std::vector<std::shared_ptr<PendingStart>> play(const model::EffectMix &mix, const model::EffectColorScheme &scheme,
                                                    const RuntimeLimits &limits = {});
    // True when it plays one effect alone and that instance took this version of it.
    bool updateSingle(const model::Effect &effect, const model::EffectColorScheme &scheme);

    // Stops every instance on the calling thread, which must not be the render loop's (a
    // preview's delete: its answer follows the stop); starts under way are dropped.
    void stopHere();
    // Swaps in every start that has ended (render does it at each frame's start).
    void swapStarted();

    void setScheme(const model::EffectColorScheme &scheme);
    void render(const FrameInput &input, std::vector<model::RgbColor> &out);
    // render in two steps, so that the layers of many mixes go to the effect host in one tick:
    // begin every mix's frame, then finish each (with the same input).
    void begin(const FrameInput &input);
    void finish(const FrameInput &input, std::vector<model::RgbColor> &out);
    bool empty() const;

private:
    struct Layer;
    std::vector<std::unique_ptr<Layer>> layers_;
    model::EffectColorScheme scheme_; // what the instances were given last
    RuntimeLimits limits_;
    bool alone_ = false; // one effect without a mix around it (forEffect)
    std::vector<Rgb> accumulated_, layerColors_;
};

LayerShaping shaping(const std::vector<std::pair<CurveEvaluator, model::LayerTransform>> &transforms,
                     const AudioInput &audio);

} // namespace gl::render
