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

class MixRenderer {
public:
    MixRenderer();
    ~MixRenderer();
    MixRenderer(MixRenderer &&) noexcept;
    MixRenderer &operator=(MixRenderer &&) noexcept;

    // Starts every layer's effect. A layer whose effect fails to start is skipped and its
    // error posted on the effect-error stream.
    static MixRenderer forMix(const model::EffectMix &mix, const model::EffectColorScheme &scheme,
                              const RuntimeLimits &limits = {});
    // One effect alone; the start error instead when it fails.
    static MixRenderer forEffect(const model::Effect &effect, const model::EffectColorScheme &scheme,
                                 std::optional<model::EffectError> &error, const RuntimeLimits &limits = {});

    void setScheme(const model::EffectColorScheme &scheme);
    void render(const FrameInput &input, std::vector<model::RgbColor> &out);
    bool empty() const;

private:
    struct Layer;
    std::vector<std::unique_ptr<Layer>> layers_;
    std::vector<Rgb> accumulated_, layerColors_;
};

LayerShaping shaping(const std::vector<std::pair<CurveEvaluator, model::LayerTransform>> &transforms,
                     const AudioInput &audio);

} // namespace gl::render
