// The entry-point table: one slot per entry point of the engine library, filled
// at the first call that needs it and kept for the life of the process.
#pragma once

#include "glimmerloom_engine.h"

#include "engine/dynamic_library.h"
#include "engine/engine_errors.h"
#include "engine/entry_points.h"

#include <memory>

namespace gl {

[[noreturn]] void throwMissingEntryPoint(const char *name);

class EngineWire {
public:
    explicit EngineWire(std::shared_ptr<const DynamicLibrary> library) : library_(std::move(library)) {}
    EngineWire(const EngineWire &) = delete;
    EngineWire &operator=(const EngineWire &) = delete;

    // wire.engine_wire__ui__ui_config_read() gives the callable, resolving it on first use;
    // a name the library does not export raises EngineArgumentError naming it.
#define GL_WIRE_SLOT_ACCESSOR(name)                                                                                   \
    decltype(&::name) name() {                                                                                        \
        if (!slot_##name) {                                                                                           \
            void *address = library_->lookup(#name);                                                                  \
            if (!address) throwMissingEntryPoint(#name);                                                              \
            slot_##name = reinterpret_cast<decltype(&::name)>(address);                                               \
        }                                                                                                             \
        return slot_##name;                                                                                           \
    }
    GL_ENGINE_WIRE_ENTRY_POINTS(GL_WIRE_SLOT_ACCESSOR)
#undef GL_WIRE_SLOT_ACCESSOR

    int resolvedCount() const;

private:
    std::shared_ptr<const DynamicLibrary> library_;
#define GL_WIRE_SLOT(name) decltype(&::name) slot_##name = nullptr;
    GL_ENGINE_WIRE_ENTRY_POINTS(GL_WIRE_SLOT)
#undef GL_WIRE_SLOT
};

} // namespace gl
