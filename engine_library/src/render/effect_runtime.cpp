/*
 * Prepares what a running effect is fed and starts it in the effect host. Audio levels become
 * fractions of a reference, and parameters and scheme roles become concrete values. The charge
 * functions call a hook, if one is set, and hold the calling thread for as long as it asks; the
 * hooks are the state shared here, and are atomic so they can be changed while others charge.
 */
#include "render/effect_runtime.hpp"

#include "render/colors.hpp"
#include "host/effect_host.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace gl::render {

using namespace model;

namespace {

// Each band is divided by its own reference: 0.3 against 0.6 gives 0.5, and anything louder than
// the reference stays at 1. A reference of zero gives 0 instead of a division by zero.
Bands normalised(const FourBandEq &level, const FourBandEq &reference) {
    auto n = [](double v, double ref) { return ref > 0 ? clamp01(v / ref) : 0.0; };
    return {n(level.high, reference.high), n(level.midHigh, reference.midHigh), n(level.midLow, reference.midLow),
            n(level.low, reference.low)};
}

std::atomic<FrameChargeHook> g_chargeHook{nullptr}, g_startChargeHook{nullptr};

FrameCharge charge(const std::atomic<FrameChargeHook> &from, const char *effectId) noexcept {
    // Loaded once, so a hook cleared between the check and the call cannot leave a null pointer to
    // call.
    const FrameChargeHook hook = from.load();
    if (!hook) return {};
    const FrameCharge charge = hook(effectId);
    if (charge.heldMillis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(charge.heldMillis));
    return charge;
}

} // namespace

void setFrameChargeHook(FrameChargeHook hook) { g_chargeHook = hook; }
void setStartChargeHook(FrameChargeHook hook) { g_startChargeHook = hook; }

FrameCharge chargeFrame(const char *effectId) noexcept { return charge(g_chargeHook, effectId); }
FrameCharge chargeStart(const char *effectId) noexcept { return charge(g_startChargeHook, effectId); }

AudioInput audioInput(const SignalData &data, bool beat, bool downbeat) {
    AudioInput in;
    in.instant = normalised(data.instant, data.reference);
    const FourBandEq *averages[5] = {&data.average1, &data.average2, &data.average3, &data.average4, &data.average5};
    for (int i = 0; i < 5; ++i) in.averages[i] = normalised(*averages[i], data.reference);
    in.beat = beat;
    in.downbeat = downbeat;
    return in;
}

// Parameters keep the effect's order and names. Those that are not a colour, palette or boolean
// are passed on as doubles.
ResolvedInputs resolveInputs(const Effect &effect, const EffectColorScheme &scheme) {
    ResolvedInputs out;
    for (const auto &p : effect.parameters) {
        std::visit(
            [&](const auto &c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, EffectParameter_Color>)
                    out.params.emplace_back(c.name, resolve(scheme, c.value));
                else if constexpr (std::is_same_v<T, EffectParameter_Palette>) {
                    std::vector<RgbColor> colors;
                    for (const auto &color : c.colors) colors.push_back(resolve(scheme, color));
                    out.params.emplace_back(c.name, std::move(colors));
                } else if constexpr (std::is_same_v<T, EffectParameter_Boolean>)
                    out.params.emplace_back(c.name, c.value);
                else
                    out.params.emplace_back(c.name, static_cast<double>(c.value));
            },
            p);
    }
    // The index is the ColorRole's numeric value, so this relies on the roles being numbered 0 to
    // 6.
    for (int i = 0; i < 7; ++i) out.colors[i] = roleColor(scheme, static_cast<ColorRole>(i));
    return out;
}

// Parameters are not compared: two effects that differ just in their values still count as the
// same program.
bool sameProgram(const Effect &a, const Effect &b) {
    return a.runtime == b.runtime && a.id == b.id && a.source == b.source;
}

StartedEffect startEffect(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    // Both runtimes run in the effect host, never in the engine's process.
    switch (effect.runtime) {
    case EffectRuntime::javascript:
    case EffectRuntime::wgsl: return host::startEffect(effect, scheme, limits);
    }
    // Reached when the runtime holds a value outside the cases above; the caller gets a compile
    // error in the result, not an exception.
    StartedEffect started;
    started.error = EffectError_CompileError{effect.id, "unknown effect runtime", {1}};
    return started;
}

} // namespace gl::render
