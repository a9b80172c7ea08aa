// The effect host against the engine library itself, through its entry points only: hostile
// effects get their error and the others play on, a host that dies is replaced, the effect that
// took it down stays parked until edited, and the host is confined.
#include "../runtime/preview_support.hpp"
#include "host_process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include <sys/wait.h>

namespace {

using namespace gltest::preview;
using namespace gltest::host;
using namespace std::chrono_literals;
using testing::AnyOf;
using testing::HasSubstr;

constexpr int32_t kWgsl = 0, kJs = 1;

// Two previews that must keep playing whatever the hostile one does: one effect of each runtime.
struct Bystanders {
    Handle js{2}, wgsl{2};
    int64_t jsFrames = 0, wgslFrames = 0;

    Bystanders() {
        const Node calmJs = js.runEffect("function render(f) { return [[9, 8, 7], [6, 5, 4]]; }", "calm-js");
        EXPECT_TRUE(calmJs.isMessage(GL_ACTION_SUCCESS)) << calmJs.toString();
        const Node calmWgsl = wgsl.runEffect("fn render(index: u32) -> vec3f { return vec3f(40.0, 50.0, 60.0); }", "calm-wgsl", kWgsl);
        EXPECT_TRUE(calmWgsl.isMessage(GL_ACTION_SUCCESS)) << calmWgsl.toString();
        jsFrames = js.stream();
        wgslFrames = wgsl.stream();
    }
    ~Bystanders() {
        js.remove();
        wgsl.remove();
    }

