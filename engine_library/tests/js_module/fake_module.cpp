// Libraries that are not this build's JavaScript module, to point the engine at.
#include <cstdint>

#if defined(GL_FAKE_MODULE_OTHER_BUILD)
// The module of another build: its entry refuses every layout tag but its own.
extern "C" __attribute__((visibility("default"))) const void *glimmerloom_js_runtime(uint64_t, const void *) noexcept {
    return nullptr;
}
#else
// Some other library: no entry at all.
extern "C" __attribute__((visibility("default"))) int glimmerloom_js_other() { return 0; }
#endif
