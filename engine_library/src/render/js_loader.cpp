/*
 * Runs JavaScript effects for the renderers through a function table handed over by a separately
 * loaded module. The first start opens that module; each start resolves the inputs here, asks the
 * table for a running effect and wraps the handle in an instance that passes frames, inputs and
 * the final stop back through the table. In the other direction the module reports through a
 * static service table, whose hook entries forward to process-wide atomics.
 */
#include "render/js_loader.hpp"

#include "render/effect_errors.hpp"
#include "render/js_runtime.hpp"
#include "core/runtime_library.hpp"

#include <atomic>

namespace gl::render::js {

using namespace model;

namespace {

std::atomic<EffectHook> g_effectThread{nullptr}, g_outOfMemory{nullptr}, g_abandoned{nullptr};

void effectThread(const char *effectId) noexcept {
    // Loaded once into a local: a hook cleared between the test and the call cannot turn into a
    // call through null.
    if (auto hook = g_effectThread.load()) hook(effectId);
}

void outOfMemory(const char *effectId) noexcept {
    if (auto hook = g_outOfMemory.load()) hook(effectId);
}

void abandoned(const char *effectId) noexcept {
    if (auto hook = g_abandoned.load()) hook(effectId);
}

constexpr EngineServices kServices{library::postEffectError, effectThread, outOfMemory, abandoned};

// The module's running effect behind the renderers' interface.
class ModuleEffect final : public EffectInstance {
public:
    ModuleEffect(const ModuleApi &api, RunningEffect *running, const Effect &effect)
        : api_(api), running_(running), effect_(effect) {}
    ~ModuleEffect() override { api_.stop(running_); }
    // The handle has one owner; a copy would stop, and so free, the same effect twice.
    ModuleEffect(const ModuleEffect &) = delete;
    ModuleEffect &operator=(const ModuleEffect &) = delete;

    void setScheme(const EffectColorScheme &scheme) override { api_.setInputs(running_, resolveInputs(effect_, scheme)); }
    void begin(const FrameInput &input) override { api_.begin(running_, input); }
    void finish(std::vector<Rgb> &out) override { api_.finish(running_, out); }
    bool parked() const override { return api_.parked(running_); }
    // Any parameters will do: the program reads them by name each frame.
    bool update(const Effect &effect, const EffectColorScheme &scheme) override {
        if (!sameProgram(effect, effect_)) return false;
        auto inputs = resolveInputs(effect, scheme);
        // Stored so that a later setScheme resolves the new parameters. Resolving and copying may
        // throw, so both come before the program is handed anything.
        effect_ = effect;
        api_.setInputs(running_, inputs);
        return true;
    }

private:
    const ModuleApi &api_;
    RunningEffect *const running_;
    Effect effect_;
};

// Opened by the first JavaScript effect, from whichever thread starts it; never closed.
const LoadedModule &module() {
    // Threads racing here wait for one load. A failed result is kept as well: later starts report
    // the same error without another try.
    static const LoadedModule loaded = loadModule(libraryCandidates(kModuleOverride, kModuleFileName));
    return loaded;
}

} // namespace

void setEffectHooks(EffectHook thread, EffectHook outOfMemory, EffectHook abandoned) {
    // Three separate stores: a thread reporting meanwhile may meet new and old hooks side by side.
    g_effectThread = thread;
    g_outOfMemory = outOfMemory;
    g_abandoned = abandoned;
}

LoadedModule loadModule(const std::vector<std::string> &candidates) {
    LoadedModule loaded;
    loaded.api = static_cast<const ModuleApi *>(openRuntimeModule(
        candidates, "the JavaScript module", kModuleEntryName,
        [](void *entry) -> const void * { return reinterpret_cast<ModuleEntry>(entry)(moduleLayoutTag(), &kServices); },
        loaded.error));
    return loaded;
}

StartedEffect startEffect(const Effect &effect, const EffectColorScheme &scheme, const RuntimeLimits &limits) {
    StartedEffect started;
    const LoadedModule &loaded = module();
    if (!loaded.api) {
        started.error = EffectError_InternalError{effect.id, "cannot start the JavaScript runtime: " + loaded.error};
        return started;
    }
    std::optional<EffectError> error;
    RunningEffect *running = loaded.api->start(effect, resolveInputs(effect, scheme), limits, error);
    if (!running) {
        started.error = error ? std::move(*error) : EffectError{EffectError_InternalError{effect.id, "cannot start the JavaScript runtime"}};
        return started;
    }
    // Stops the effect if allocating the instance or copying the effect throws; released only once
    // the instance owns the handle, so stop runs once either way.
    std::unique_ptr<RunningEffect, void (*)(RunningEffect *) noexcept> owned(running, loaded.api->stop);
    started.instance = std::make_unique<ModuleEffect>(*loaded.api, running, effect);
    owned.release();
    return started;
}

} // namespace gl::render::js
