// The operating system's dynamic-library loader.
#pragma once

#include <QString>

namespace gl {

class DynamicLibrary {
public:
    // Opens by path, or by bare file name through the system's library search.
    // Throws EngineLoadError with the loader's message.
    DynamicLibrary(const QString &pathOrName, QString loadDescription);
    ~DynamicLibrary(); // the library stays loaded for the life of the process
    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    // Null when the library does not export the name.
    void *lookup(const char *name) const;
    const QString &loadDescription() const { return description_; }

private:
    void *handle_ = nullptr;
    QString description_;
};

} // namespace gl
