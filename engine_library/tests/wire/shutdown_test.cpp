// The shutdown callback the host runs at exit: it lets the queued jobs finish,
// joins the worker, and from then on every call is answered at once with an
// error. Its own executable, because nothing runs on the engine afterwards.
#include "arguments_builder.hpp"
#include "reply_capture.hpp"

#include "core/engine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

using gltest::Node;
using namespace std::chrono_literals;

namespace {

size_t threadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Runs fn on its own thread; false if it has not returned within the timeout.
bool returnsWithin(std::function<void()> fn, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([fn = std::move(fn), done] {
        fn();
        done->set_value();
    }).detach();
    return finished.wait_for(timeout) == std::future_status::ready;
}

const std::string kShutDown = "the engine library has been shut down";

TEST(Shutdown, CallbackDrainsAndJoinsTheWorkerThenCallsFailAtOnce) {
    gltest::installCapture();
    const Node before = gltest::callAndWait(engine_wire__engine_status__get_engine_status);
    ASSERT_TRUE(before.isMessage(GL_ACTION_SUCCESS)) << before.toString();
    const size_t threadsWithWorker = threadCount();

    // A slow job and calls behind it are queued when the host shuts down.
    const int64_t slow = gltest::openPort();
    gl::runAsync(slow, [] {
        std::this_thread::sleep_for(200ms);
        return gl::wire::Reply::success(gl::wire::Reply::text("slow"));
    });
    std::vector<int64_t> queued;
    for (int i = 0; i < 20; ++i) {
        queued.push_back(gltest::openPort());
        engine_wire__engine_status__get_engine_status(queued.back());
    }

    // Callers keep calling from other threads while the callback runs.
    std::atomic<bool> stop{false};
    std::vector<std::vector<int64_t>> racing(3);
    std::vector<std::thread> callers;
    for (auto &ports : racing)
        callers.emplace_back([&ports, &stop] {
            while (!stop.load()) {
                ports.push_back(gltest::openPort());
                engine_wire__engine_status__get_engine_status(ports.back());
                std::this_thread::sleep_for(1ms);
            }
        });

    gl_shutdown_callback callback = engine_create_shutdown_callback();
    ASSERT_NE(callback, nullptr);
    ASSERT_TRUE(returnsWithin([callback] { callback(nullptr); }, gltest::kHangGuard)) << "the shutdown callback hangs";
    // The jobs queued before it ran to the end before it returned.
    ASSERT_EQ(gltest::receivedCount(slow), 1u);
    EXPECT_EQ(gltest::received(slow)[0].toString(), "[0, \"slow\"]");
    for (int64_t port : queued) EXPECT_EQ(gltest::receivedCount(port), 1u) << "port " << port;

    stop.store(true);
    for (auto &t : callers) t.join();
    // The helper thread of returnsWithin may still be on its way out.
    for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
         threadCount() >= threadsWithWorker && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms); // the next look
    EXPECT_LT(threadCount(), threadsWithWorker) << "the worker thread is still there";
    for (const auto &ports : racing) {
        for (int64_t port : ports) {
            const auto replies = gltest::waitFor(port, 1);
            ASSERT_EQ(replies.size(), 1u) << "port " << port;
            const Node &r = replies[0];
            EXPECT_TRUE(r.isMessage(GL_ACTION_SUCCESS) || (r.isMessage(GL_ACTION_ERROR) && r.payload().text == kShutDown))
                << r.toString();
        }
    }

    // From now on: an error at once, arguments still released, streams too.
    struct Case {
        const char *what;
        std::function<void(int64_t)> call;
    };
    const Case after[] = {
        {"get_engine_status", engine_wire__engine_status__get_engine_status},
        {"initialize_engine", engine_wire__initialize__initialize_engine},
        {"ui_config_write",
         [](int64_t p) { engine_wire__ui__ui_config_write(p, engine_cst_new_box_autoadd_ui_config()); }},
        {"scene_write", [](int64_t p) { engine_wire__scene__scene_write(p, gltest::args::scene(true)); }},
        {"create_app_event_stream",
         [](int64_t p) { engine_wire__app_events__create_app_event_stream(p, gltest::args::text("5")); }},
        {"create_signal_stream",
         [](int64_t p) { engine_wire__signal_data__create_signal_stream(p, gltest::args::text("5")); }},
    };
    for (const auto &c : after) {
        SCOPED_TRACE(c.what);
        const int64_t port = gltest::openPort();
        c.call(port);
        // Answered on the calling thread, before the entry point returns.
        const auto replies = gltest::received(port);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies[0].isMessage(GL_ACTION_ERROR)) << replies[0].toString();
        EXPECT_EQ(replies[0].payload().text, kShutDown);
    }

    // Sync calls need no worker and keep answering.
    gl_reply_object *sync = engine_wire__effect__effect_create();
    ASSERT_NE(sync, nullptr);
    const Node syncReply = gltest::toNode(sync);
    EXPECT_TRUE(syncReply.isMessage(GL_ACTION_SUCCESS) || syncReply.isMessage(GL_ACTION_ERROR)) << syncReply.toString();
    engine_free_sync_reply(sync);

    // Running the callback again is harmless.
    EXPECT_TRUE(returnsWithin([callback] { callback(nullptr); }, gltest::kHangGuard));
}

} // namespace
