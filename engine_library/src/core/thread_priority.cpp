/*
 * Raises the calling thread's priority in two steps: setpriority on its kernel thread id, then, if
 * that fails, a D-Bus request to RealtimeKit through a libdbus opened at run time. If both fail
 * the thread goes on unchanged, and the first such failure in the process is logged with its
 * reason.
 */
#include "core/thread_priority.hpp"

#include "core/log.hpp"

#include <atomic>
#include <cstdint>
#include <string>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gl {

namespace {

// RealtimeKit's MakeThreadHighPriority over libdbus, opened only when the nice value is refused. The
// few calls are declared here: the library's ABI has been stable since 1.0.
bool askRealtimeKit(uint64_t thread, int32_t nice, std::string &why) {
    void *lib = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        why = "no D-Bus library";
        return false;
    }
    struct Error { // DBusError, with room to spare
        const char *name;
        const char *message;
        unsigned char rest[64];
    };
    using Init = void (*)(Error *);
    using BusGet = void *(*)(int, Error *);
    using NewCall = void *(*)(const char *, const char *, const char *, const char *);
    using Append = int (*)(void *, int, ...);
    using SendBlock = void *(*)(void *, void *, int, Error *);
    using Unref = void (*)(void *);
    using IsSet = uint32_t (*)(const Error *);
    auto init = reinterpret_cast<Init>(::dlsym(lib, "dbus_error_init"));
    auto free = reinterpret_cast<Init>(::dlsym(lib, "dbus_error_free"));
    auto isSet = reinterpret_cast<IsSet>(::dlsym(lib, "dbus_error_is_set"));
    // A private connection belongs to this call alone and may be closed below; libdbus forbids
    // closing a shared one.
    auto busGet = reinterpret_cast<BusGet>(::dlsym(lib, "dbus_bus_get_private"));
    auto newCall = reinterpret_cast<NewCall>(::dlsym(lib, "dbus_message_new_method_call"));
    auto append = reinterpret_cast<Append>(::dlsym(lib, "dbus_message_append_args"));
    auto send = reinterpret_cast<SendBlock>(::dlsym(lib, "dbus_connection_send_with_reply_and_block"));
    auto unrefMessage = reinterpret_cast<Unref>(::dlsym(lib, "dbus_message_unref"));
    auto close = reinterpret_cast<Unref>(::dlsym(lib, "dbus_connection_close"));
    auto unrefConnection = reinterpret_cast<Unref>(::dlsym(lib, "dbus_connection_unref"));
    if (!init || !free || !isSet || !busGet || !newCall || !append || !send || !unrefMessage || !close || !unrefConnection) {
        why = "an unknown D-Bus library";
        return false; // the library stays loaded: unloading libdbus is not supported
    }
    // The type codes are D-Bus signature characters, and kInvalid ends the variadic argument list.
    constexpr int kSystemBus = 1, kUint64 = 't', kInt32 = 'i', kInvalid = 0, kWaitMs = 500;
    Error error{};
    init(&error);
    void *bus = busGet(kSystemBus, &error);
    bool granted = false;
    if (bus) {
        void *call = newCall("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", "org.freedesktop.RealtimeKit1",
                             "MakeThreadHighPriority");
        // The values are passed by address, so their widths must match the type codes: 8 bytes for
        // thread, 4 for nice.
        if (call && append(call, kUint64, &thread, kInt32, &nice, kInvalid)) {
            // A non-null reply means success: an error answer or a wait beyond 500 ms gives null
            // and fills error.
            if (void *reply = send(bus, call, kWaitMs, &error)) {
                granted = true;
                unrefMessage(reply);
            }
        }
        if (call) unrefMessage(call);
        close(bus);
        unrefConnection(bus);
    }
    // The message is copied into why before the error that owns it is freed.
    if (!granted) why = isSet(&error) && error.message ? error.message : "RealtimeKit did not answer";
    free(&error);
    return granted;
}

std::atomic<bool> g_told{false};

} // namespace

void raiseThreadPriority(std::string_view what) noexcept {
    try {
        // Linux keeps a nice value per thread, so the thread id is used; the process id would
        // address the main thread.
        const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kRaisedNice) == 0) return;
        std::string why;
        if (askRealtimeKit(static_cast<uint64_t>(tid), kRaisedNice, why)) return;
        // exchange returns the old value, so of several threads refused at once only one logs.
        if (!g_told.exchange(true))
            logInfo({std::string(what), " runs at normal priority (a raised one is not permitted here: ", why, ")"});
    } catch (...) {
        // it runs as it was
    }
}

} // namespace gl
