/*
 * Finds and opens shared libraries at run time. libraryCandidates lists the paths, using the
 * folder from engineDirectory, and openRuntimeModule tries them in order through
 * openRuntimeLibrary until the caller's start function accepts one. Failed candidates add their
 * reasons to one error text, which is cleared on success.
 */
#include "core/runtime_library.hpp"

#include <cstdlib>

#include <dlfcn.h>

namespace gl::render {

std::string engineDirectory() {
    Dl_info info{};
    // Looks up the file that contains this function's own address; a name without a slash falls
    // through to the current folder.
    if (dladdr(reinterpret_cast<void *>(&engineDirectory), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) return path.substr(0, slash);
    }
    return ".";
}

std::vector<std::string> libraryCandidates(const char *overrideVariable, std::string_view fileName) {
    // An override replaces the whole list, so nothing else is tried if it fails to open; an empty
    // value counts as unset.
    if (const char *forced = std::getenv(overrideVariable); forced && *forced) return {forced};
    std::vector<std::string> paths{engineDirectory() + "/" + std::string(fileName)};
#ifdef GL_ENGINE_BUILD_DIR
    // Tests and benchmarks link the engine's objects into executables elsewhere in the build tree.
    paths.push_back(std::string(GL_ENGINE_BUILD_DIR) + "/" + std::string(fileName));
#endif
    return paths;
}

void *openRuntimeLibrary(const std::string &path, std::string &error) {
    // RTLD_NOW makes an unresolved function fail here, with a reason, rather than at its first
    // call; RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        error = "cannot load " + path + (why ? std::string(": ") + why : std::string());
    }
    return handle;
}

const void *openRuntimeModule(const std::vector<std::string> &candidates, std::string_view what, const char *entryName,
                              const std::function<const void *(void *entry)> &start, std::string &error) {
    error.clear();
    for (const auto &path : candidates) {
        if (!error.empty()) error += "; ";
        std::string why;
        void *handle = openRuntimeLibrary(path, why);
        if (!handle) {
            error += why;
            continue;
        }
        void *entry = dlsym(handle, entryName);
        if (!entry) {
            error += path + " is not " + std::string(what) + ": it lacks " + entryName;
            dlclose(handle); // none of its code ran
            continue;
        }
        // From here the module may have started threads of its own: it stays open.
        if (const void *table = start(entry)) {
            error.clear();
            return table;
        }
        error += path + " is " + std::string(what) + " of another build";
    }
    return nullptr;
}

} // namespace gl::render
