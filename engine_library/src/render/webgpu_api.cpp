/*
 * Opens the WebGPU library and fills a local function table by symbol name, handing it to the
 * caller only when complete.
 */
#include "render/webgpu_api.hpp"

#include "core/runtime_library.hpp"

#include <dlfcn.h>

namespace gl::render::webgpu {

bool load(const std::string &path, Api &api, void *&handle, std::string &error) {
    handle = openRuntimeLibrary(path, error);
    if (!handle) return false;
    Api loaded;
    std::string missing;
// The lookup goes on after a miss, but only the first missing symbol is kept for the error.
// `CreateInstance`, for example, is looked up as `wgpuCreateInstance`.
#define GL_WEBGPU_RESOLVE(name, ret, ...)                                                        \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(handle, "wgpu" #name));      \
    if (!loaded.name && missing.empty()) missing = "wgpu" #name;
    GL_WEBGPU_FUNCTIONS(GL_WEBGPU_RESOLVE)
#undef GL_WEBGPU_RESOLVE
    if (!missing.empty()) {
        error = path + " is not the expected WebGPU library: it lacks " + missing;
        dlclose(handle);
        handle = nullptr;
        return false;
    }
    api = loaded;
    return true;
}

} // namespace gl::render::webgpu