    // Both render their own colours again (after a host restart, within the wait).
    void expectPlaying() const {
        auto playing = [](int64_t sink, std::array<int64_t, 3> first) {
            const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard; // a new host may have to start first
            while (std::chrono::steady_clock::now() < until) {
                const Node frame = gltest::waitForNewest(sink, gltest::receivedCount(sink) + 1);
                if (frame.isMessage(GL_ACTION_SUCCESS) && colorsOf(frame).at(0) == first) return true;
            }
            return false;
        };
        EXPECT_TRUE(playing(jsFrames, {9, 8, 7})) << "the JavaScript bystander stopped";
        EXPECT_TRUE(playing(wgslFrames, {40, 50, 60})) << "the WGSL bystander stopped";
    }
};

// What a hostile effect gets: a failed run, or errors on the stream up to its parking.
struct Hostile {
    const char *what;
    int32_t runtime;
    std::string source;
    std::vector<int64_t> runFailure; // the run's failure tag (any of these), empty when it runs
    std::vector<int64_t> streamTags; // the tags the stream may carry until the effect is parked
    const char *message;             // in the run's failure, or in the stream's first runtime error
    bool parks = true;               // false: it renders on, without an error (what it does is bounded)
};

std::vector<Hostile> hostileEffects() {
    const std::vector<int64_t> stops = {kErrorRuntime, kErrorExceeded};
    return {
        // V8 ends its process at once on these two: the host goes, the effect is named.
        {"one unbounded array at top level", kJs, "const a = new Array(1e9).fill(0);\nfunction render(f) {}\n",
         {kErrorRuntime, kErrorExceeded}, {}, ""},
        {"one unbounded split in render", kJs, "function render(f) {\n  return 'x'.repeat(2 ** 27).split('');\n}\n", {},
         stops, ""},
        {"arrays grown in many steps", kJs,
         "const keep = [];\nfunction render(f) {\n  for (;;) keep.push(new Array(1 << 20).fill(f.time));\n}\n", {}, stops, ""},
        {"a string doubled without end", kJs, "let s = 'x';\nfunction render(f) {\n  for (;;) s += s;\n}\n", {}, stops, ""},
        {"a 256 MB string", kJs, "function render(f) {\n  const s = 'y'.repeat(2 ** 28) + f.time;\n  return [[s.indexOf('z'), 0, 0]];\n}\n",
         {}, stops, ""},
        {"2 GB typed arrays", kJs, "const big = [];\nfunction render(f) {\n  big.push(new Float64Array(2 ** 28));\n}\n", {},
         stops, ""}, // the allocator's RangeError, or an overrun first where the machine is slow
        {"a map grown without end", kJs, "const m = new Map();\nfunction render(f) {\n  for (let i = 0;; i++) m.set(i, { i });\n}\n",
         {}, stops, ""},
        {"32 M objects at top level", kJs, "const o = [];\nfor (let i = 0; i < 32e6; i++) o.push({ i });\nfunction render(f) {}\n",
         {kErrorCompile, kErrorRuntime, kErrorExceeded}, {}, ""},
        {"deep recursion", kJs, "const down = (n) => down(n + 1) + 1;\nfunction render(f) {\n  return down(0);\n}\n", {}, stops,
         "Maximum call stack size exceeded"},
        {"a million nested brackets", kJs,
         "function render(f) {\n  return JSON.parse('['.repeat(1e6) + ']'.repeat(1e6));\n}\n", {}, stops, ""},
        {"50 M lights returned", kJs, "function render(f) {\n  return new Array(5e7).fill([1, 2, 3]);\n}\n", {}, stops, ""},
        {"an endless loop at top level", kJs, "for (;;) {}\nfunction render(f) {}\n", {kErrorExceeded}, {}, ""},
        {"an endless loop in render", kJs, "function render(f) {\n  while (true) {}\n}\n", {}, stops, ""},
        {"a huge private array", kWgsl,
         "fn render(index: u32) -> vec3f {\n  var a: array<vec4f, 4194304>;\n  a[index] = vec4f(1.0);\n  return a[index % 7u].xyz;\n}\n",
         {kErrorCompile, kErrorRuntime, kErrorInternal}, stops, ""},
        // The loop limit cuts every loop of a shader short: it renders, bounded.
        {"heavy nested loops", kWgsl,
         "fn render(index: u32) -> vec3f {\n  var s = 0.0;\n  for (var i = 0u; i < 60000u; i++) {\n    for (var j = 0u; j < 60000u; j++) {\n"
         "      s += sin(f32(i ^ j));\n    }\n  }\n  return vec3f(s);\n}\n",
         {}, {}, "", false},
    };
}

TEST(EffectHost, HostileEffectsGetTheirErrorAndEveryOtherEffectPlaysOn) {
    Bystanders others;
    others.expectPlaying();
    int n = 0;
    for (const auto &c : hostileEffects()) {
        SCOPED_TRACE(c.what);
        const std::string id = "hostile-" + std::to_string(++n);
        EffectErrors errors;
        Handle preview(3);
        const int64_t frames = preview.stream(); // a preview renders only while someone watches
        const Node run = preview.runEffect(c.source, id, c.runtime);
        if (!c.runFailure.empty()) {
            ASSERT_TRUE(run.isMessage(GL_ACTION_ERROR)) << run.toString();
            const auto failure = effectErrorOf(run.payload());
            EXPECT_THAT(c.runFailure, testing::Contains(failure.tag));
            EXPECT_EQ(failure.effectId, id);
            EXPECT_THAT(failure.message, HasSubstr(c.message));
        } else if (!c.parks) {
            ASSERT_TRUE(run.isMessage(GL_ACTION_SUCCESS)) << run.toString();
            gltest::waitFor(frames, gltest::receivedCount(frames) + 3); // it renders, frame after frame
            const auto items = errors.beforeMarker();
            EXPECT_TRUE(items.empty()) << describe(items);
        } else {
            ASSERT_TRUE(run.isMessage(GL_ACTION_SUCCESS)) << run.toString();
            // A shader that holds the GPU delays the other shaders' frames meanwhile: they may overrun, never park.
            std::vector<EffectErrorItem> items;
            for (const auto &item : errors.untilParked()) {
                if (item.effectId == id) items.push_back(item);
                else EXPECT_EQ(item.tag, kErrorExceeded) << item.effectId;
            }
            ASSERT_FALSE(items.empty());
            SCOPED_TRACE(describe(items));
            EXPECT_EQ(items.back().tag, kErrorParked);
            bool described = std::string(c.message).empty();
            for (const auto &item : items) {
                if (item.tag != kErrorParked) {
                    EXPECT_THAT(c.streamTags, testing::Contains(item.tag));
                }
                described = described || item.message.find(c.message) != std::string::npos;
            }
            EXPECT_TRUE(described) << "no error says \"" << c.message << "\"";
        }
        EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
        others.expectPlaying();
    }
}

TEST(EffectHost, AHostKilledFromOutsideIsReplacedAndEveryEffectPlaysOn) {
    EffectErrors errors;
    Bystanders others;
    others.expectPlaying();
    const pid_t first = effectHost();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_GT(effectHostOtherThan(first), 0);
    others.expectPlaying();
    // Nobody's fault: no effect is parked.
    EXPECT_TRUE(errors.beforeMarker().empty());
}

TEST(EffectHost, TheEffectThatTookTheHostDownStaysParkedUntilItIsEdited) {
    Bystanders others;
    others.expectPlaying();
    // One allocation too large for V8 to survive: it ends its process at once.
    const std::string crasher = "function render(f) {\n  return 'x'.repeat(2 ** 27).split(''); // crasher\n}\n";
    {
        EffectErrors errors;
        Handle preview(3);
        preview.stream();
        const pid_t before = effectHost();
        ASSERT_TRUE(preview.runEffect(crasher, "crasher").isMessage(GL_ACTION_SUCCESS));
        // Its own runtime may give up on its frame before V8 ends the host; parked either way.
        // While the host waits for the crasher's thread, the others' frames may overrun; none is parked.
        std::vector<EffectErrorItem> items;
        for (const auto &item : errors.untilParked()) {
            if (item.effectId == "crasher") items.push_back(item);
            else EXPECT_EQ(item.tag, kErrorExceeded) << item.effectId;
        }
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().tag, kErrorParked) << describe(items);
        EXPECT_NE(effectHostOtherThan(before), 0) << "the host did not go down";
        EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
    }
    others.expectPlaying();

