// The latest audio-analysis frame, for the renderer's bindings.
#pragma once

#include "model/types.hpp"

namespace gl::audio {

struct SignalFrame {
    model::SignalData data;
    bool beat = false;
    bool downbeat = false;
};

// The frame the analysis produced last (all zero before the first one).
SignalFrame latestSignal();

// Starts the analysis without a levels or signal subscriber (the renderer reads it).
void startSignal();

} // namespace gl::audio
