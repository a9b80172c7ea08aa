// The engine's side of the JavaScript module: opening it, once, when the first JavaScript
// effect starts (js::startEffect), and the effect instance over the module's table.
#pragma once

#include "render/js_module.hpp"

#include <string>
#include <vector>

namespace gl::render::js {

struct LoadedModule {
    const ModuleApi *api = nullptr; // set when a candidate was the module of this build
    std::string error;              // why not, for every candidate tried
};

// What the effect host notes: the effect each program thread runs, the effect V8 is about to end
// the process for (for want of memory), and an effect whose thread would not stop.
using EffectHook = void (*)(const char *effectId) noexcept;
void setEffectHooks(EffectHook effectThread, EffectHook outOfMemory, EffectHook abandoned);

// Tries the paths in order; the first that is the module of this build stays open for good.
LoadedModule loadModule(const std::vector<std::string> &candidates);

} // namespace gl::render::js
