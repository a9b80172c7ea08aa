/*
 * Opens a shared library with LoadLibraryW on Windows and dlopen elsewhere, and finds its exports
 * by name. The constructor throws rather than leave a null handle, so lookup uses the handle
 * without a check.
 */
#include "engine/dynamic_library.h"

#include "engine/engine_errors.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace gl {

DynamicLibrary::DynamicLibrary(const QString &pathOrName, QString loadDescription)
    : description_(std::move(loadDescription)) {
#if defined(_WIN32)
    handle_ = LoadLibraryW(reinterpret_cast<LPCWSTR>(pathOrName.utf16()));
    if (!handle_)
        throw EngineLoadError(QStringLiteral("Failed to load dynamic library '%1': error code %2")
                                  .arg(pathOrName)
                                  .arg(GetLastError()));
#else
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded afterwards.
    handle_ = dlopen(pathOrName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char *err = dlerror();
        throw EngineLoadError(QStringLiteral("Failed to load dynamic library '%1': %2")
                                  .arg(pathOrName, QString::fromLocal8Bit(err ? err : "unknown error")));
    }
#endif
}

DynamicLibrary::~DynamicLibrary() = default;

void *DynamicLibrary::lookup(const char *name) const {
#if defined(_WIN32)
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

} // namespace gl
