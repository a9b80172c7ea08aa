/*
 * Holds the host's post function in one atomic pointer and sends each reply through it as a
 * temporary tree, so setPostFunction must run before post can deliver.
 */
#include "wire/post.hpp"

#include "core/log.hpp"

#include <atomic>
#include <charconv>

namespace gl::wire {

namespace {
std::atomic<gl_post_function> g_post{nullptr};
}

void setPostFunction(gl_post_function post) noexcept { g_post.store(post, std::memory_order_release); }

bool post(int64_t port, const Reply &message) noexcept {
    gl_post_function fn = g_post.load(std::memory_order_acquire);
    // Checked before the tree is built, so nothing is allocated when there is no receiver.
    if (!fn) return false;
    gl_reply_object *tree = nullptr;
    try {
        tree = message.toWire();
    } catch (...) {
        // Out of memory while building the reply: tell the caller in the smallest form we can.
        try {
            tree = Reply::panic("out of memory while building a reply").toWire();
        } catch (...) {
            logError("cannot build a reply");
            return false;
        }
    }
    const bool taken = fn(port, tree);
    // Freed whether or not the message was taken, so fn must copy what it needs before returning.
    freeReplyObject(tree);
    return taken;
}

std::optional<int64_t> parseSinkPort(const std::string &text) noexcept {
    int64_t value = 0;
    const char *begin = text.data();
    const char *end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // "12x" stops before the end and a number beyond 64 bits sets ec; both give nullopt.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

} // namespace gl::wire
