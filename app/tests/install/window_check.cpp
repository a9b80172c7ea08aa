// Starts a program and looks at its window as a desktop shell would: waits for the first top-level
// window the process maps, prints its size, its WM_CLASS and the sizes of its icon, then closes it as a
// window manager does (WM_DELETE_WINDOW) and waits for the process to end. Exits 0 only when such a
// window was seen and the process then ended with status 0.
//   window_check PROGRAM [ARGUMENTS...]
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
// Only a hang ends here: starting up takes seconds.
constexpr auto kDeadline = std::chrono::seconds(120);

int fail(const std::string &why) {
    std::fprintf(stderr, "window check: %s\n", why.c_str());
    return 1;
}

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A property's value as bytes (format 8) or as 32-bit items (format 32), up to 4 MiB.
Reply<xcb_get_property_reply_t> property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1u << 20), nullptr));
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the child has ended (its pidfd is readable) or the deadline passed; its status, if it ended.
std::optional<int> waitForExit(pid_t child, int pidfd, Clock::time_point deadline) {
    pollfd fd{pidfd, POLLIN, 0};
    while (poll(&fd, 1, remainingMs(deadline)) < 0 && errno == EINTR) {
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child) return std::nullopt;
    return status;
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    return "ended";
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return fail("usage: window_check PROGRAM [ARGUMENTS...]");
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return fail("no X display");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Listening before the program starts: no window can be mapped unseen.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (std::unique_ptr<xcb_generic_error_t, Free> error{
            xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask))})
        return fail("cannot watch the root window");

    pid_t child = 0;
    if (int e = posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ))
        return fail(std::string("cannot start ") + argv[1] + ": " + std::strerror(e));
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (pidfd < 0) return fail("no pidfd for the program");
    const auto deadline = Clock::now() + kDeadline;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");

    // The first window of the program that is mapped without override-redirect (menus and pop-ups are not).
    xcb_window_t window = XCB_WINDOW_NONE;
    while (window == XCB_WINDOW_NONE) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int ready = poll(fds, 2, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return fail("no window within " + std::to_string(kDeadline.count()) + " s");
        }
        if (fds[1].revents) {
            int status = 0;
            waitpid(child, &status, 0);
            return fail("the program " + describe(status) + " before it showed a window");
        }
        while (std::unique_ptr<xcb_generic_event_t, Free> event{xcb_poll_for_event(c)}) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event.get());
            if (map->override_redirect) continue;
            auto pid = property(c, map->window, pidAtom, XCB_ATOM_CARDINAL);
            if (pid && xcb_get_property_value_length(pid.get()) == 4 &&
                *static_cast<const uint32_t *>(xcb_get_property_value(pid.get())) == static_cast<uint32_t>(child))
                window = map->window;
        }
        if (xcb_connection_has_error(c)) return fail("the X connection broke");
    }

    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (geometry) std::printf("size %u %u\n", geometry->width, geometry->height);
    // WM_CLASS: the instance and the class name, each ended by a NUL.
    if (auto wmClass = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        const char *value = static_cast<const char *>(xcb_get_property_value(wmClass.get()));
        const std::string both(value, static_cast<size_t>(xcb_get_property_value_length(wmClass.get())));
        const std::string instance = both.substr(0, both.find('\0'));
        const std::string rest = both.size() > instance.size() ? both.substr(instance.size() + 1) : std::string();
        std::printf("class %s %s\n", instance.c_str(), rest.substr(0, rest.find('\0')).c_str());
    }
    // _NET_WM_ICON: width, height and width × height pixels, for each size in turn.
    std::printf("icon");
    if (auto icon = property(c, window, atom(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL)) {
        const auto *items = static_cast<const uint32_t *>(xcb_get_property_value(icon.get()));
        const size_t count = static_cast<size_t>(xcb_get_property_value_length(icon.get())) / 4;
        for (size_t i = 0; i + 2 <= count;) {
            const uint64_t width = items[i], height = items[i + 1];
            if (width == 0 || height == 0 || width * height > count - i - 2) break;
            std::printf(" %ux%u", items[i], items[i + 1]);
            i += 2 + static_cast<size_t>(width * height);
        }
    }
    std::printf("\n");
    std::fflush(stdout);

    // Closed as a window manager closes it: the program's own exit path runs.
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = window;
    close.type = atom(c, "WM_PROTOCOLS");
    close.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    close.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&close));
    xcb_flush(c);
    const std::optional<int> status = waitForExit(child, pidfd, deadline);
    xcb_disconnect(c);
    if (!status) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return fail("the program did not end after its window was closed");
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return fail("the program " + describe(*status));
    return 0;
}
