// Calls of modules this engine build does not serve yet: each one releases its
// arguments and answers with an error that says so, never with a fake success.
#include "core/engine.hpp"
#include "wire/arguments.hpp"
#include "wire/post.hpp"

using gl::wire::Reply;

namespace {

[[maybe_unused]] std::string unavailable(const char *call) { return std::string(call) + " is not available yet in this engine build"; }

[[maybe_unused]] void answerUnavailable(int64_t port, const char *call) noexcept {
    gl::runAsync(port, [call]() -> Reply { throw gl::EngineFailure(unavailable(call)); });
}

[[maybe_unused]] void answerUnavailableStream(int64_t port, gl_text *sink, const char *call) noexcept {
    try {
        gl::wire::Owned<gl_text, gl::wire::freeText> owned(sink);
        const std::string text = gl::wire::readText(sink);
        gl::runAsync(port, [text, call]() -> Reply {
            // A sink we cannot read is the call's failure, like a served stream's.
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            gl::wire::post(*sinkPort, Reply::error(unavailable(call)));
            return Reply::success(Reply::null());
        });
    } catch (const std::exception &e) {
        gl::postPanic(port, e.what());
    }
}

} // namespace

extern "C" {

} // extern "C"
