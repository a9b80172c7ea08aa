// The boundary between the engine and its JavaScript runtime, which lives in a module of its
// own (libglimmerloom_js.so, the one library linked to libnode) that the engine opens when the
// first JavaScript effect starts: an engine that runs no JavaScript never loads V8.
//
// Both sides are built from this tree by the same compiler, so the engine's value types cross
// as they are; the module refuses an engine whose layout tag differs from its own (a module of
// another build). The module hides everything but its entry and needs nothing of the engine but
// what EngineServices hands it. Nothing unwinds across: every function here is noexcept.
#pragma once

#include "render/effect_runtime.hpp"

#include <cstdint>
#include <initializer_list>

namespace gl::render::js {

inline constexpr const char *kModuleFileName = "libglimmerloom_js.so";
inline constexpr const char *kModuleEntryName = "glimmerloom_js_runtime";
inline constexpr const char *kModuleOverride = "GLIMMERLOOM_JS_MODULE"; // a path that replaces the search

// What the module needs of the engine.
struct EngineServices {
    void (*postEffectError)(const model::EffectError &error) noexcept; // onto the effect-error stream
    // A job of this effect starts on the calling thread ("" once it ended); V8 is about to end the
    // process for want of memory.
    void (*effectThread)(const char *effectId) noexcept;
    void (*outOfMemory)(const char *effectId) noexcept;
    // A job of the effect did not stop when told to: its thread runs on unchecked.
    void (*abandoned)(const char *effectId) noexcept;
    // What a frame of the effect is charged beyond its work (a test host's; it may hold the thread).
    FrameCharge (*chargeFrame)(const char *effectId) noexcept;
};

struct RunningEffect; // one effect inside the module

// The module's functions. Inputs come resolved: the engine resolves a scheme, the module only runs.
struct ModuleApi {
    // Its isolate, and its top-level code run once on the caller's thread: null with `error` set when it does not start.
    RunningEffect *(*start)(const model::Effect &effect, const ResolvedInputs &inputs, const RuntimeLimits &limits,
                            std::optional<model::EffectError> &error) noexcept;
    void (*setInputs)(RunningEffect *effect, const ResolvedInputs &inputs) noexcept;
    void (*begin)(RunningEffect *effect, const FrameInput &input) noexcept;
    void (*finish)(RunningEffect *effect, std::vector<Rgb> &out) noexcept;
    bool (*parked)(const RunningEffect *effect) noexcept;
    // finish runs the frame on the caller's thread; no two calls for one effect at once.
    void (*stop)(RunningEffect *effect) noexcept; // frees it (not while one of its frames runs)
};

// Changes whenever the table or a type that crosses it changes size, or the version is raised.
constexpr uint64_t moduleLayoutTag() {
    constexpr uint64_t kVersion = 5;
    uint64_t h = 14695981039346656037ull;
    for (uint64_t v : {kVersion, uint64_t(sizeof(ModuleApi)), uint64_t(sizeof(EngineServices)),
                       uint64_t(sizeof(model::Effect)), uint64_t(sizeof(model::EffectError)),
                       uint64_t(sizeof(ResolvedInputs)), uint64_t(sizeof(RuntimeLimits)), uint64_t(sizeof(FrameInput)),
                       uint64_t(sizeof(Rgb)), uint64_t(sizeof(FrameCharge))})
        h = (h ^ v) * 1099511628211ull;
    return h;
}

// The module's entry: its table, or null when the engine's layout tag is not its own.
// `engine` must outlive the module (the engine hands a static).
using ModuleEntry = const ModuleApi *(*)(uint64_t layoutTag, const EngineServices *engine) noexcept;

} // namespace gl::render::js
