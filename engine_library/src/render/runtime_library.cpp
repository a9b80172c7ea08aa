/*
 * Locates a runtime's shared library and opens it. libraryCandidates lists the paths, and the
 * caller passes them one at a time to openRuntimeLibrary.
 */
#include "render/runtime_library.hpp"

#include <cstdlib>

#include <dlfcn.h>

namespace gl::render {

std::string engineDirectory() {
    Dl_info info{};
    // Looks up this function's own address, so the answer is the file containing this code, even
    // when another executable loaded it.
    if (dladdr(reinterpret_cast<void *>(&engineDirectory), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) return path.substr(0, slash);
    }
    return ".";
}

std::vector<std::string> libraryCandidates(const char *overrideVariable, std::string_view fileName) {
    // A non-empty override is the only candidate, with no fallback to the engine's folder.
    if (const char *forced = std::getenv(overrideVariable); forced && *forced) return {forced};
    std::vector<std::string> paths{engineDirectory() + "/" + std::string(fileName)};
#ifdef GL_ENGINE_BUILD_DIR
    // Tests and benchmarks link the engine's objects into executables elsewhere in the build tree.
    paths.push_back(std::string(GL_ENGINE_BUILD_DIR) + "/" + std::string(fileName));
#endif
    return paths;
}

void *openRuntimeLibrary(const std::string &path, std::string &error) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        error = "cannot load " + path + (why ? std::string(": ") + why : std::string());
    }
    return handle;
}

} // namespace gl::render
