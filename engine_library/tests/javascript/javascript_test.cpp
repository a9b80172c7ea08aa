// JavaScript effects against the engine library itself, through its entry points only:
// bad programs are stopped with the error they deserve and leave no thread or busy
// processor behind, modern syntax runs as written, failures to start name their line,
// and shutdownEngine stops everything and says so until the engine starts again.
#include "../effect_host/host_process.hpp"
#include "../runtime/preview_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace gltest::preview;
using namespace std::chrono_literals;
using testing::HasSubstr;

constexpr int64_t kCompileError = 0, kRuntimeError = 1, kInternalError = 2, kRuntimeExceeded = 3, kParked = 4;

// Threads and processor time of the engine's process and of its effect host, where effects run.
size_t threadCount() {
    const pid_t host = gltest::host::effectHost();
    return gltest::host::threadCount(::getpid()) + (host ? gltest::host::threadCount(host) : 0);
}

// Whether every thread of both has been seen asleep: nothing left spinning.
bool nothingSpins() {
    const pid_t host = gltest::host::effectHost();
    return gltest::host::everyThreadRests(::getpid()) && (!host || gltest::host::everyThreadRests(host));
}

// Polls until the thread count is at most `limit` (the time-out only guards against a hang); the count last seen.
size_t threadsSettleTo(size_t limit, std::chrono::milliseconds timeout = gltest::kHangGuard) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    size_t n = threadCount();
    while (n > limit && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
        n = threadCount();
    }
    return n;
}


std::vector<int64_t> tagsOf(const std::vector<EffectErrorItem> &items) {
    std::vector<int64_t> tags;
    for (const auto &i : items) tags.push_back(i.tag);
    return tags;
}

// A 1 MiB program: a data table the render function reads.
std::string megabyteProgram() {
    std::string s = "const table = [";
    while (s.size() < (size_t(1) << 20)) s += "0.25, 7, ";
    s += "9];\nfunction render(f) {\n  return [[table.length > 200000 ? 1 : 0, table[1], table[table.length - 1]]];\n}\n";
    return s;
}

// The bad programs. Each is run on a preview of its own while another preview keeps
// rendering; the expected stream items (or the run's own failure) name the effect.
struct BadInput {
    const char *what;
    std::string source;
    int64_t runFailure;               // the run's failure tag, or -1 when it starts
    std::vector<int64_t> streamTags;  // the effect-error items that follow; {kParked}: any stops, then parked
    const char *message;              // in the first item (or the run's failure)
    std::vector<int32_t> lines;       // of the first item (or the run's failure)
    std::vector<std::array<int64_t, 3>> colors; // the frame, when it runs
};

std::vector<BadInput> badInputs() {
    return {
        {"endless loop at top level", "for (;;) {}\nfunction render(f) {}\n", kRuntimeExceeded, {}, "", {}, {}},
        {"endless loop in render", "function render(f) {\n  while (true) {}\n}\n", -1,
         {kRuntimeExceeded, kRuntimeExceeded, kParked}, "", {}, {}},
        {"catastrophic regexp", "function render(f) {\n  return /^(a+)+$/.test('a'.repeat(48) + 'b') ? [] : [];\n}\n", -1,
         {kRuntimeExceeded, kRuntimeExceeded, kParked}, "", {}, {}},
        // Stopped by whichever comes first, the heap cap (a located error) or the frame budget
        // (the collector works hard near the cap); parked either way, and its memory goes with it.
        {"unbounded allocation",
         "const keep = [];\nfunction render(f) {\n  for (;;) keep.push(new Array(1 << 20).fill(f.time));\n}\n", -1,
         {kParked}, "out of memory", {3}, {}},
        {"deep recursion", "const down = (n) => down(n + 1) + 1;\nfunction render(f) {\n  return down(0);\n}\n", -1,
         {kRuntimeError, kRuntimeError, kRuntimeError, kParked}, "Maximum call stack size exceeded", {1}, {}},
        {"a throw in every frame", "function render(f) {\n  throw new Error('bad frame ' + f.count);\n}\n", -1,
         {kRuntimeError, kRuntimeError, kRuntimeError, kParked}, "bad frame 3", {2}, {}},
        {"a 1 MiB source", megabyteProgram(), -1, {}, "", {}, {{1, 7, 9}, {0, 0, 0}, {0, 0, 0}}},
        {"invalid UTF-8 in code", "function render(f) {\n  return [[1, 2, 3]];\n}\n\xff\xfe = 1;\n", kCompileError, {},
         "SyntaxError", {4}, {}},
        {"invalid UTF-8 in a string", "const s = '\xc3\x28\xff';\nfunction render(f) {\n  return [[s.length, 2, 3]];\n}\n",
         -1, {}, "", {}, {{3, 2, 3}, {0, 0, 0}, {0, 0, 0}}},
    };
}

