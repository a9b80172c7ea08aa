// The bridge's entry object: loads the engine library, checks that it was built
// from the same ABI header, hands it the host's functions, and from then on gives
// every call function its EngineApiImpl.
#pragma once

#include "glimmerloom_engine.h"

#include "engine/call_handler.h"
#include "engine/dynamic_library.h"
#include "engine/engine_api.h"
#include "engine/engine_wire.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>

namespace gl {

// The five set-up entry points, each looked up at its first use.
class SetupBinding {
public:
    explicit SetupBinding(std::shared_ptr<const DynamicLibrary> library) : library_(std::move(library)) {}

    int32_t contentHash();
    void storePostFunction(gl_post_function post);
    intptr_t initApiTable(void *hostApi);
    gl_shutdown_callback createShutdownCallback();
    void freeSyncReply(gl_reply_object *reply);
    decltype(&::engine_free_sync_reply) freeSyncReplyFunction();

    const QString &loadDescription() const { return library_->loadDescription(); }

private:
    void *lookup(const char *name, bool explainLoad);

    std::shared_ptr<const DynamicLibrary> library_;
    decltype(&::engine_content_hash) contentHash_ = nullptr;
    decltype(&::engine_store_post_function) storePostFunction_ = nullptr;
    decltype(&::engine_init_api_table) initApiTable_ = nullptr;
    decltype(&::engine_create_shutdown_callback) createShutdownCallback_ = nullptr;
    decltype(&::engine_free_sync_reply) freeSyncReply_ = nullptr;
};

class EngineLib {
public:
    static EngineLib &instance();

    // Loads and checks the engine library; a second call after success fails.
    QCoro::Task<void> init();

    bool isInitialized() const { return static_cast<bool>(state_); }
    // Throws EngineStateError until init() has completed.
    EngineApiImpl &api();
    // The calls every call function makes: the library's, or those a test put in their place.
    EngineApi &calls();
    SetupBinding &setup();

    // The bridge's own content hash and the names it looks for.
    static int32_t bridgeContentHash();
    static QString libraryFileName();
    // Where the library is looked for when the variable names no directory: at a fixed place
    // relative to the running executable (lib/ beside its folder), built or installed.
    static QString defaultLibraryDirectory();
    static const char *directoryVariable() { return "GLIMMERLOOM_ENGINE_DIR"; }
    // Loads the library (and all it links) ahead of init(), on any thread and before the
    // application object exists: at start the load runs beside the window system's set-up.
    // A library that does not load is left for init() to report.
    static void preload();

    // Tests only: forget the state so another library can be initialised in the same process.
    void resetForTesting();
    // Tests only: calls() answers with `api` (null: the library's); returns the one it replaces.
    EngineApi *replaceApiForTesting(EngineApi *api) { return std::exchange(replacement_, api); }

private:
    EngineLib();
    ~EngineLib();
    struct State;
    std::unique_ptr<State> state_;
    EngineApi *replacement_ = nullptr;
    void requireState() const;
};

// What every call function asks: EngineLib::instance().calls().
inline EngineApi &engineCalls() { return EngineLib::instance().calls(); }

// Runs the engine's shutdown callback once, with a null argument, when the process exits.
class ShutdownWatcher {
public:
    static bool exists();
    static void install(gl_shutdown_callback callback);
};

} // namespace gl
