// The bridge's costs: an async call's round trip through the real engine library,
// a sync call, stream items delivered to the UI thread, and reply conversion.
#include "core/async.h"
#include "engine/api/app_events.h"
#include "engine/api/engine_status.h"
#include "engine/call_handler.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"
#include "engine/port_registry.h"
#include "engine/reply_value.h"

#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Reply-object trees built here, in the engine's layout, owned by this arena.
class Tree {
public:
    gl_reply_object *integer(int64_t v) {
        auto *o = node(GL_REPLY_INT64);
        o->value.as_int64 = v;
        return o;
    }
    gl_reply_object *number(double v) {
        auto *o = node(GL_REPLY_DOUBLE);
        o->value.as_double = v;
        return o;
    }
    gl_reply_object *text(const std::string &s) {
        auto *o = node(GL_REPLY_STRING);
        auto &block = strings_.emplace_back(s.c_str(), s.c_str() + s.size() + 1);
        o->value.as_string = block.data();
        return o;
    }
    gl_reply_object *list(std::vector<gl_reply_object *> items) {
        auto *o = node(GL_REPLY_ARRAY);
        auto &block = arrays_.emplace_back(std::move(items));
        o->value.as_array.length = static_cast<int64_t>(block.size());
        o->value.as_array.values = block.data();
        return o;
    }
    gl_reply_object *success(gl_reply_object *payload) { return list({integer(GL_ACTION_SUCCESS), payload}); }

private:
    gl_reply_object *node(int32_t kind) {
        auto &o = nodes_.emplace_back(std::make_unique<gl_reply_object>());
        std::memset(o.get(), 0, sizeof(gl_reply_object));
        o->kind = kind;
        return o.get();
    }
    std::vector<std::unique_ptr<gl_reply_object>> nodes_;
    std::vector<std::vector<char>> strings_;
    std::vector<std::vector<gl_reply_object *>> arrays_;
};

// call -> engine worker -> post -> UI thread -> the awaiting coroutine resumes.
void BM_AsyncRoundTrip(benchmark::State &state) {
    auto run = [&]() -> QCoro::Task<void> {
        for (auto _ : state) {
            gl::EngineStatus status = co_await gl::getEngineStatus();
            benchmark::DoNotOptimize(status);
        }
    };
    gl::blockOn(run());
}
BENCHMARK(BM_AsyncRoundTrip)->UseRealTime();

