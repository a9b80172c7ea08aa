/*
 * Turns the layers of a mix into one colour per light each frame, while effect instances are
 * replaced underneath. begin adopts the starts that have ended and begins a frame on what plays;
 * finish then collects each layer's colours, shapes them by the audio and blends them in mix order
 * into one buffer. play, updateSingle and setScheme change the layers between frames. A start
 * under way is polled at a frame's start, and until it ends the layer's old instance, if it has
 * one, goes on playing.
 */
#include "render/mix_renderer.hpp"
#include "render/colors.hpp"

#include "render/effect_errors.hpp"
#include "render/effect_workers.hpp"

#include <algorithm>
#include <cmath>

namespace gl::render {

using namespace model;

namespace {

double band(const Bands &b, int which) {
    switch (which) {
    case 0: return b.high;
    case 1: return b.midHigh;
    case 2: return b.midLow;
    default: return b.low;
    }
}

// Option 0 is the instant level and the others are shifted down by one, so option 3 reads
// averages[2]. The order of the enum and of the averages must stay in step.
double eq(const AudioInput &audio, int which, EqBindingOption option) {
    const int i = enumIndex(option);
    return i == 0 ? band(audio.instant, which) : band(audio.averages[static_cast<size_t>(i - 1)], which);
}

// Expects b and t already in 0..1, which blendInline ensures. The tests in dodge and burn come
// before the division and keep its divisor above zero. Dodge of 0.25 by 0.5 gives 0.25 / 0.5 =
// 0.5; burn of 0.75 by 0.5 gives 1 - 0.25 / 0.5 = 0.5.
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
    // Reached only by a value outside the enumerators, which then blends as normal.
    return t;
}

} // namespace

// The last else takes whatever alternative is not named above it, so a new Binding case would
// compile without complaint and read the low band until it gets its own branch.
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
        // Opacity moves the base towards the blended value. Adding 0.6 to 0.2 at opacity 0.5
        // blends to 0.8 and ends at 0.2 + 0.6 * 0.5 = 0.5.
        return b + (blendChannel(mode, b, t) - b) * a;
    };
    return {one(base.r, top.r), one(base.g, top.g), one(base.b, top.b)};
}

// A layer over the lights below it, the mode chosen once for all lights rather than per channel.
template <Blend Mode>
void blendLights(std::vector<Rgb> &base, const std::vector<Rgb> &top, size_t count, double opacity) {
    for (size_t i = 0; i < count; ++i) base[i] = blendInline(Mode, base[i], top[i], opacity);
}

// Both vectors must hold at least count entries; nothing is checked in the loops.
void blendLights(Blend mode, std::vector<Rgb> &base, const std::vector<Rgb> &top, size_t count, double opacity) {
    switch (mode) {
    case Blend::normal: return blendLights<Blend::normal>(base, top, count, opacity);
    case Blend::add: return blendLights<Blend::add>(base, top, count, opacity);
    case Blend::screen: return blendLights<Blend::screen>(base, top, count, opacity);
    case Blend::dodge: return blendLights<Blend::dodge>(base, top, count, opacity);
    case Blend::burn: return blendLights<Blend::burn>(base, top, count, opacity);
    case Blend::lighten: return blendLights<Blend::lighten>(base, top, count, opacity);
    case Blend::darken: return blendLights<Blend::darken>(base, top, count, opacity);
    }
    for (size_t i = 0; i < count; ++i) base[i] = blendInline(mode, base[i], top[i], opacity);
}

} // namespace

Rgb blend(Blend mode, const Rgb &base, const Rgb &top, double opacity) { return blendInline(mode, base, top, opacity); }

// Opacity, brightness and saturation multiply, so further transforms on one target can only lower
// it: 0.5 and 0.4 give 0.2. Hue turns add up instead, 0.25 and 0.5 giving 0.75. Without transforms
// the neutral defaults remain.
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

// One layer's instance and the start that may replace it. A set `runs` means that `effect` plays
// the program of `wanted`; while a replacement starts it is empty and `effect` is the old instance
// or null. The destructor gives up the start and hands the instance to retire, so a Layer is
// neither copied nor moved and is held by pointer.
struct MixRenderer::Layer {
    size_t index = 0;                       // in the mix, layers without an effect counted
    model::Effect wanted;                   // what the layer is to play
    std::unique_ptr<EffectInstance> effect; // what plays: `wanted`'s program, or the old one while `pending` starts
    std::optional<model::Effect> runs;      // the version `effect` took last, when it runs `wanted`'s program
    std::shared_ptr<PendingStart> pending;  // a start of `wanted` on the starter thread
    bool failed = false;                    // `wanted` did not start: nothing plays
    std::vector<std::pair<CurveEvaluator, LayerTransform>> transforms;
    Blend blend = Blend::normal;

    Layer() = default;
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;
    ~Layer() {
        if (pending) pending->cancel();
        retire(std::move(effect));
    }

    void shape(const model::Layer &layer) {
        transforms.clear();
        for (const auto &t : layer.transforms) transforms.emplace_back(CurveEvaluator(t.curve), t);
        blend = layer.blend;
    }

