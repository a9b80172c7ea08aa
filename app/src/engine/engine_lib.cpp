/*
 * Finds and opens the engine library, compares content hashes, builds the handler, wire and API on
 * top of it, and exchanges function pointers with it. init gathers all this in a local State and
 * moves it into state_ last, so a throw on the way leaves the bridge uninitialised and init can be
 * tried again. Until then api and setup throw, while calls answers with a replacement first if one
 * is set. The shutdown callback lives outside State, for the whole process.
 */
#include "engine/engine_lib.h"

#include "gl_content_hash.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace gl {

// Members are destroyed in reverse order: the API first, then the wire and handler it refers to,
// then the setup binding that the handler's lambda points to. A new member belongs after those it
// uses.
struct EngineLib::State {
    std::shared_ptr<const DynamicLibrary> library;
    std::unique_ptr<SetupBinding> setup;
    std::unique_ptr<CallHandler> handler;
    std::unique_ptr<EngineWire> wire;
    std::unique_ptr<EngineApiImpl> api;
};

namespace {

// Static, because init passes its address to the library, which may read it after init returns.
gl_host_api g_hostApi{sizeof(gl_host_api), GL_HOST_API_VERSION, &PortRegistry::post};

std::atomic<gl_shutdown_callback> g_shutdownCallback{nullptr};
std::once_flag g_watcherOnce;

void runShutdownCallback() {
    // The exchange leaves null behind, so a second run finds nothing to call.
    if (auto cb = g_shutdownCallback.exchange(nullptr)) cb(nullptr);
}

} // namespace

bool ShutdownWatcher::exists() { return g_shutdownCallback.load() != nullptr; }

void ShutdownWatcher::install(gl_shutdown_callback callback) {
    // The first callback wins: a later install is ignored, even after resetForTesting and another
    // init.
    std::call_once(g_watcherOnce, [callback] {
        g_shutdownCallback.store(callback);
        std::atexit(runShutdownCallback);
    });
}

void *SetupBinding::lookup(const char *name, bool explainLoad) {
    if (void *address = library_->lookup(name)) return address;
    try {
        throwMissingEntryPoint(name);
    } catch (const EngineArgumentError &e) {
        // With explainLoad the error is thrown again with the load description added, which shows
        // which file was opened; otherwise it passes unchanged.
        if (!explainLoad) throw;
        throw EngineArgumentError(e.message() +
                                  QStringLiteral("\nThis often means the engine library was not loaded correctly."
                                                 "\nDebug information of the external library: %1"
                                                 "\nOriginal stack trace: (not available on this platform)")
                                      .arg(library_->loadDescription()));
    }
}

int32_t SetupBinding::contentHash() {
    // The address is stored only when lookup succeeds, so a missing name is searched for and
    // reported again on the next call. The other entry points work the same way.
    if (!contentHash_) contentHash_ = reinterpret_cast<decltype(contentHash_)>(lookup("engine_content_hash", true));
    return contentHash_();
}

void SetupBinding::storePostFunction(gl_post_function post) {
    if (!storePostFunction_)
        storePostFunction_ = reinterpret_cast<decltype(storePostFunction_)>(lookup("engine_store_post_function", true));
    storePostFunction_(post);
}

intptr_t SetupBinding::initApiTable(void *hostApi) {
    if (!initApiTable_) initApiTable_ = reinterpret_cast<decltype(initApiTable_)>(lookup("engine_init_api_table", false));
    return initApiTable_(hostApi);
}

gl_shutdown_callback SetupBinding::createShutdownCallback() {
    if (!createShutdownCallback_)
        createShutdownCallback_ =
            reinterpret_cast<decltype(createShutdownCallback_)>(lookup("engine_create_shutdown_callback", false));
    return createShutdownCallback_();
}

// Gives out the plain function pointer, so a caller can keep it and free replies without going
// through this object again.
decltype(&::engine_free_sync_reply) SetupBinding::freeSyncReplyFunction() {
    if (!freeSyncReply_) freeSyncReply_ = reinterpret_cast<decltype(freeSyncReply_)>(lookup("engine_free_sync_reply", false));
    return freeSyncReply_;
}

void SetupBinding::freeSyncReply(gl_reply_object *reply) { freeSyncReplyFunction()(reply); }

EngineLib::EngineLib() = default;
EngineLib::~EngineLib() = default;
void EngineLib::resetForTesting() { state_.reset(); }

EngineLib &EngineLib::instance() {
    static EngineLib lib;
    return lib;
}

int32_t EngineLib::bridgeContentHash() { return GL_CONTENT_HASH; }

QString EngineLib::libraryFileName() { return QStringLiteral(GL_ENGINE_FILE_NAME); }