// The floor under the round trip on this machine: the same two cross-thread hand-overs
// (a condition variable to a waiting thread, a queued invocation back to the event
// loop) with no engine and no bridge in between.
void BM_CrossThreadFloor(benchmark::State &state) {
    std::mutex mutex;
    std::condition_variable wake;
    bool request = false, stop = false;
    std::atomic<bool> answered{false};
    QObject receiver;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return request || stop; });
            if (stop) return;
            request = false;
            QMetaObject::invokeMethod(&receiver, [&] { answered.store(true); }, Qt::QueuedConnection);
        }
    });
    for (auto _ : state) {
        answered.store(false);
        {
            std::lock_guard lock(mutex);
            request = true;
        }
        wake.notify_one();
        while (!answered.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_one();
    worker.join();
}
BENCHMARK(BM_CrossThreadFloor)->UseRealTime();

// What any hand-over to the event loop costs here, wake-up or not: an event posted
// to the loop's own thread and dispatched (the post still signals the loop's wake-up
// file descriptor, which the loop then polls and reads).
void BM_PostedEventFloor(benchmark::State &state) {
    struct Receiver : QObject {
        bool event(QEvent *e) override {
            if (e->type() != QEvent::User) return QObject::event(e);
            ++received;
            return true;
        }
        int64_t received = 0;
    } receiver;
    for (auto _ : state) {
        const int64_t before = receiver.received;
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        while (receiver.received == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_PostedEventFloor)->UseRealTime();

#if defined(__linux__)
// One bare system call: every wake-up of a sleeping thread takes several.
void BM_SyscallFloor(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(::syscall(SYS_getppid));
}
BENCHMARK(BM_SyscallFloor);
#endif

// The bridge's part of a sync call: the step returns a reply tree at once, which
// is converted, freed and decoded.
void BM_SyncCallBridge(benchmark::State &state) {
    Tree tree;
    gl_reply_object *reply = tree.success(tree.list({tree.integer(2), tree.list({tree.integer(1), tree.text("x")})}));
    gl::CallHandler handler([] { return gl::CallHandler::FreeSyncReply([](gl_reply_object *) {}); });
    const auto codec = gl::codecOf<gl::EngineStatus>(gl::decodeEngineStatus);
    for (auto _ : state) {
        gl::EngineStatus status = handler.executeSync(codec, [reply] { return reply; });
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_SyncCallBridge);

// A sync entry point of the real engine library, freed through engine_free_sync_reply.
void BM_SyncCallEngine(benchmark::State &state) {
    auto &api = gl::EngineLib::instance().api();
    auto *entry = api.wire().engine_wire__transform__curve_parameters_from_type();
    const auto codec = gl::codecOf<int64_t>([](const gl::ReplyValue &v) { return static_cast<int64_t>(v.list().size()); },
                                            gl::engineCallErrorDecoder());
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(api.handler().executeSync(codec, [entry] { return entry(1); }));
        } catch (const gl::EngineBridgeError &) {
        }
    }
}
BENCHMARK(BM_SyncCallEngine);

// Stream items posted from an engine-side thread, decoded and delivered to a listener
// on the UI thread.
void BM_StreamDelivery(benchmark::State &state) {
    const int64_t batch = state.range(0);
    Tree tree;
    gl_reply_object *item = tree.success(tree.list({tree.integer(0), tree.integer(42)})); // sceneChanged(42)

    int64_t streamPort = 0;
    gl::CallHandler handler([] { return gl::CallHandler::FreeSyncReply([](gl_reply_object *) {}); });
    auto stream = handler.executeStream(gl::codecOf<gl::AppEvent>(gl::decodeAppEvent, gl::engineCallErrorDecoder()),
                                        [&](int64_t, const QByteArray &sink) { streamPort = sink.toLongLong(); });
    int64_t delivered = 0;
    QObject context;
    auto subscription = stream.listen(&context, [&](const gl::AppEvent &) { ++delivered; });

    std::atomic<int64_t> requested{0};
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        int64_t posted = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            if (posted < requested.load(std::memory_order_acquire)) {
                gl::PortRegistry::post(streamPort, item);
                ++posted;
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (auto _ : state) {
        const int64_t target = delivered + batch;
        requested.fetch_add(batch, std::memory_order_release);
        while (delivered < target) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    stop.store(true);
    producer.join();
    subscription.cancel();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_StreamDelivery)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Conversion of a reply holding 10,000 elements: plain integers, or records of
// [integer, double, text].
void BM_ConvertReply(benchmark::State &state) {
    const bool records = state.range(0) != 0;
    Tree tree;
    std::vector<gl_reply_object *> items;
    for (int i = 0; i < 10000; ++i) {
        items.push_back(records ? tree.list({tree.integer(i), tree.number(i * 0.5), tree.text("fixture-" + std::to_string(i))})
                                : tree.integer(i));
    }
    gl_reply_object *reply = tree.success(tree.list(std::move(items)));
    for (auto _ : state) benchmark::DoNotOptimize(gl::convertReplyObject(reply));
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetLabel(records ? "10000 records of 3" : "10000 integers");
}
BENCHMARK(BM_ConvertReply)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty(gl::EngineLib::directoryVariable()))
        qputenv(gl::EngineLib::directoryVariable(), GL_BENCH_ENGINE_DIR);
    QTemporaryDir data;
    if (qEnvironmentVariableIsEmpty("GLIMMERLOOM_DATA_DIR")) qputenv("GLIMMERLOOM_DATA_DIR", data.path().toUtf8());
    try {
        gl::blockOn(gl::EngineLib::instance().init());
        gl::blockOn(gl::EngineLib::instance().api().apiInitializeInitializeEngine());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_bridge: cannot start the engine: %s\n", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gl::blockOn(gl::EngineLib::instance().api().apiInitializeShutdownEngine());
    return 0;
}
