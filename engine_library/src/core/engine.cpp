/*
 * Holds the state the whole process shares and carries calls from a port to their reply. An async
 * call goes through runAsync and runAsyncOn to a serial worker, where runGuarded turns the job's
 * result or exception into a reply that is posted back; a sync call takes the same guard on the
 * caller's thread. Status, event sinks and shutdown hooks are guarded by one mutex, which is
 * released before events are posted or hooks run. Shutting down for good first refuses new jobs,
 * then stops the services and last the workers.
 */
#include "core/engine.hpp"

#include "core/log.hpp"
#include "store/library_store.hpp"
#include "wire/post.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace gl {

using wire::Reply;

// A variable that is set but empty counts as unset. With only HOME=/home/u the result is
// /home/u/.local/share/glimmerloom; with nothing usable it throws rather than fall back to the
// current directory.
std::filesystem::path dataDirectory() {
    if (const char *dir = std::getenv("GLIMMERLOOM_DATA_DIR"); dir && *dir) return dir;
#if defined(_WIN32)
    if (const char *appData = std::getenv("APPDATA"); appData && *appData)
        return std::filesystem::path(appData) / "GlimmerLoom";
#else
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "glimmerloom";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "glimmerloom";
#endif
    throw EngineFailure("cannot find a data directory: set GLIMMERLOOM_DATA_DIR");
}

void writeFileAtomically(const std::filesystem::path &path, const std::string &content) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw EngineFailure("cannot create " + path.parent_path().string() + ": " + ec.message());
    // A name of its own for every write: two writers (threads, or another process on the same
    // directory) never fill one temporary file.
    static std::atomic<uint64_t> sequence{0};
    static const uint64_t salt = [] {
        std::random_device random;
        return (uint64_t{random()} << 32) ^ random();
    }();
    // The temporary file lies beside its target, so the rename stays within one file system and
    // can replace the old content in one step. For a.json the first write of a process uses
    // a.json.<salt>-1.tmp.
    auto tmp = path;
    tmp += "." + std::to_string(salt) + "-" + std::to_string(++sequence) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        // Flushed before the check: a full disk may show only when the buffer is written out, and
        // the destructor would swallow that failure.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            throw EngineFailure("cannot write " + tmp.string());
        }
    }
    // The stream's scope has ended, so the file is closed by the time it takes the target's name.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        throw EngineFailure("cannot replace " + path.string());
    }
}

Engine &Engine::instance() {
    // Never destroyed: the host's exit hook may still reach it after static destructors ran.
    static Engine *engine = new Engine();
    return *engine;
}

Engine::Status Engine::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string Engine::statusMessage() const {
    std::lock_guard lock(mutex_);
    return statusMessage_;
}

// The change is judged under the lock but announced after it: statusReply and broadcastAppEvent
// lock mutex_ themselves and would deadlock inside. Setting the same status and message again
// sends no event.
void Engine::setStatus(Status status, std::string message) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = status_ != status || statusMessage_ != message;
        // Once true it stays true; refusal() uses it to tell an engine that was shut down from one
        // that never ran.
        started_ = started_ || status == Status::Running;
        status_ = status;
        statusMessage_ = std::move(message);
    }
    if (changed) broadcastAppEvent(Reply::list({Reply::int64(1), statusReply()}));
}

// The flag is kept in every status but announced only while running, since statusReply reads it
// only there. If it is set while stopped, the event for the later change to Running already
// carries the missing device.
void Engine::setAudioDeviceMissing(bool missing) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = audioDeviceMissing_ != missing && status_ == Status::Running;
        audioDeviceMissing_ = missing;
    }
    if (changed) broadcastAppEvent(Reply::list({Reply::int64(1), statusReply()}));
}

// The first number is the status: 0 stopped, 1 running, 2 error. An error carries a nested list, 0
// for the missing audio device or 1 with the message of the failure, so a missing device is
// reported as an error although status_ stays Running.
Reply Engine::statusReply() const {
    std::lock_guard lock(mutex_);
    switch (status_) {
    case Status::Stopped: return Reply::list({Reply::int64(0)});
    case Status::Running:
        if (audioDeviceMissing_) return Reply::list({Reply::int64(2), Reply::list({Reply::int64(0)})});
        return Reply::list({Reply::int64(1)});
    case Status::Error:
        return Reply::list({Reply::int64(2), Reply::list({Reply::int64(1), Reply::text(statusMessage_)})});
    }
    return Reply::list({Reply::int64(0)});
}