QString EngineLib::defaultLibraryDirectory() {
    // The running executable, read before the application object exists (preload); a
    // symbolic link to it counts where it points.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString relative = QStringLiteral(GL_ENGINE_DIR_FROM_EXECUTABLE);
    // Without a link target the path stays relative and is resolved against the current directory.
    // Otherwise an executable /opt/a/bin/x gives /opt/a/bin/ plus the relative part, with any ".."
    // folded by cleanPath.
    if (executable.isEmpty()) return relative;
    return QDir::cleanPath(QFileInfo(executable).absolutePath() + u'/' + relative);
}

void EngineLib::requireState() const {
    if (!state_)
        throw EngineStateError(QStringLiteral("The engine bridge has not been initialized. "
                                              "Await EngineLib.init() before making any engine call."));
}

EngineApiImpl &EngineLib::api() {
    requireState();
    return *state_->api;
}

EngineApi &EngineLib::calls() {
    // Comes before the state check, so a test can make calls without init.
    if (replacement_) return *replacement_;
    return api();
}

SetupBinding &EngineLib::setup() {
    requireState();
    return *state_->setup;
}

namespace {

// The directory the variable names, else the one beside the executable.
QString libraryPathInDirectory() {
    // A variable set to an empty value counts as unset.
    const QByteArray dirVar = qgetenv(EngineLib::directoryVariable());
    const QString directory = dirVar.isEmpty() ? EngineLib::defaultLibraryDirectory() : QString::fromLocal8Bit(dirVar);
    return QDir(directory).filePath(EngineLib::libraryFileName());
}

// What to open and how it was found: the library in the directory, by bare name as the fallback.
std::pair<QString, QString> libraryToOpen() {
    const QString path = libraryPathInDirectory();
    // Only a missing file leads to the bare name; one that exists but does not open makes the
    // DynamicLibrary constructor throw.
    if (QFileInfo::exists(path)) return {path, QStringLiteral("by open(%1)").arg(path)};
    return {EngineLib::libraryFileName(), QStringLiteral("by open(%1)(after trying %2 but it does not exist)")
                                              .arg(EngineLib::libraryFileName(), path)};
}

} // namespace

void EngineLib::preload() {
    try {
        // Kept open for good: init() opens the same library again, which is then instant.
        static const auto *loaded = new DynamicLibrary(libraryToOpen().first, QString());
        (void)loaded;
    } catch (...) {
        // Only a head start: init() opens the library again and reports why it cannot.
    }
}

// Nothing is awaited, so the body runs to its end on the calling thread. As this is a coroutine,
// exceptions, including the one for a second init, are kept in the task and reach the caller when
// it is awaited.
QCoro::Task<void> EngineLib::init() {
    if (state_) throw EngineStateError(QStringLiteral("The engine bridge must not be initialized twice."));

    // Load: the directory the variable names, else the one beside the executable; by bare name as the fallback.
    const auto [name, description] = libraryToOpen();
    auto library = std::make_shared<const DynamicLibrary>(name, description);

    auto state = std::make_unique<State>();
    state->library = library;
    state->setup = std::make_unique<SetupBinding>(library);

    // Compared before the library receives any host function or table, since both sides must agree
    // on their layout first.
    const int32_t libraryHash = state->setup->contentHash();
    if (libraryHash != GL_CONTENT_HASH)
        throw EngineStateError(
            QStringLiteral("Content hash on the bridge side (%1) is different from the engine library side (%2): "
                           "the two sides are out of sync and must be rebuilt together.")
                .arg(GL_CONTENT_HASH)
                .arg(libraryHash));

    // The raw pointer stays valid when state moves into state_, because the binding itself does
    // not move. The lambda looks the free function up only when it is run.
    SetupBinding *setup = state->setup.get();
    state->handler = std::make_unique<CallHandler>([setup] {
        auto fn = setup->freeSyncReplyFunction();
        return CallHandler::FreeSyncReply([fn](gl_reply_object *reply) { fn(reply); });
    });
    state->wire = std::make_unique<EngineWire>(library);
    state->api = std::make_unique<EngineApiImpl>(*state->handler, *state->wire);

    // The calling thread becomes the delivery thread before the library is given the post
    // function, so a reply posted at once finds it set.
    PortRegistry::instance().setDeliveryThread(QThread::currentThread());
    setup->storePostFunction(&PortRegistry::post);
    setup->initApiTable(&g_hostApi);
    // When a callback is already stored, the library is not asked for another.
    if (!ShutdownWatcher::exists()) ShutdownWatcher::install(setup->createShutdownCallback());

    // From here isInitialized is true and api and setup stop throwing.
    state_ = std::move(state);
    co_return;
}

} // namespace gl