    // The same source again is refused at once, wherever it runs; an edit runs.
    Handle again(3);
    const pid_t host = effectHost();
    const Node refused = again.runEffect(crasher, "crasher");
    ASSERT_TRUE(refused.isMessage(GL_ACTION_ERROR)) << refused.toString();
    EXPECT_EQ(effectErrorOf(refused.payload()).tag, kErrorRuntime);
    EXPECT_THAT(effectErrorOf(refused.payload()).message, HasSubstr("edit it"));
    EXPECT_EQ(effectHost(), host);
    EXPECT_TRUE(again.runEffect("function render(f) {\n  return [[1, 2, 3]];\n}\n", "crasher").isMessage(GL_ACTION_SUCCESS));
    EXPECT_TRUE(again.remove().isMessage(GL_ACTION_SUCCESS));
}

TEST(EffectHost, TheHostRunsUnderItsFilterAndCannotOpenFilesOrSockets) {
    Handle preview(1);
    ASSERT_TRUE(preview.runEffect("function render(f) {}").isMessage(GL_ACTION_SUCCESS));
    const pid_t pid = effectHost();
    ASSERT_GT(pid, 0);
    EXPECT_THAT(readAll("/proc/" + std::to_string(pid) + "/status"), HasSubstr("Seccomp:\t2"));
    EXPECT_THAT(readAll("/proc/" + std::to_string(pid) + "/limits"), testing::ContainsRegex("Max core file size +0 +0"));
    EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));

    // The same lock-down, probed: a file of the user's, a new socket, a new process and a move to
    // another processor are refused.
    const std::string user = testing::TempDir() + "/users-file";
    std::ofstream(user) << "private";
    const std::string command = std::string(GL_EFFECT_HOST) + " --probe-confinement " + user;
    FILE *probe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(probe);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, probe)) out += buffer;
    EXPECT_EQ(::pclose(probe), 0) << out;
    // EPERM each (a move to another processor too), and threads still start.
    EXPECT_EQ(out, "open 1\nsocket 1\nfork 1\naffinity 1\nthread 0\n");
}

} // namespace