class JavaScript : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The runtime's process-wide threads (V8's platform) exist from the first effect on.
        Handle warm(1);
        EXPECT_TRUE(warm.runEffect("function render(f) {}").isMessage(GL_ACTION_SUCCESS));
        EXPECT_TRUE(warm.remove().isMessage(GL_ACTION_SUCCESS));
    }
};

TEST_F(JavaScript, BadProgramsAreStoppedAndLeaveNoThreadOrBusyProcessorBehind) {
    // Another preview keeps rendering throughout: the engine's other work goes on.
    Handle other(2);
    ASSERT_TRUE(other.runEffect("function render(f) { return [[9, 8, 7], [6, 5, 4]]; }", "other").isMessage(GL_ACTION_SUCCESS));
    const int64_t otherFrames = other.stream();
    frameAfter(otherFrames, 1);
    const size_t threads = threadCount();

    int n = 0;
    for (const auto &c : badInputs()) {
        SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__)
        // Instrumented, the host's start of a 1 MiB program overruns the start's processor budget.
        if (c.what == std::string("a 1 MiB source")) continue;
#endif
        const std::string id = "bad-" + std::to_string(++n);
        {
            EffectErrors errors;
            Handle preview(3);
            const int64_t frames = preview.stream();
            const size_t otherBefore = gltest::receivedCount(otherFrames);
            const Node run = preview.runEffect(c.source, id);
            if (c.runFailure >= 0) {
                ASSERT_TRUE(run.isMessage(GL_ACTION_ERROR)) << run.toString();
                const auto failure = effectErrorOf(run.payload());
                EXPECT_EQ(failure.tag, c.runFailure);
                EXPECT_EQ(failure.effectId, id);
                EXPECT_THAT(failure.message, HasSubstr(c.message));
                if (!c.lines.empty()) {
                    EXPECT_EQ(failure.lines, c.lines);
                }
            } else {
                ASSERT_TRUE(run.isMessage(GL_ACTION_SUCCESS)) << run.toString();
            }
            if (c.streamTags == std::vector<int64_t>{kParked}) {
                const auto items = errors.untilParked();
                ASSERT_FALSE(items.empty());
                EXPECT_EQ(items.back().tag, kParked);
                for (const auto &item : items) {
                    EXPECT_EQ(item.effectId, id);
                    EXPECT_THAT(item.tag, testing::AnyOf(kRuntimeExceeded, kRuntimeError, kParked));
                    if (item.tag == kRuntimeError) {
                        EXPECT_THAT(item.message, HasSubstr(c.message));
                        EXPECT_EQ(item.lines, c.lines);
                    }
                }
            } else if (!c.streamTags.empty()) {
                const auto items = errors.items(c.streamTags.size());
                EXPECT_EQ(tagsOf(items), c.streamTags);
                for (const auto &item : items) EXPECT_EQ(item.effectId, id);
                if (!items.empty()) {
                    EXPECT_THAT(items[0].message, HasSubstr(c.message));
                    if (!c.lines.empty()) {
                        EXPECT_EQ(items[0].lines, c.lines);
                    }
                }
            }
            if (!c.colors.empty()) {
                EXPECT_EQ(colorsOf(frameRenderedAfterNow(frames)), c.colors);
            }
            EXPECT_GT(gltest::waitFor(otherFrames, otherBefore + 2).size(), otherBefore + 1) << "the other preview stalled";
            EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
        }
        // The host's frame runners start as frames run long and stay, eight at most (docs/effect_host.md).
        constexpr size_t kHostFrameRunners = 8;
        const size_t most = threads + kHostFrameRunners;
        EXPECT_LE(threadsSettleTo(most), most) << "a thread outlived its effect";
        EXPECT_TRUE(nothingSpins()) << "something still runs";
    }
}

struct Modern {
    const char *what;
    std::string source;
    std::vector<std::array<int64_t, 3>> colors;
};

