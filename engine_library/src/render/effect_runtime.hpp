// Running effect programs, whatever their language: one instance per playing effect.
// The runtimes live in files of their own (js_runtime.* for JavaScript); this is the
// interface the renderers use, and what every runtime shares (inputs, limits, errors).
#pragma once

#include "core/clock.hpp"
#include "model/types.hpp"
#include "render/colors.hpp"

#include <array>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gl::render {

struct Bands {
    double high = 0, midHigh = 0, midLow = 0, low = 0;
};

// The audio features of one frame; levels are the band level over the reference
// level, clamped to 0..1.
struct AudioInput {
    Bands instant;
    std::array<Bands, 5> averages{};
    bool beat = false;
    bool downbeat = false;
};

AudioInput audioInput(const model::SignalData &data, bool beat, bool downbeat);

struct FrameInput {
    double now = 0; // seconds on a steady clock
    size_t count = 0;
    AudioInput audio;
    // When the frame is wanted, on the engine's clock: an effect whose frame is not back by then
    // (one in the effect host) holds its last frame, and is taken up again once it answers.
    clock::TimePoint deadline = clock::TimePoint::max();
};

// How much an effect may take before it is stopped or parked. Budgets count the effect's
// own CPU time, so a loaded machine does not make a sound effect look slow; the wall-time
// caps keep the other renders going when the effect's thread gets no processor.
struct RuntimeLimits {
    std::chrono::microseconds frameBudget{20000};     // CPU time of one frame
    std::chrono::milliseconds frameWaitLimit{200};    // wall time the renderer waits for a frame at most
    std::chrono::milliseconds loadBudget{100};        // CPU time of the top-level code, once
    std::chrono::milliseconds loadWaitLimit{1000};    // wall time a start waits for the top-level code at most
    std::chrono::milliseconds hangLimit{500};         // a stopped program not back after this is abandoned
    int errorsBeforeParking = 3;                      // runtime errors in a row
    int overrunsBeforeParking = 2;                    // overruns in a row
    size_t heapLimit = size_t(64) << 20;              // bytes one effect's heap may hold (and again its buffers)
};

// What a frame of an effect is charged beyond the work measured, and how long it is held in wall
// time without working, as a test host is told (GL_TEST_HOST_FRAMES): a budget test charges a known
// cost instead of racing the machine. Both runtimes ask for it inside the span they measure.
struct FrameCharge {
    int64_t workMicros = 0;
    int64_t heldMillis = 0;
};
using FrameChargeHook = FrameCharge (*)(const char *effectId) noexcept;
void setFrameChargeHook(FrameChargeHook hook); // the test host only, before its first effect
// The charge of a frame of the effect (none without a hook); holds the calling thread as it says.
FrameCharge chargeFrame(const char *effectId) noexcept;
// The same for a WGSL start's compile (GL_TEST_HOST_COMPILE), held on the GPU thread.
void setStartChargeHook(FrameChargeHook hook);
FrameCharge chargeStart(const char *effectId) noexcept;

// Wall time beyond its load wait limit the engine waits for the effect host's answer to a start; a
// runtime that judges a start by its work answers before then, lest a host the machine starved be
// taken for hung and replaced.
inline constexpr std::chrono::seconds kStartWaitMargin{10};

// The parameters by name (colours resolved against the scheme, numbers as doubles) and
// the scheme's seven role colours, in role order; what every runtime hands its program.
using ParamValue = std::variant<double, bool, model::RgbColor, std::vector<model::RgbColor>>;
struct ResolvedInputs {
    std::vector<std::pair<std::string, ParamValue>> params;
    std::array<model::RgbColor, 7> colors{};
};
ResolvedInputs resolveInputs(const model::Effect &effect, const model::EffectColorScheme &scheme);

// A channel of a program's colour output (any number, any value) as the lights take it:
// clamped to 0..255 and rounded (halves up), anything not finite counting as 0, then
// scaled to 0..1. Inline and free of libm calls: it runs three times per light and frame.
inline double outputChannel(double v) {
    if (!(v > 0)) return 0; // also NaN
    if (v >= 255) return v == std::numeric_limits<double>::infinity() ? 0 : 1;
    int whole = static_cast<int>(v);
    if (v - whole >= 0.5) ++whole;
    return whole / 255.0;
}

class EffectInstance {
public:
    virtual ~EffectInstance() = default;
    // Resolves colour parameters and the scheme's colours for the program.
    virtual void setScheme(const model::EffectColorScheme &scheme) = 0;
    // One colour per light (out is resized to input.count). Failures are posted on the
    // effect-error stream and render black. begin starts the frame and finish collects
    // it, so the layers of a mix can run side by side.
    virtual void begin(const FrameInput &input) = 0;
    virtual void finish(std::vector<Rgb> &out) = 0;
    void render(const FrameInput &input, std::vector<Rgb> &out) {
        begin(input);
        finish(out);
    }
    virtual bool parked() const = 0;
    // Takes another version of the effect it runs, of the same runtime, source and id (new
    // parameter values), with the scheme, from its next frame on: its state and time go on.
    // False when it cannot (a runtime that would need a new program for it); it then plays
    // on as it was and the caller starts a new instance.
    virtual bool update(const model::Effect &effect, const model::EffectColorScheme &scheme) {
        (void)effect;
        (void)scheme;
        return false;
    }
};

// Whether an instance of one may take the other by `update`: the same runtime, source and id.
bool sameProgram(const model::Effect &a, const model::Effect &b);

struct StartedEffect {
    std::unique_ptr<EffectInstance> instance; // set on success
    std::optional<model::EffectError> error;  // set on failure
};

// Compiles the program and runs its top-level code once. A program that does not start
// gives a compile error that names a line (line 1 when the failure has none of its own),
// or runtimeExceeded when its top-level code overran.
StartedEffect startEffect(const model::Effect &effect, const model::EffectColorScheme &scheme,
                          const RuntimeLimits &limits = {});

} // namespace gl::render
