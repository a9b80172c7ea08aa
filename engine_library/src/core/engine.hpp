// The engine's process-wide state: its serial worker, status, data directory and
// the sinks of the streams it feeds.
#pragma once

#include "core/serial_worker.hpp"
#include "wire/reply.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gl {

class LibraryStore;

// A failure the engine reports to the caller as an error reply with this message.
class EngineFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's directory for everything it stores: GLIMMERLOOM_DATA_DIR if set,
// else the platform's per-user data directory.
std::filesystem::path dataDirectory();

// How a failure to take the data directory ends: the application recognises this case by it.
inline constexpr std::string_view kDataDirectoryInUse = "is in use by another GlimmerLoom";

// Writes a file so that a crash midway leaves the previous content in place.
void writeFileAtomically(const std::filesystem::path &path, const std::string &content);

class Engine {
public:
    static Engine &instance();

    enum class Status { Stopped, Running, Error };

    SerialWorker &worker() { return worker_; }
    // The stored window size has a lane of its own: its reads and writes touch only that
    // file, and the window waits for a read at start-up, which must not queue behind the
    // engine's start (opening and seeding the library).
    SerialWorker &windowConfigWorker() { return windowConfigWorker_; }

    Status status() const;
    std::string statusMessage() const;
    void setStatus(Status status, std::string message = {});
    wire::Reply statusReply() const;
    // While the running engine's audio input device is missing, its status is the error
    // audioDeviceNotFound.
    void setAudioDeviceMissing(bool missing);

    // Sinks of the app-event stream; a sink whose port is closed is dropped.
    void addAppEventSink(int64_t port);
    void broadcastAppEvent(const wire::Reply &event);
    // Ends every app-event stream with a close message.
    void closeAppEventStreams();

    // The user's library, opened when the engine starts and closed when it stops. Used on the
    // serial worker only.
    void openLibrary();
    void closeLibrary();
    LibraryStore &library();
    bool libraryOpen() const { return static_cast<bool>(library_); }

    // The engine's services (render loop, previews, audio, streams) each register how they
    // stop, once; every stop runs them all, in registration order: shutdownEngine, after which
    // the engine can be started again, and the host's exit callback. A service that is stopped
    // starts again on its next use, unless the threads have been stopped for good. Stops run
    // one at a time, whichever threads ask.
    void addShutdownHook(std::function<void()> hook);
    void stopServices();
    // The exit callback: stops the services and the workers for good; later calls are
    // answered with an error at once.
    void shutDownThreads();
    bool threadsStopped() const { return stopped_.load(); }

    // Takes the data directory for this process: a lock on its file ".lock", held until the
    // engine is shut down. Everything that writes to the directory takes it first; while
    // another process holds it this throws EngineFailure("the data directory <dir> is in use
    // by another GlimmerLoom") and nothing is written.
    void lockDataDirectory(const std::filesystem::path &dir);
    void unlockDataDirectories();

    // Why a call that needs the running engine is refused now (after a shutdown, after a failed
    // start), or nothing.
    std::optional<std::string> refusal() const;

private:
    Engine() = default;

    SerialWorker worker_;
    SerialWorker windowConfigWorker_;
    mutable std::mutex mutex_;
    Status status_ = Status::Stopped;
    bool started_ = false; // running once at least
    std::string statusMessage_;
    bool audioDeviceMissing_ = false;
    std::vector<int64_t> appEventSinks_;
    std::atomic<bool> stopped_{false};
    std::unique_ptr<LibraryStore> library_;
    std::vector<std::function<void()>> shutdownHooks_;
    std::mutex stopMutex_;
    std::mutex dataLockMutex_;
    std::map<std::filesystem::path, int> dataLocks_; // directory, its lock file
};

// Whether an async call is served while the engine is stopped (after shutdownEngine, after a
// failed start): only the lifecycle's own calls are.
enum class WhenStopped { refuse, serve };

// Runs an async call's job on the serial worker and posts its reply message to
// the port. An EngineFailure becomes an error reply, anything else a panic. While the
// engine is not running, a refused call gets the error "engine stopped: ...".
void runAsync(int64_t port, std::function<wire::Reply()> job, WhenStopped whenStopped = WhenStopped::refuse) noexcept;
// The same on another serial worker (in arrival order among its own jobs).
void runAsyncOn(SerialWorker &worker, int64_t port, std::function<wire::Reply()> job) noexcept;

// Runs a sync call and returns its reply-object tree; never throws.
gl_reply_object *runSync(const std::function<wire::Reply()> &job) noexcept;

// Runs an entry point's own part (reading its arguments, scheduling its job) on the
// caller's thread; a failure there becomes the call's error or panic reply.
template <typename F>
void entry(int64_t port, F &&body) noexcept;

// Posts the failure of an entry point that could not even schedule its job.
void postPanic(int64_t port, const char *what) noexcept;

// Opens a stream: registers the sink port given as text, answers the call's own
// port with unit. Returns the sink's port number, or nothing when it is unreadable
// (the call's port then gets an error reply).
std::optional<int64_t> openStream(int64_t port, const std::string &sinkText) noexcept;

void postFailure(int64_t port, const char *message, bool panic) noexcept;

template <typename F>
void entry(int64_t port, F &&body) noexcept {
    try {
        body();
    } catch (const EngineFailure &e) {
        postFailure(port, e.what(), false);
    } catch (const std::exception &e) {
        postFailure(port, e.what(), true);
    } catch (...) {
        postFailure(port, "unknown failure", true);
    }
}

} // namespace gl
