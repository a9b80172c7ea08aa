#include "render/mix_renderer.hpp"

#include "modules/effect_errors.hpp"

#include <algorithm>
#include <cmath>

namespace gl::render {

using namespace model;

namespace {

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

double band(const Bands &b, int which) {
    switch (which) {
    case 0: return b.high;
    case 1: return b.midHigh;
    case 2: return b.midLow;
    default: return b.low;
    }
}

double eq(const AudioInput &audio, int which, EqBindingOption option) {
    const int i = enumIndex(option);
    return i == 0 ? band(audio.instant, which) : band(audio.averages[static_cast<size_t>(i - 1)], which);
}

double blendChannel(Blend mode, double b, double t) {
    switch (mode) {
    case Blend::normal: return t;
    case Blend::add: return std::min(1.0, b + t);
    case Blend::screen: return 1 - (1 - b) * (1 - t);
    case Blend::dodge: return b <= 0 ? 0 : t >= 1 ? 1 : std::min(1.0, b / (1 - t));
    case Blend::burn: return b >= 1 ? 1 : t <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / t);
    case Blend::lighten: return std::max(b, t);
    case Blend::darken: return std::min(b, t);
    }
    return t;
}

} // namespace

double featureValue(const Binding &binding, const AudioInput &audio) {
    return std::visit(
        [&](const auto &c) -> double {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Binding_Beat>) return audio.beat ? 1 : 0;
            else if constexpr (std::is_same_v<T, Binding_Downbeat>) return audio.downbeat ? 1 : 0;
            else if constexpr (std::is_same_v<T, Binding_EqHigh>) return eq(audio, 0, c.field0);
            else if constexpr (std::is_same_v<T, Binding_EqMidHigh>) return eq(audio, 1, c.field0);
            else if constexpr (std::is_same_v<T, Binding_EqMidLow>) return eq(audio, 2, c.field0);
            else if constexpr (std::is_same_v<T, Binding_EqLow>) return eq(audio, 3, c.field0);
            else if constexpr (std::is_same_v<T, Binding_Highs>) return audio.instant.high;
            else if constexpr (std::is_same_v<T, Binding_MidHighs>) return audio.instant.midHigh;
            else if constexpr (std::is_same_v<T, Binding_MidLows>) return audio.instant.midLow;
            else return audio.instant.low;
        },
        binding);
}

namespace {

// Inlined into the per-light loop of a mix: it runs once per light and layer.
inline Rgb blendInline(Blend mode, const Rgb &base, const Rgb &top, double opacity) {
    const double a = clamp01(opacity);
    auto one = [&](double b, double t) {
        b = clamp01(b);
        t = clamp01(t);
        return b + (blendChannel(mode, b, t) - b) * a;
    };
    return {one(base.r, top.r), one(base.g, top.g), one(base.b, top.b)};
}

} // namespace

Rgb blend(Blend mode, const Rgb &base, const Rgb &top, double opacity) { return blendInline(mode, base, top, opacity); }

LayerShaping shaping(const std::vector<std::pair<CurveEvaluator, LayerTransform>> &transforms, const AudioInput &audio) {
    LayerShaping s;
    for (const auto &[curve, transform] : transforms) {
        const double y = clamp01(curve(clamp01(featureValue(transform.binding, audio))));
        switch (transform.target) {
        case Target::opacity: s.opacity *= y; break;
        case Target::brightness: s.brightness *= y; break;
        case Target::saturation: s.saturation *= y; break;
        case Target::hue: s.hueTurns += y; break;
        }
    }
    return s;
}

struct MixRenderer::Layer {
    std::unique_ptr<EffectInstance> effect;
    std::vector<std::pair<CurveEvaluator, LayerTransform>> transforms;
    Blend blend = Blend::normal;
};

MixRenderer::MixRenderer() = default;
MixRenderer::~MixRenderer() = default;
MixRenderer::MixRenderer(MixRenderer &&) noexcept = default;
MixRenderer &MixRenderer::operator=(MixRenderer &&) noexcept = default;

MixRenderer MixRenderer::forMix(const EffectMix &mix, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    MixRenderer r;
    for (const auto &layer : mix.layers) {
        if (!layer.effect) continue;
        auto started = startEffect(*layer.effect, scheme, limits);
        if (!started.instance) {
            if (started.error) {
                try {
                    library::postEffectError(*started.error);
                } catch (...) {
                }
            }
            continue;
        }
        auto l = std::make_unique<Layer>();
        l->effect = std::move(started.instance);
        for (const auto &t : layer.transforms) l->transforms.emplace_back(CurveEvaluator(t.curve), t);
        l->blend = layer.blend;
        r.layers_.push_back(std::move(l));
    }
    return r;
}

MixRenderer MixRenderer::forEffect(const Effect &effect, const EffectColorScheme &scheme,
                                   std::optional<EffectError> &error, const RuntimeLimits &limits) {
    MixRenderer r;
    auto started = startEffect(effect, scheme, limits);
    error = started.error;
    if (started.instance) {
        auto l = std::make_unique<Layer>();
        l->effect = std::move(started.instance);
        r.layers_.push_back(std::move(l));
    }
    return r;
}

void MixRenderer::setScheme(const EffectColorScheme &scheme) {
    for (auto &l : layers_) l->effect->setScheme(scheme);
}

bool MixRenderer::empty() const { return layers_.empty(); }

void MixRenderer::render(const FrameInput &input, std::vector<RgbColor> &out) {
    accumulated_.assign(input.count, Rgb{});
    for (auto &layer : layers_) layer->effect->begin(input);
    for (auto &layer : layers_) {
        layer->effect->finish(layerColors_);
        const LayerShaping s = shaping(layer->transforms, input.audio);
        if (s.opacity <= 0) continue;
        const bool hsvNeeded = s.saturation != 1 || s.hueTurns != 0;
        for (size_t i = 0; i < input.count; ++i) {
            Rgb c = layerColors_[i];
            if (hsvNeeded) {
                Hsv h = toHsv(c);
                h.s = clamp01(h.s * s.saturation);
                h.h += s.hueTurns * 360;
                c = fromHsv(h);
            }
            if (s.brightness != 1) c = {c.r * s.brightness, c.g * s.brightness, c.b * s.brightness};
            accumulated_[i] = blendInline(layer->blend, accumulated_[i], c, s.opacity);
        }
    }
    out.resize(input.count);
    for (size_t i = 0; i < input.count; ++i) out[i] = toRgbColor(accumulated_[i]);
}

} // namespace gl::render
