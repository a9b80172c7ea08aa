// The lifecycle module through its entry points: start and stop, status, the
// app-event stream, the stored window size and the release notes.
#include "arguments_builder.hpp"
#include "reply_capture.hpp"

#include "core/engine.hpp"
#include "core/serial_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using gltest::Node;

namespace {

// Every test gets a fresh data directory; the worker is idle when it is switched.
class Lifecycle : public testing::Test {
protected:
    // The engine stays as the previous test left it, so a test that depends on its state stops it
    // first. Draining comes before the switch so that no queued job sees the variable change
    // halfway.
    void SetUp() override {
        gltest::drainWorker();
        const char *processDir = std::getenv("GLIMMERLOOM_DATA_DIR");
        // The value is copied because setenv may replace the storage getenv points into, and a
        // null pointer must not reach the std::string constructor.
        processDir_ = processDir ? processDir : "";
        std::string pattern = (fs::temp_directory_path() / "gl-wire-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern must be writable and holds the
        // real path only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dataDir_ = pattern;
        setenv("GLIMMERLOOM_DATA_DIR", dataDir_.c_str(), 1);
    }
    void TearDown() override {
        // The order matters: pending jobs finish while their directory still exists, then the
        // ports close so that a sink the engine still holds is refused from now on, and the
        // directory is removed only after the variable points back to that of the process.
        gltest::drainWorker();
        gltest::closeAllPorts();
        setenv("GLIMMERLOOM_DATA_DIR", processDir_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dataDir_, ec);
    }

    static Node call(void (*entry)(int64_t)) { return gltest::callAndWait(entry); }

    // The config is allocated with the engine's own box function and handed over with the call, so
    // this side does not free it. Capturing by reference works because callAndWait runs the lambda
    // before it returns.
    static Node writeSize(float width, float height) {
        return gltest::callAndWait([&](int64_t port) {
            auto *config = engine_cst_new_box_autoadd_ui_config();
            config->window_width = width;
            config->window_height = height;
            engine_wire__ui__ui_config_write(port, config);
        });
    }

    // The stored size as the read call answers it: "[w, h]".
    static std::string readSize() {
        // A reply without a payload yields an invalid node with no items, so these checks fail
        // instead of reading out of bounds. The kind check is needed because a double of 1280
        // prints as "1280", just like an integer.
        const Node reply = call(engine_wire__ui__ui_config_read);
        EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
        const Node &size = reply.payload();
        EXPECT_EQ(size.items.size(), 2u);
        for (const auto &item : size.items) EXPECT_EQ(item.kind, Node::Kind::Double) << size.toString();
        return size.toString();
    }

    void writeFile(const std::string &name, const std::string &content) const {
        std::ofstream(dataDir_ / name, std::ios::binary) << content;
    }

    std::string readFile(const std::string &name) const {
        std::ifstream in(dataDir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dataDir_;
    std::string processDir_;
};

void expectUnit(const Node &reply) {
    EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
    EXPECT_EQ(reply.payload().kind, Node::Kind::Null) << reply.toString();
}

// An app-event stream whose sink is a fresh port; the call's own reply is unit.
int64_t openAppEvents() {
    // Two ports are in play: the sink, passed as decimal text, stays open for the events, while
    // callAndWait opens and closes another for the call's own reply.
    const int64_t sink = gltest::openPort();
    const Node reply = gltest::callAndWait([&](int64_t port) {
        engine_wire__app_events__create_app_event_stream(port, gltest::args::text(std::to_string(sink)));
    });
    expectUnit(reply);
    return sink;
}

// ------------------------------------------------------------ status and events

TEST_F(Lifecycle, StartAndStopAreReportedByStatusAndAppEvents) {
    // The environment or an earlier test may have left the engine running, and a start would then
    // announce nothing.
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    EXPECT_EQ(call(engine_wire__engine_status__get_engine_status).toString(), "[0, [0]]");

    // Subscribing after the stop keeps that stop out of the stream, so exactly three items are
    // expected below.
    const int64_t events = openAppEvents();
    expectUnit(call(engine_wire__initialize__initialize_engine));
    EXPECT_EQ(call(engine_wire__engine_status__get_engine_status).toString(), "[0, [1]]");
    // A second start changes nothing and announces nothing.
    expectUnit(call(engine_wire__initialize__initialize_engine));
    expectUnit(call(engine_wire__initialize__shutdown_engine));

    gltest::drainWorker();
    const auto items = gltest::received(events);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].toString(), "[0, [1, [1]]]"); // engineStatusChanged(running)
    EXPECT_EQ(items[1].toString(), "[0, [1, [0]]]"); // engineStatusChanged(stopped)
    EXPECT_EQ(items[2].toString(), "[2]");           // the stream ends with the engine
    EXPECT_TRUE(fs::is_directory(dataDir_));
}

// The streams of the engine's services (the analysis and levels of the audio input, MIDI
// events) end with a stop, and the services come back with the next start.
TEST_F(Lifecycle, ServiceStreamsEndWithAStopAndComeBackAfterTheNextStart) {
    using Subscribe = void (*)(int64_t, gl_text *);
    // The order counts: the loop below expects data from the first two only, and the third, MIDI,
    // is checked just for its end.
    const Subscribe streams[] = {engine_wire__signal_data__create_signal_stream,
                                 engine_wire__audio_levels__create_levels_stream,
                                 engine_wire__midi__create_midi_event_stream};
    auto subscribe = [](Subscribe entry) {
        const int64_t sink = gltest::openPort();
        expectUnit(gltest::callAndWait([&](int64_t port) { entry(port, gltest::args::text(std::to_string(sink))); }));
        return sink;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "after a restart");
        expectUnit(call(engine_wire__initialize__initialize_engine));
        std::vector<int64_t> sinks;
        for (Subscribe entry : streams) sinks.push_back(subscribe(entry));
        // The input (the Demo signal without a sound server) delivers frames and levels.
        for (size_t i = 0; i < 2; ++i) {
            const auto items = gltest::waitFor(sinks[i], 2);
            ASSERT_GE(items.size(), 2u);
            EXPECT_TRUE(items[0].isMessage(GL_ACTION_SUCCESS)) << items[0].toString();
        }
        expectUnit(call(engine_wire__initialize__shutdown_engine));
        for (int64_t sink : sinks) {
            // There is no wait here: the closing message has to be there by the time the shutdown
            // call has answered, and it has to be the last one.
            const auto items = gltest::received(sink);
            ASSERT_FALSE(items.empty());
            EXPECT_TRUE(items.back().isMessage(GL_ACTION_CLOSE_STREAM)) << items.back().toString();
        }
    }
}

TEST_F(Lifecycle, EverySinkGetsTheEventAndARefusingSinkIsDropped) {
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    const int64_t kept = openAppEvents();
    const int64_t refusing = openAppEvents();
    gltest::closePort(refusing); // its host side went away: the post function answers false

    expectUnit(call(engine_wire__initialize__initialize_engine));
    gltest::drainWorker();
    // Refused posts are counted too, so 1 means the engine tried this sink once.
    EXPECT_EQ(gltest::postAttempts(refusing), 1u);

    expectUnit(call(engine_wire__initialize__shutdown_engine));
    expectUnit(call(engine_wire__initialize__initialize_engine));
    gltest::drainWorker();
    EXPECT_EQ(gltest::postAttempts(refusing), 1u) << "a refusing sink must not be posted to again";
    // The kept sink gets running, stopped and the end of the stream, which makes 3. The second
    // start adds nothing because the subscription ended with the stop.
    EXPECT_EQ(gltest::receivedCount(kept), 3u);
}

TEST_F(Lifecycle, StartFailsWhenTheDataDirectoryCannotBeMade) {
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    writeFile("blocker", "a file where a directory should be");
    // A path below a regular file cannot be created whatever rights the user has, so this fails
    // for root as well.
    setenv("GLIMMERLOOM_DATA_DIR", (dataDir_ / "blocker" / "data").c_str(), 1);
    const Node reply = call(engine_wire__initialize__initialize_engine);
    EXPECT_TRUE(reply.isMessage(GL_ACTION_ERROR)) << reply.toString();
    EXPECT_NE(reply.payload().text.find("cannot create the data directory"), std::string::npos) << reply.toString();
    const Node status = call(engine_wire__engine_status__get_engine_status);
    EXPECT_EQ(status.payload().items.at(0).integer, 2) << status.toString(); // error, with the reason
    EXPECT_NE(status.toString().find("cannot create the data directory"), std::string::npos) << status.toString();
    setenv("GLIMMERLOOM_DATA_DIR", dataDir_.c_str(), 1);
    expectUnit(call(engine_wire__initialize__initialize_engine));
    EXPECT_EQ(call(engine_wire__engine_status__get_engine_status).toString(), "[0, [1]]");
}

// Another GlimmerLoom holds the data directory: this one starts in error, says why, and
// writes nothing there (no library, no window size, no release acknowledgement).
TEST_F(Lifecycle, ASecondInstanceOnTheSameDirectoryIsRefusedAndTouchesNothing) {
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    // flock locks belong to the open file description, not the process, so this separate open
    // conflicts with the engine's just as one from another process would.
    const int other = ::open((dataDir_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // Sorting makes the two listings comparable, since directory iteration has no fixed order.
    // Sizes are included so that a file that grew or shrank shows too, and anything but a regular
    // file counts as 0.
    const auto listing = [this] {
        std::vector<std::string> names;
        for (const auto &entry : fs::recursive_directory_iterator(dataDir_))
            names.push_back(entry.path().filename().string() + " " +
                            std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = listing();

    const Node start = call(engine_wire__initialize__initialize_engine);
    EXPECT_TRUE(start.isMessage(GL_ACTION_ERROR)) << start.toString();
    EXPECT_NE(start.payload().text.find(gl::kDataDirectoryInUse), std::string::npos) << start.toString();
    const Node status = call(engine_wire__engine_status__get_engine_status);
    EXPECT_NE(status.toString().find(gl::kDataDirectoryInUse), std::string::npos) << status.toString();
    for (const Node &write : {writeSize(800, 600), call(engine_wire__app_releases__acknowledge_release)}) {
        EXPECT_TRUE(write.isMessage(GL_ACTION_ERROR)) << write.toString();
        EXPECT_NE(write.payload().text.find(gl::kDataDirectoryInUse), std::string::npos) << write.toString();
    }
    EXPECT_EQ(listing(), before);

    ::close(other); // the other one ends
    expectUnit(call(engine_wire__initialize__initialize_engine));
    EXPECT_EQ(call(engine_wire__engine_status__get_engine_status).toString(), "[0, [1]]");
    expectUnit(writeSize(800, 600));
}

// The engine holds the directory while it runs; a shutdown lets another process have it.
TEST_F(Lifecycle, TheRunningEngineHoldsItsDirectoryUntilShutdown) {
    // The stop and start move the engine onto this test's directory, so that the lock tried below
    // is the one it holds now.
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    expectUnit(call(engine_wire__initialize__initialize_engine));
    const int other = ::open((dataDir_ / ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // LOCK_NB makes a held lock an immediate failure; without it the test would block here, before
    // it reaches the shutdown that frees the lock.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

// Stops asked from two threads at once (shutdownEngine on the worker, the host's exit
// callback on its own thread) run one after the other.
TEST_F(Lifecycle, StopsFromTwoThreadsRunOneAtATime) {
    // The hook captures nothing and uses statics, so a call after this test has returned touches
    // no dead local. The measuring flag limits the counting to the two stops below.
    static std::atomic<int> inside{0}, most{0};
    static std::atomic<bool> measuring{false};
    gl::Engine::instance().addShutdownHook([] {
        if (!measuring) return;
        const int now = ++inside;
        most = std::max(most.load(), now);
        // The pause keeps one stop inside the hook long enough for an overlapping one to raise the
        // count to 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --inside;
    });
    measuring = true;
    // stopServices is called directly, because two shutdowns sent through the entry point would be
    // put in line by the worker and could not overlap.
    std::thread other([] { gl::Engine::instance().stopServices(); });
    gl::Engine::instance().stopServices();
    other.join();
    measuring = false;
    EXPECT_EQ(most.load(), 1);
    // The services were stopped directly, so a full stop and start leave a running engine for the
    // tests that follow.
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    expectUnit(call(engine_wire__initialize__initialize_engine));
}

// A job that lets an exception out ends neither the worker's thread nor the process.
TEST(SerialWorker, AFailingJobIsReportedAndTheNextOneRuns) {
    gl::SerialWorker worker;
    std::promise<void> ran;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(worker.submit([] { throw std::runtime_error("a job gone wrong"); }));
    // An int is not a std::exception, so a handler for that type alone would let it end the
    // thread. The third job can run only if the thread outlived both throws.
    ASSERT_TRUE(worker.submit([] { throw 42; }));
    ASSERT_TRUE(worker.submit([&ran] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(gltest::kHangGuard), std::future_status::ready);
    worker.stop();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a job gone wrong"), std::string::npos);
}

// ------------------------------------------------------------------ window size

TEST_F(Lifecycle, WindowSizeIsStoredAndReadBackAlsoBeforeStart) {
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    EXPECT_EQ(readSize(), "[1280, 800]");

    // Halves and quarters are exact in binary, so both numbers survive the way from float to file
    // to double unchanged.
    expectUnit(writeSize(640.5f, 480.25f));
    EXPECT_EQ(readSize(), "[640.5, 480.25]");
    EXPECT_TRUE(fs::exists(dataDir_ / "ui_config.json"));
    EXPECT_FALSE(fs::exists(dataDir_ / "ui_config.json.tmp"));

    // A temporary file of another writer in the way: each write has one of its own.
    fs::create_directory(dataDir_ / "ui_config.json.tmp");
    expectUnit(writeSize(700, 500));
    EXPECT_EQ(readSize(), "[700, 500]");
    std::vector<std::string> temporary;
    for (const auto &entry : fs::directory_iterator(dataDir_))
        if (entry.path().extension() == ".tmp") temporary.push_back(entry.path().filename().string());
    EXPECT_EQ(temporary, std::vector<std::string>{"ui_config.json.tmp"}); // none of its own left behind
    expectUnit(writeSize(640.5f, 480.25f));

    expectUnit(call(engine_wire__initialize__initialize_engine));
    EXPECT_EQ(readSize(), "[640.5, 480.25]");

    // A float32 width of 0.1 comes back as that float, widened.
    expectUnit(writeSize(0.1f, 2000.f));
    const Node reply = call(engine_wire__ui__ui_config_read);
    // Widened, 0.1f is about 0.1000000015, not 0.1. The number itself is compared because toString
    // prints six significant digits and would show 0.1 for both.
    EXPECT_EQ(reply.payload().items.at(0).number, static_cast<double>(0.1f));
}

TEST_F(Lifecycle, WindowSizeCallsDoNotWaitForTheEngineWorker) {
    // The window waits for a read at start-up while the engine starts on its worker.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The job keeps the worker busy until the promise is set. If a size call went through the
    // worker, its reply would not come and callAndWait would return an invalid node after its
    // timeout.
    ASSERT_TRUE(gl::Engine::instance().worker().submit([released] { released.wait(); }));
    // The release sits in a destructor so that it happens however the test body ends; TearDown
    // drains the worker and would otherwise wait behind the blocked job.
    struct Release {
        std::promise<void> &p;
        ~Release() { p.set_value(); }
    } releaseAtEnd{release};

    expectUnit(writeSize(900, 700));
    EXPECT_EQ(readSize(), "[900, 700]");
}

TEST_F(Lifecycle, InvalidWindowSizesAreRefusedAndKeepTheStoredOne) {
    expectUnit(writeSize(1024, 768));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN needs its own case: an ordered comparison with it is false, so a check like "width <= 0"
    // alone would let it pass.
    const std::pair<float, float> cases[] = {{0, 768}, {1024, 0}, {-1, 768}, {nan, 768}, {1024, inf}, {-inf, -inf}};
    for (const auto &[w, h] : cases) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Node reply = writeSize(w, h);
        EXPECT_TRUE(reply.isMessage(GL_ACTION_ERROR)) << reply.toString();
        EXPECT_EQ(reply.payload().text, "invalid window size");
    }
    const Node missing = gltest::callAndWait([](int64_t port) { engine_wire__ui__ui_config_write(port, nullptr); });
    EXPECT_TRUE(missing.isMessage(GL_ACTION_ERROR)) << missing.toString();
    EXPECT_EQ(readSize(), "[1024, 768]");
}

TEST_F(Lifecycle, UnreadableStoredSizeGivesTheDefault) {
    // Among the cases are broken syntax, a wrong top-level type, missing members, wrong value
    // types and numbers out of range; 1e999 exceeds the largest double, about 1.8e308.
    const char *cases[] = {
        "",
        "not json",
        "{\"windowWidth\": 900",
        "[900, 700]",
        "{}",
        "{\"windowWidth\": \"900\", \"windowHeight\": 700}",
        "{\"windowWidth\": 900}",
        "{\"windowWidth\": -900, \"windowHeight\": 700}",
        "{\"windowWidth\": 0, \"windowHeight\": 0}",
        "{\"windowWidth\": 1e999, \"windowHeight\": 700}",
        "{\"windowWidth\": null, \"windowHeight\": 700}",
        "\xff\xfe\x00\x01garbage",
    };
    for (const char *content : cases) {
        SCOPED_TRACE(content);
        writeFile("ui_config.json", content);
        // The pair is taken or rejected as a whole: a valid height of 700 beside a bad width still
        // gives 800.
        EXPECT_EQ(readSize(), "[1280, 800]");
    }
    // The file goes first because a directory cannot be created under a name in use. Reading then
    // falls back to the default, but writing has to report the failure.
    fs::remove(dataDir_ / "ui_config.json");
    fs::create_directory(dataDir_ / "ui_config.json"); // a directory where the file should be
    EXPECT_EQ(readSize(), "[1280, 800]");
    const Node write = writeSize(800, 600);
    EXPECT_TRUE(write.isMessage(GL_ACTION_ERROR)) << write.toString();
}

TEST_F(Lifecycle, WindowSizeWriteFailsCleanlyWhenTheDirectoryCannotBeMade) {
    writeFile("blocker", "x");
    setenv("GLIMMERLOOM_DATA_DIR", (dataDir_ / "blocker").c_str(), 1);
    const Node reply = writeSize(800, 600);
    EXPECT_TRUE(reply.isMessage(GL_ACTION_ERROR)) << reply.toString();
    setenv("GLIMMERLOOM_DATA_DIR", dataDir_.c_str(), 1);
}

// ---------------------------------------------------------------- release notes

TEST_F(Lifecycle, ReleaseNotesAreNewUntilAcknowledged) {
    EXPECT_EQ(call(engine_wire__app_releases__is_new_release).toString(), "[0, true]");
    const Node version = call(engine_wire__app_releases__get_latest_release_version);
    ASSERT_EQ(version.payload().kind, Node::Kind::Text) << version.toString();
    EXPECT_EQ(version.payload().text, GL_VERSION);
    const Node notes = call(engine_wire__app_releases__get_new_release_notes);
    ASSERT_EQ(notes.payload().kind, Node::Kind::Text) << notes.toString();
    EXPECT_NE(notes.payload().text.find(GL_VERSION), std::string::npos);

    expectUnit(call(engine_wire__app_releases__acknowledge_release));
    EXPECT_EQ(call(engine_wire__app_releases__is_new_release).toString(), "[0, false]");
    // Kept on disk, so a restarted engine still knows.
    EXPECT_NE(readFile("releases.json").find(GL_VERSION), std::string::npos);
    expectUnit(call(engine_wire__initialize__shutdown_engine));
    expectUnit(call(engine_wire__initialize__initialize_engine));
    EXPECT_EQ(call(engine_wire__app_releases__is_new_release).toString(), "[0, false]");
}

TEST_F(Lifecycle, AnOlderOrUnreadableAcknowledgementMeansNew) {
    // An older version, a number in place of text, a wrong top-level type and broken JSON lead to
    // the same answer, so the notes are shown again rather than lost.
    for (const char *content : {"{\"acknowledged\": \"0.0.1\"}", "{\"acknowledged\": 1}", "[]", "garbage{"}) {
        SCOPED_TRACE(content);
        writeFile("releases.json", content);
        EXPECT_EQ(call(engine_wire__app_releases__is_new_release).toString(), "[0, true]");
    }
}

TEST_F(Lifecycle, AcknowledgingFailsCleanlyWhenNothingCanBeStored) {
    writeFile("blocker", "x");
    setenv("GLIMMERLOOM_DATA_DIR", (dataDir_ / "blocker").c_str(), 1);
    // The blocker file stands where the data directory should be, so the acknowledgement has
    // nowhere to go and must come back as an error, not as unit.
    const Node reply = call(engine_wire__app_releases__acknowledge_release);
    EXPECT_TRUE(reply.isMessage(GL_ACTION_ERROR)) << reply.toString();
    setenv("GLIMMERLOOM_DATA_DIR", dataDir_.c_str(), 1);
}

} // namespace