void Engine::addAppEventSink(int64_t port) {
    std::lock_guard lock(mutex_);
    appEventSinks_.push_back(port);
}

// Posts to a copy of the list without holding mutex_. Closed ports are then removed by value, not
// by position, because the list may have changed meanwhile; a sink added during the posts stays.
void Engine::broadcastAppEvent(const Reply &event) {
    std::vector<int64_t> sinks;
    {
        std::lock_guard lock(mutex_);
        sinks = appEventSinks_;
    }
    std::vector<int64_t> closed;
    const Reply message = Reply::success(event);
    for (int64_t port : sinks)
        if (!wire::post(port, message)) closed.push_back(port);
    if (closed.empty()) return;
    std::lock_guard lock(mutex_);
    std::erase_if(appEventSinks_, [&](int64_t p) { return std::find(closed.begin(), closed.end(), p) != closed.end(); });
}

void Engine::closeAppEventStreams() {
    std::vector<int64_t> sinks;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the list under the lock, so a second call finds nothing and does not
        // close these streams again.
        sinks.swap(appEventSinks_);
    }
    for (int64_t port : sinks) wire::post(port, Reply::closeStream());
}

void Engine::openLibrary() {
    if (!library_) library_ = std::make_unique<LibraryStore>(dataDirectory() / "library.sqlite");
}

void Engine::closeLibrary() { library_.reset(); }

void Engine::lockDataDirectory(const std::filesystem::path &dir) {
    std::error_code ec;
    // One key for each directory, however it is spelled: a second flock through a newly opened
    // descriptor conflicts even within one process, and would be reported as another GlimmerLoom.
    // The weak form accepts a directory that does not exist yet.
    auto canonical = std::filesystem::weakly_canonical(dir, ec);
    if (ec) canonical = dir;
    std::lock_guard lock(dataLockMutex_);
    if (dataLocks_.count(canonical)) return;
    std::filesystem::create_directories(canonical, ec);
    if (ec) throw EngineFailure("cannot create the data directory " + dir.string() + ": " + ec.message());
#if !defined(_WIN32)
    // Opened without truncating: a lock file another process holds stays as it is.
    const int fd = ::open((canonical / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw EngineFailure("cannot open the lock of the data directory " + dir.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) throw EngineFailure("the data directory " + dir.string() + " " + std::string(kDataDirectoryInUse));
        throw EngineFailure("cannot lock the data directory " + dir.string() + ": " + std::strerror(error));
    }
    // The descriptor stays open on purpose: the lock lasts as long as it does, and
    // unlockDataDirectories releases it by closing.
    dataLocks_.emplace(canonical, fd);
#else
    dataLocks_.emplace(canonical, -1);
#endif
}

void Engine::unlockDataDirectories() {
    std::lock_guard lock(dataLockMutex_);
#if !defined(_WIN32)
    for (const auto &[dir, fd] : dataLocks_) ::close(fd);
#endif
    dataLocks_.clear();
}

// Nothing means the call may go on. A failed start refuses calls even if the engine never ran
// before, unlike the stopped state.
std::optional<std::string> Engine::refusal() const {
    std::lock_guard lock(mutex_);
    switch (status_) {
    case Status::Running: return std::nullopt;
    case Status::Stopped:
        // Before the first start calls are served as they can be (a library call fails on its own).
        if (!started_) return std::nullopt;
        return std::string("engine stopped: it was shut down; start it again first (initializeEngine)");
    case Status::Error: return "engine stopped: it failed to start: " + statusMessage_;
    }
    return std::nullopt;
}

LibraryStore &Engine::library() {
    if (!library_) throw EngineFailure("the engine has not been started");
    return *library_;
}

void Engine::addShutdownHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    shutdownHooks_.push_back(std::move(hook));
}