    // A new instance for `wanted`; what plays now goes on until it is there.
    void restart(const EffectColorScheme &scheme, const RuntimeLimits &limits) {
        // Only one start is tracked per layer, and the earlier one was for a version no longer
        // wanted.
        if (pending) pending->cancel();
        failed = false;
        // Without this, follow could offer the new program's version to the old instance.
        runs.reset();
        pending = startOffLoop(wanted, scheme, limits);
    }

    // Keeps what runs `wanted`'s program and gives it the wanted version; a restart when it cannot take it.
    void follow(const EffectColorScheme &scheme, const RuntimeLimits &limits) {
        // A change that arrives during a start is not lost: swapIfStarted calls follow again once
        // the new instance is in. A failed layer is retried by play, not here.
        if (pending || failed || !effect || !runs) return;
        if (*runs == wanted) return;
        if (effect->update(wanted, scheme)) runs = wanted;
        else restart(scheme, limits);
    }

    // At a frame's start: a start that ended replaces what played.
    void swapIfStarted(const EffectColorScheme &scheme, const RuntimeLimits &limits) {
        if (!pending || !pending->done()) return;
        // Moving the start out also empties `pending`, which the call to follow below depends on,
        // as it returns at once while a start is pending.
        const std::shared_ptr<PendingStart> started = std::move(pending);
        retire(std::move(effect));
        effect = started->take();
        if (!effect) {
            failed = true; // its error was posted by the start
            return;
        }
        // This is the version the start was made with; `wanted` may have moved on since, say to
        // new parameter values, and follow closes that gap. The scheme can have changed in the
        // same way.
        runs = started->effect();
        if (!(started->scheme() == scheme)) effect->setScheme(scheme);
        follow(scheme, limits);
    }
};

MixRenderer::MixRenderer() = default;
MixRenderer::~MixRenderer() = default;
MixRenderer::MixRenderer(MixRenderer &&) noexcept = default;
MixRenderer &MixRenderer::operator=(MixRenderer &&) noexcept = default;

// A layer that fails stays in the list, so that play can recognise its effect and not try the same
// version again. Layers without an effect are left out, but the index counts them: with effects in
// the first and third layers, the indexes are 0 and 2.
MixRenderer MixRenderer::forMix(const EffectMix &mix, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    MixRenderer r;
    r.scheme_ = scheme;
    r.limits_ = limits;
    for (size_t i = 0; i < mix.layers.size(); ++i) {
        const auto &layer = mix.layers[i];
        if (!layer.effect) continue;
        auto l = std::make_unique<Layer>();
        l->index = i;
        l->wanted = *layer.effect;
        l->shape(layer);
        auto started = startWithStarter(*layer.effect, scheme, limits);
        if (started.instance) {
            l->effect = std::move(started.instance);
            l->runs = *layer.effect;
        } else {
            l->failed = true;
            if (started.error) library::postEffectError(*started.error);
        }
        r.layers_.push_back(std::move(l));
    }
    return r;
}

// The layer has no transforms and the normal blend, so the effect's colours come through at full
// opacity. `error` is overwritten on success too, and a failed start leaves the renderer without
// layers.
MixRenderer MixRenderer::forEffect(const Effect &effect, const EffectColorScheme &scheme,
                                   std::optional<EffectError> &error, const RuntimeLimits &limits) {
    MixRenderer r;
    r.scheme_ = scheme;
    r.limits_ = limits;
    r.alone_ = true;
    auto started = startWithStarter(effect, scheme, limits);
    error = started.error;
    if (started.instance) {
        auto l = std::make_unique<Layer>();
        l->wanted = effect;
        l->runs = effect;
        l->effect = std::move(started.instance);
        r.layers_.push_back(std::move(l));
    }
    return r;
}