TEST_F(JavaScript, ModernSyntaxRendersTheExpectedColours) {
    const std::vector<Modern> cases = {
        {"arrow functions, spread and template strings",
         "const twice = (x) => x * 2;\nconst render = ({ count }) => [...Array(count)].map((_, i) => [twice(i), `${i}!`.length, 7]);\n",
         {{0, 2, 7}, {2, 2, 7}, {4, 2, 7}}},
        {"classes with private fields and getters",
         "class Light {\n  #v;\n  constructor(v) { this.#v = v; }\n  get rgb() { return [this.#v, this.#v + 1, this.#v + 2]; }\n}\n"
         "function render(f) { return [10, 20, 30].map((v) => new Light(v).rgb); }\n",
         {{10, 11, 12}, {20, 21, 22}, {30, 31, 32}}},
        {"let in loop closures",
         "function render(f) {\n  const fs = [];\n  for (let i = 0; i < 3; i++) fs.push(() => i);\n  return fs.map((g) => [g() * 10, 0, 0]);\n}\n",
         {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}},
        {"optional chaining and nullish coalescing",
         "function render(f) {\n  const o = { a: { b: 5 } };\n  return [[o.a?.b ?? 1, o.x?.y ?? 2, f.params.missing ?? 3]];\n}\n",
         {{5, 2, 3}, {0, 0, 0}, {0, 0, 0}}},
        {"writing frame.lights",
         "function render({ lights, count }) {\n  for (let i = 0; i < count; i++) lights.set([i + 1, 300, -4], 3 * i);\n}\n",
         {{1, 255, 0}, {2, 255, 0}, {3, 255, 0}}},
        {"generators, destructuring and defaults",
         "function* ramp(n) { for (let i = 0; i < n; i++) yield [i, i, i]; }\nfunction render({ count: n = 0 }) { return [...ramp(n)]; }\n",
         {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
    };
    Handle preview(3);
    const int64_t frames = preview.stream();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Node run = preview.runEffect(c.source);
        ASSERT_TRUE(run.isMessage(GL_ACTION_SUCCESS)) << run.toString();
        EXPECT_EQ(colorsOf(frameRenderedAfterNow(frames)), c.colors);
    }
    EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
}

// The guide bundled with the application: every example in it starts and renders without errors.
TEST_F(JavaScript, TheGuidesExamplesRun) {
    std::ifstream in(GL_JS_DOCS);
    ASSERT_TRUE(in) << GL_JS_DOCS;
    std::vector<std::string> examples;
    std::string line, code;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside && line == "```js") {
            inside = true;
            code.clear();
        } else if (inside && line == "```") {
            inside = false;
            examples.push_back(code);
        } else if (inside) {
            code += line + "\n";
        }
    }
    ASSERT_GE(examples.size(), 3u);
    EffectErrors errors;
    Handle preview(4);
    const int64_t frames = preview.stream();
    for (const auto &example : examples) {
        SCOPED_TRACE(example);
        const Node run = preview.runEffect(example, "example");
        ASSERT_TRUE(run.isMessage(GL_ACTION_SUCCESS)) << run.toString();
        frameAfter(frames, gltest::receivedCount(frames) + 2);
    }
    EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
    EXPECT_TRUE(gltest::received(errors.sink()).empty()) << gltest::received(errors.sink()).front().toString();
}

struct NotStarting {
    const char *what;
    std::string source;
    int32_t runtime;
    const char *message;
    std::vector<int32_t> lines;
};

TEST_F(JavaScript, EveryFailureToStartNamesItsLine) {
    const std::vector<NotStarting> cases = {
        {"a syntax error on line 3, at its column", "// one\nfunction render(f) {\n  return [;\n}\n", 1,
         "SyntaxError: Unexpected token ';' (line 3, column 11)", {3}},
        {"a throw in the top-level code", "const a = 1;\n\nthrow new Error('not today');\n", 1, "not today", {3}},
        {"no render function", "let render = 4;\n", 1, "no function render(frame)", {1}},
        {"a WGSL shader without render", "@fragment fn main() {}", 0, "fn render(index: u32) -> vec3f", {1}},
    };
    Handle preview(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Node run = preview.runEffect(c.source, "fx-start", c.runtime);
        ASSERT_TRUE(run.isMessage(GL_ACTION_ERROR)) << run.toString();
        const auto e = effectErrorOf(run.payload());
        EXPECT_EQ(e.tag, kCompileError);
        EXPECT_EQ(e.effectId, "fx-start");
        EXPECT_THAT(e.message, HasSubstr(c.message));
        EXPECT_EQ(e.lines, c.lines);
    }
    EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
}

