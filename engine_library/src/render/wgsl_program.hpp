// A WGSL effect as the GPU runs it: the engine's declarations (the frame uniform with the
// parameters and the scheme's colours, the helper functions), the user's source with a
// guard in every loop, and the entry point that calls the user's render once per light.
// Also the way back: compiler messages located in the user's own text.
#pragma once

#include "model/types.hpp"
#include "render/effect_runtime.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gl::render::wgsl {

// Loop iterations one light may run in a frame; an endless loop ends there.
inline constexpr uint32_t kLoopLimit = 1u << 14;
// Longest source accepted, in bytes.
inline constexpr size_t kMaxSourceBytes = size_t(256) << 10;
inline constexpr uint32_t kWorkgroupSize = 64;
inline constexpr const char *kEntryPoint = "gl_main";

enum class Kind { F32, I32, U32, Vec3, Vec3Array };

struct Slot {
    std::string wgslName; // the field of frame.params
    Kind kind = Kind::F32;
    uint32_t offset = 0;  // in the uniform buffer
    uint32_t length = 1;  // elements of a palette
};

struct Insertion {
    size_t line = 0;   // 1-based, in the user's text
    size_t column = 0; // byte offset in that line where text was inserted
    size_t length = 0;
};

struct Program {
    std::string code;
    size_t preludeLines = 0; // lines before the user's first
    size_t sourceLines = 0;
    std::vector<Insertion> insertions;
    std::vector<Slot> params; // in the effect's parameter order
    uint32_t uniformSize = 0;
};

// Offsets in the frame uniform.
inline constexpr uint32_t kOffCount = 0, kOffTime = 4, kOffDelta = 8, kOffBeat = 12, kOffDownbeat = 16,
                          kOffBands = 32, kOffAverages = 48, kOffColors = 128, kOffParams = 240;

// A compile error for a source the compiler must not see: too long, a NUL byte, not UTF-8.
std::optional<std::string> sourceProblem(const std::string &source, int32_t &line);

Program build(const model::Effect &effect);

// The WGSL name of each parameter, in order (unique, never a keyword).
std::vector<std::string> parameterNames(const model::Effect &effect);

// The uniform's bytes for one frame.
void writeUniform(const Program &program, const ResolvedInputs &inputs, uint32_t count, double time, double delta,
                  const AudioInput &audio, std::vector<uint8_t> &out);

struct Message {
    uint64_t line = 0, column = 0; // as the compiler gives them: in the whole program, 1-based
    std::string text;
};

// The compiler's errors in the user's terms: "line L, column C: text" each, and the user's
// lines they name (line 1 for anything outside the user's text).
model::EffectError_CompileError locate(const Program &program, const std::string &source, const std::string &effectId,
                                       const std::vector<Message> &messages);

// The data documentation of a WGSL effect.
std::string documentation(const model::Effect &effect, const model::EffectColorScheme &scheme);

} // namespace gl::render::wgsl
