// The latest audio-analysis frame, for the renderer's bindings.
#pragma once

#include "model/types.hpp"

#include <cstdint>

namespace gl::audio {

struct SignalFrame {
    model::SignalData data;
    bool beat = false;
    bool downbeat = false;
    // Every beat and downbeat marked since the analysis started, this frame's included: the
    // render loop takes what came since its last frame, however many analysis frames that was.
    uint64_t beats = 0;
    uint64_t downbeats = 0;
};

// The frame the analysis produced last (all zero before the first one).
SignalFrame latestSignal();

// Starts the analysis without a levels or signal subscriber (the renderer reads it).
void startSignal();

} // namespace gl::audio
