// Running effect programs: one instance per playing effect, each with its own
// JavaScript heap on its own thread, so a program that overruns its frame budget can
// be abandoned while every other effect keeps rendering.
#pragma once

#include "model/types.hpp"
#include "render/colors.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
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
};

// How much an effect may take before it is stopped or parked.
struct RuntimeLimits {
    std::chrono::microseconds frameBudget{20000};     // CPU time of one frame
    std::chrono::milliseconds frameWaitLimit{200};    // wall time the renderer waits for a frame at most
    std::chrono::milliseconds loadBudget{250};        // the top-level code, once
    std::chrono::milliseconds hangLimit{500};         // an overrun frame still running after this parks the effect
    int errorsBeforeParking = 3;                      // runtime errors in a row
    int overrunsBeforeParking = 2;                    // overruns in a row
    size_t heapLimit = size_t(64) << 20;              // bytes one effect's heap may hold
};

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
};

struct StartedEffect {
    std::unique_ptr<EffectInstance> instance; // set on success
    std::optional<model::EffectError> error;  // set on failure
};

// Compiles the program and runs its top-level code once.
StartedEffect startEffect(const model::Effect &effect, const model::EffectColorScheme &scheme,
                          const RuntimeLimits &limits = {});

} // namespace gl::render
