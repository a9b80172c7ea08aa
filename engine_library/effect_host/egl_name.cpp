// Dawn opens EGL by the name "libEGL.so", which only the EGL development package installs; the runtime
// package installs the same library as "libEGL.so.1". The host's own dlopen, which the dynamic linker
// binds Dawn's call to (exported below), falls back to that name, so a desktop needs no development files.
#include <cstring>
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) void *dlopen(const char *file, int mode) noexcept {
    using Open = void *(*)(const char *, int);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    void *handle = next(file, mode);
    if (!handle && file && std::strcmp(file, "libEGL.so") == 0) handle = next("libEGL.so.1", mode);
    return handle;
}