// Runs last: it stops the engine of this process (and starts it again).
TEST_F(JavaScript, ShutdownStopsEverythingAndLaterCallsAreRefusedUntilTheNextStart) {
    Handle preview(2);
    ASSERT_TRUE(preview.runEffect("function render(f) { return [[1, 2, 3]]; }").isMessage(GL_ACTION_SUCCESS));
    const int64_t frames = preview.stream();
    frameAfter(frames, 1);
    EffectErrors errors;
    const size_t threadsRunning = threadCount();

    EXPECT_TRUE(callAndWait(engine_wire__initialize__shutdown_engine).isMessage(GL_ACTION_SUCCESS));
    // The streams ended before the reply came, and no frame follows it.
    const size_t posted = gltest::receivedCount(frames);
    ASSERT_GT(posted, 0u);
    EXPECT_EQ(gltest::received(frames).back().toString(), "[2]");
    ASSERT_FALSE(gltest::received(errors.sink()).empty());
    EXPECT_EQ(gltest::received(errors.sink()).back().toString(), "[2]");
    EXPECT_LE(threadsSettleTo(threadsRunning - 3), threadsRunning - 3) << "the render loop, the audio and the effect's threads";

    EXPECT_EQ(callAndWait(engine_wire__engine_status__get_engine_status).toString(), "[0, [0]]");
    const Node list = callAndWait(engine_wire__effect__effect_list);
    ASSERT_TRUE(list.isMessage(GL_ACTION_ERROR)) << list.toString();
    EXPECT_THAT(list.payload().text, HasSubstr("engine stopped"));
    const Node run = preview.runEffect("function render(f) {}");
    ASSERT_TRUE(run.isMessage(GL_ACTION_ERROR)) << run.toString();
    ASSERT_EQ(run.payload().kind, Node::Kind::List) << run.toString();
    EXPECT_EQ(effectErrorOf(run.payload()).tag, kInternalError);
    EXPECT_THAT(effectErrorOf(run.payload()).message, HasSubstr("engine stopped"));

    // A damaged library: the start fails and the status says why.
    const std::string dataDir = std::getenv("GLIMMERLOOM_DATA_DIR");
    const fs::path damaged = fs::path(dataDir) / "damaged";
    fs::create_directories(damaged);
    std::ofstream(damaged / "library.sqlite", std::ios::binary) << std::string(4096, 'x');
    setenv("GLIMMERLOOM_DATA_DIR", damaged.c_str(), 1);
    const Node failed = callAndWait(engine_wire__initialize__initialize_engine);
    ASSERT_TRUE(failed.isMessage(GL_ACTION_ERROR)) << failed.toString();
    EXPECT_THAT(failed.payload().text, HasSubstr("cannot open the library"));
    const Node status = callAndWait(engine_wire__engine_status__get_engine_status);
    EXPECT_EQ(status.payload().items.at(0).integer, 2) << status.toString();
    EXPECT_THAT(status.toString(), HasSubstr("cannot open the library"));
    const Node refused = callAndWait(engine_wire__effect__effect_list);
    EXPECT_THAT(refused.payload().text, HasSubstr("engine stopped: it failed to start: cannot open the library"));
    EXPECT_EQ(std::string(4096, 'x').size(), fs::file_size(damaged / "library.sqlite")) << "the damaged file was touched";

    // Started again, everything works.
    setenv("GLIMMERLOOM_DATA_DIR", dataDir.c_str(), 1);
    EXPECT_TRUE(callAndWait(engine_wire__initialize__initialize_engine).isMessage(GL_ACTION_SUCCESS));
    EXPECT_TRUE(callAndWait(engine_wire__effect__effect_list).isMessage(GL_ACTION_SUCCESS));
    Handle again(1);
    ASSERT_TRUE(again.runEffect("function render(f) { return [[4, 5, 6]]; }").isMessage(GL_ACTION_SUCCESS));
    EXPECT_EQ(colorsOf(frameAfter(again.stream(), 1)), (std::vector<std::array<int64_t, 3>>{{4, 5, 6}}));
    // The render loop renders again, and the stream that ended got nothing more.
    EXPECT_EQ(gltest::receivedCount(frames), posted) << "a frame came after shutdownEngine returned";
    EXPECT_TRUE(again.remove().isMessage(GL_ACTION_SUCCESS));
    preview.remove();
}

} // namespace