void Engine::stopServices() {
    // One stop at a time: shutdownEngine on the worker and the host's exit callback on its own
    // thread may come together, and no service's stop is made to run beside itself.
    std::lock_guard stopping(stopMutex_);
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(mutex_);
        // The hooks run from a copy, without mutex_, so that one may set the status or register
        // another hook. A hook must not call stopServices itself: stopMutex_ is still held and is
        // not recursive.
        hooks = shutdownHooks_;
    }
    for (auto &hook : hooks) {
        try {
            hook();
        } catch (...) {
            // One service that fails to stop does not keep the others running.
            logError({"a service did not stop: ", currentFailure()});
        }
    }
}

// The flag goes up first, so runAsyncOn turns new calls away while the services stop.
void Engine::shutDownThreads() {
    stopped_.store(true);
    stopServices();
    worker_.stop();
    windowConfigWorker_.stop();
}

void postFailure(int64_t port, const char *message, bool panic) noexcept {
    try {
        wire::post(port, panic ? Reply::panic(message) : Reply::error(message));
    } catch (...) {
        // The port was the only way to answer, so a reply that cannot be posted is just logged;
        // nothing may leave a noexcept function.
        logError({"a failure is not answered: ", message});
    }
}

void postPanic(int64_t port, const char *what) noexcept { postFailure(port, what ? what : "unknown failure", true); }

namespace {

// EngineFailure must be caught before std::exception, its base, or expected failures would be
// answered as panics.
Reply runGuarded(const std::function<Reply()> &job) {
    try {
        return job();
    } catch (const EngineFailure &e) {
        return Reply::error(e.what());
    } catch (const std::exception &e) {
        return Reply::panic(e.what());
    } catch (...) {
        return Reply::panic("unknown failure");
    }
}

} // namespace

void runAsync(int64_t port, std::function<Reply()> job, WhenStopped whenStopped) noexcept {
    if (whenStopped == WhenStopped::serve) {
        runAsyncOn(Engine::instance().worker(), port, std::move(job));
        return;
    }
    // Checked when the job runs, so a call made after shutdownEngine (whose job ran first) is refused.
    runAsyncOn(Engine::instance().worker(), port, [job = std::move(job)]() -> Reply {
        if (auto why = Engine::instance().refusal()) return Reply::error(*why);
        return job();
    });
}

void runAsyncOn(SerialWorker &worker, int64_t port, std::function<Reply()> job) noexcept {
    try {
        auto &engine = Engine::instance();
        if (engine.threadsStopped()) {
            wire::post(port, Reply::error("the engine library has been shut down"));
            return;
        }
        const bool queued = worker.submit([port, job = std::move(job)] {
            try {
                // This runs later on the worker, outside the outer try, so it needs a guard of its
                // own for a reply that cannot be built or posted.
                wire::post(port, runGuarded(job));
            } catch (...) {
                postPanic(port, "cannot deliver a reply");
            }
        });
        // Answers a call that passed the check above but came too late for the queue; without this
        // its port would wait for a reply forever.
        if (!queued) wire::post(port, Reply::error("the engine library has been shut down"));
    } catch (const std::exception &e) {
        postPanic(port, e.what());
    } catch (...) {
        postPanic(port, "unknown failure");
    }
}

gl_reply_object *runSync(const std::function<Reply()> &job) noexcept {
    try {
        // The job's own exceptions end in runGuarded, so what is caught here comes from building
        // the reply. A short panic is tried next, and null is the last resort, which the caller
        // must expect.
        return runGuarded(job).toWire();
    } catch (...) {
        try {
            return Reply::panic("out of memory while building a reply").toWire();
        } catch (...) {
            logError("cannot build a reply");
            return nullptr;
        }
    }
}

std::optional<int64_t> openStream(int64_t port, const std::string &sinkText) noexcept {
    try {
        auto sink = wire::parseSinkPort(sinkText);
        if (!sink) {
            wire::post(port, Reply::error("unreadable stream sink port: '" + sinkText + "'"));
            return std::nullopt;
        }
        // The call is answered before the sink is handed back, so the answer precedes whatever the
        // caller then posts to the stream.
        wire::post(port, Reply::success(Reply::null()));
        return sink;
    } catch (...) {
        postPanic(port, "cannot open a stream");
        return std::nullopt;
    }
}

} // namespace gl
