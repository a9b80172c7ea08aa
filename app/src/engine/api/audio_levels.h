// Records and calls of the engine module audio_levels: live input levels, one per
// channel of the device in use.
#pragma once

#include "engine/api/record_support.h"
#include "engine/engine_stream.h"
#include "engine/reply_value.h"

#include <vector>

namespace gl {

class AudioLevels {
public:
    AudioLevels(SharedList<float> levels, SharedList<float> otherLevels);

    // Decibels, in channel order of the device in use.
    const SharedList<float> &levels() const { return levels_; }
    // A second value per element of levels.
    const SharedList<float> &otherLevels() const { return otherLevels_; }

    // Both lists count by identity.
    friend bool operator==(const AudioLevels &a, const AudioLevels &b);
    size_t hash() const;

    static AudioLevels decode(const ReplyValue &value);

private:
    SharedList<float> levels_;
    SharedList<float> otherLevels_;
};

// Items until the engine closes the stream or sends an error (EngineCallError).
EngineStream<AudioLevels> createLevelsStream();

} // namespace gl