std::vector<std::shared_ptr<PendingStart>> MixRenderer::play(const EffectMix &mix, const EffectColorScheme &scheme,
                                                             const RuntimeLimits &limits) {
    // Compared before scheme_ is overwritten, as the old instances still hold the former scheme.
    const bool schemeChanged = !(scheme_ == scheme);
    scheme_ = scheme;
    limits_ = limits;
    alone_ = false;
    std::vector<std::unique_ptr<Layer>> old = std::move(layers_);
    layers_.clear();

    // Each new layer keeps the old layer that runs its program (the one at its place first);
    // a layer whose program is new takes the old layer at its place, which plays on meanwhile.
    struct Entry {
        size_t index;
        const model::Layer *layer;
        std::unique_ptr<Layer> kept;
        bool same = false;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < mix.layers.size(); ++i)
        if (mix.layers[i].effect) entries.push_back({i, &mix.layers[i], nullptr});
    auto take = [&](auto &&fits) -> std::unique_ptr<Layer> {
        // Moving a layer out leaves null behind, so each old layer is handed out at most once.
        for (auto &o : old)
            if (o && fits(*o)) return std::move(o);
        return nullptr;
    };
    for (auto &e : entries) {
        const Effect &fx = *e.layer->effect;
        e.kept = take([&](const Layer &o) { return o.index == e.index && sameProgram(o.wanted, fx); });
        if (!e.kept) e.kept = take([&](const Layer &o) { return sameProgram(o.wanted, fx); });
        e.same = static_cast<bool>(e.kept);
    }
    // Runs after every entry has looked for its own program, so that a changed layer cannot take
    // an instance another entry would keep. Going from A, B to X, A, the second entry keeps A; X
    // then finds nothing left at place 0 and begins with an empty layer, and B is retired.
    for (auto &e : entries)
        if (!e.kept) e.kept = take([&](const Layer &o) { return o.index == e.index; });

    std::vector<std::shared_ptr<PendingStart>> starts;
    for (auto &e : entries) {
        auto l = e.kept ? std::move(e.kept) : std::make_unique<Layer>();
        const Effect &fx = *e.layer->effect;
        l->index = e.index;
        l->shape(*e.layer);
        // Also reaches an old instance that only plays on until its replacement has started.
        if (schemeChanged && l->effect) l->effect->setScheme(scheme);
        if (e.same) {
            // Playing the same mix again does not repeat a start that failed; only a changed
            // version of the effect is tried anew.
            const bool retry = l->failed && !(l->wanted == fx);
            l->wanted = fx;
            if (retry) l->restart(scheme, limits);
            else l->follow(scheme, limits);
        } else {
            l->wanted = fx;
            l->restart(scheme, limits);
        }
        // Includes starts still under way from an earlier call.
        if (l->pending) starts.push_back(l->pending);
        layers_.push_back(std::move(l));
    }
    return starts; // the layers left in `old` stop on the reaper
}

// On false, `wanted`, `runs` and scheme_ are as before. An equal version skips the update, so a
// change of scheme alone goes through setScheme.
bool MixRenderer::updateSingle(const Effect &effect, const EffectColorScheme &scheme) {
    if (!alone_ || layers_.size() != 1) return false;
    Layer &l = *layers_.front();
    if (l.pending || !l.effect || !l.runs || !sameProgram(l.wanted, effect)) return false;
    if (!(*l.runs == effect) && !l.effect->update(effect, scheme)) return false;
    if (!(scheme_ == scheme)) l.effect->setScheme(scheme);
    scheme_ = scheme;
    l.wanted = effect;
    l.runs = effect;
    return true;
}

void MixRenderer::stopHere() {
    for (auto &layer : layers_) {
        if (layer->pending) layer->pending->cancel();
        layer->pending.reset();
        // Must come before the clear below: the Layer destructor would otherwise hand the instance
        // to retire instead of ending it on this thread.
        layer->effect.reset();
    }
    layers_.clear();
}

void MixRenderer::swapStarted() {
    for (auto &layer : layers_) layer->swapIfStarted(scheme_, limits_);
}

// A start under way keeps the scheme it was given; swapIfStarted compares it with scheme_ when the
// instance comes in.
void MixRenderer::setScheme(const EffectColorScheme &scheme) {
    scheme_ = scheme;
    for (auto &l : layers_)
        if (l->effect) l->effect->setScheme(scheme);
}

// Layers that failed do not count, but one whose first start is still under way does.
bool MixRenderer::empty() const {
    return std::none_of(layers_.begin(), layers_.end(), [](const auto &l) { return l->effect || l->pending; });
}

void MixRenderer::render(const FrameInput &input, std::vector<RgbColor> &out) {
    begin(input);
    finish(input, out);
}

void MixRenderer::begin(const FrameInput &input) {
    // Swapping before any layer begins means that finish collects from the same instance that
    // began the frame.
    swapStarted();
    for (auto &layer : layers_)
        if (layer->effect) layer->effect->begin(input);
}

void MixRenderer::finish(const FrameInput &input, std::vector<RgbColor> &out) {
    accumulated_.assign(input.count, Rgb{});
    for (auto &layer : layers_) {
        if (!layer->effect) continue;
        // Called even when the opacity turns out to be 0, so that each frame begun on an instance
        // is also finished.
        layer->effect->finish(layerColors_);
        const LayerShaping s = shaping(layer->transforms, input.audio);
        if (s.opacity <= 0) continue;
        const bool hsvNeeded = s.saturation != 1 || s.hueTurns != 0;
        // Gives the loops below exactly one entry per light, whatever number the effect delivered.
        layerColors_.resize(input.count);
        if (hsvNeeded || s.brightness != 1)
            for (size_t i = 0; i < input.count; ++i) {
                Rgb &c = layerColors_[i];
                if (hsvNeeded) {
                    Hsv h = toHsv(c);
                    h.s = clamp01(h.s * s.saturation);
                    // Turns become degrees without wrapping: a hue of 300 with 0.25 turns reaches
                    // fromHsv as 390.
                    h.h += s.hueTurns * 360;
                    c = fromHsv(h);
                }
                if (s.brightness != 1) c = {c.r * s.brightness, c.g * s.brightness, c.b * s.brightness};
            }
        blendLights(layer->blend, accumulated_, layerColors_, input.count, s.opacity);
    }
    out.resize(input.count);
    for (size_t i = 0; i < input.count; ++i) out[i] = toRgbColor(accumulated_[i]);
}

} // namespace gl::render
