/*
 * Decodes pairs of float lists into AudioLevels and opens the stream that delivers them. The
 * record shares its lists instead of copying them, so comparing and hashing follow the shared
 * list.
 */
#include "engine/api/audio_levels.h"

#include "engine/api/plain_record.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

namespace {
// The reply must hold 32-bit floats, matching the element type requested from values().
SharedList<float> decodeFloat32List(const ReplyValue &value) {
    return makeSharedList(decode::typedList(value, GL_TYPED_FLOAT32, "Float32List").values<float>());
}
} // namespace

AudioLevels::AudioLevels(SharedList<float> levels, SharedList<float> otherLevels)
    : levels_(plain::orEmpty(std::move(levels))), otherLevels_(plain::orEmpty(std::move(otherLevels))) {}

bool operator==(const AudioLevels &a, const AudioLevels &b) {
    return plain::sameList(a.levels_, b.levels_) && plain::sameList(a.otherLevels_, b.otherLevels_);
}

size_t AudioLevels::hash() const { return plain::hashOf(levels_) ^ plain::hashOf(otherLevels_); }

AudioLevels AudioLevels::decode(const ReplyValue &value) {
    // Field 0 becomes levels and field 1 otherLevels.
    const auto &fields = decode::record(value, 2);
    return AudioLevels(decodeFloat32List(fields[0]), decodeFloat32List(fields[1]));
}

EngineStream<AudioLevels> createLevelsStream() {
    return engineCalls().apiAudioLevelsCreateLevelsStream();
}

// For this include, each GL_API_METHOD entry expands through GL_API_DEFINITION; the undef frees
// the name afterwards.
#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/audio_levels.calls.inc"
#undef GL_API_METHOD

} // namespace gl
