// Frame budgets judged by a known cost: the host built for tests charges each frame of an effect a
// given work beyond what its runtime measured, or holds it a given wall time without working
// (GL_TEST_HOST_FRAMES), so that "30 ms of its 20-ms budget" is exact on any machine.
#include "../runtime/runtime_support.hpp"

#include "host/effect_host.hpp"

#include "core/clock.hpp"

#include <csignal>
#include <cstdlib>
#include <future>

namespace {

using namespace gltest::runtime;
using gl::render::startEffect;

constexpr int64_t kRuntimeExceeded = 3, kParked = 4;

struct Charged {
    const char *id; // what the host charges its frames: GL_TEST_HOST_FRAMES below
    EffectRuntime runtime;
    bool overruns;
    RgbColor shown; // in the first two frames
};

// Both runtimes at their default limits: a budget of 20 ms of work, a wait of 200 ms.
constexpr const char *kCharges = "js-over:30000:0,js-under:10000:0,js-held:0:60,js-late:0:300,"
                                 "wgsl-over:30000:0,wgsl-under:10000:0,wgsl-held:0:60,wgsl-late:0:300";

class FrameBudgets : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before the first effect: every host this process starts is the one with the hooks.
        ASSERT_EQ(::setenv("GLIMMERLOOM_EFFECT_HOST", GL_EFFECT_HOST_WITH_HOOKS, 1), 0);
        ASSERT_EQ(::setenv("GL_TEST_HOST_FRAMES", kCharges, 1), 0);
        ASSERT_EQ(::setenv("GL_TEST_HOST_START_HOLD", "start-held:2000", 1), 0);
        ASSERT_EQ(::setenv("GL_TEST_HOST_COMPILE", "compile-held:0:3000,compile-worked:3000000:0", 1), 0);
    }
};

// Work counts, waiting does not: a frame over its budget of work overruns even when it came back at
// once, one held beyond the budget without working plays, and so does one held beyond the wait (a
// processor the machine gives it late is no cost of its own; a WGSL frame not back then shows the last
// colours, none yet here); two overruns in a row park the effect (black from then on, nothing more said).
TEST_F(FrameBudgets, AFrameOverrunsByItsWorkOrWhenItIsNotBackInTime) {
    const Charged cases[] = {
        {"js-over", EffectRuntime::javascript, true, {0, 0, 0}},    // its colours are dropped
        {"js-under", EffectRuntime::javascript, false, {1, 2, 3}},
        {"js-held", EffectRuntime::javascript, false, {1, 2, 3}},
        {"js-late", EffectRuntime::javascript, false, {1, 2, 3}},
        {"wgsl-over", EffectRuntime::wgsl, true, {1, 2, 3}},        // late colours still show
        {"wgsl-under", EffectRuntime::wgsl, false, {1, 2, 3}},
        {"wgsl-held", EffectRuntime::wgsl, false, {1, 2, 3}},
        {"wgsl-late", EffectRuntime::wgsl, false, {0, 0, 0}},       // not back within the wait
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        ErrorStream stream;
        const Effect effect = c.runtime == EffectRuntime::javascript
                                  ? js("function render(f) { return [[1, 2, 3]]; }", {}, c.id)
                                  : wgsl("fn render(index: u32) -> vec3f { return vec3f(1.0, 2.0, 3.0); }", {}, c.id);
        auto r = startEffect(effect, scheme());
        ASSERT_TRUE(r.instance);
        auto &fx = *r.instance;
        EXPECT_EQ(frameOf(fx, 1), std::vector<RgbColor>{c.shown});
        EXPECT_FALSE(fx.parked());
        const auto second = frameOf(fx, 1);
        EXPECT_EQ(fx.parked(), c.overruns);
        EXPECT_EQ(second, std::vector<RgbColor>{c.shown});
        if (c.overruns) {
            EXPECT_EQ(frameOf(fx, 1), std::vector<RgbColor>(1)); // parked: black
        }

        const auto items = stream.beforeMarker();
        std::vector<int64_t> tags;
        for (const auto &item : items) {
            tags.push_back(item.tag);
            EXPECT_EQ(item.effectId, c.id);
        }
        const std::vector<int64_t> expected = {kRuntimeExceeded, kRuntimeExceeded, kParked};
        EXPECT_EQ(tags, c.overruns ? expected : std::vector<int64_t>{});
    }
}

// WGSL starts go one by one in the host: a start queued behind another is waited for from the host's
// answer to that one, not from its own send, so a host working through many starts (every effect after
// a restart, on a loaded machine) is not replaced. The engine's time stands still; the host is stopped
// while both are sent, and the second is held two seconds in the host once it runs.
TEST_F(FrameBudgets, AStartQueuedBehindAnotherIsWaitedForFromTheAnswerBeforeIt) {
    using namespace std::chrono_literals;
    const char *shader = "fn render(index: u32) -> vec3f { return vec3f(1.0, 0.0, 0.0); }";
    auto warm = startEffect(js("function render(f) { return [[1, 1, 1]]; }", {}, "warm"), scheme());
    ASSERT_TRUE(warm.instance);
    const pid_t host = gl::render::host::hostPid();
    gl::clock::Manual clock;
    const auto sent = clock.now();
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    auto first = std::async(std::launch::async, [&] { return startEffect(wgsl(shader, {}, "start-first"), scheme()); });
    const auto firstDue = clock.nextDeadline(gl::render::host::kStartWait);
    ASSERT_TRUE(firstDue);
    clock.advanceTo(sent + 1s);
    auto second = std::async(std::launch::async, [&] { return startEffect(wgsl(shader, {}, "start-held"), scheme()); });
    const auto secondDue = clock.nextDeadline(gl::render::host::kStartWait, *firstDue);
    ASSERT_TRUE(secondDue);
    clock.advanceTo(sent + 2s);
    ASSERT_EQ(::kill(host, SIGCONT), 0);
    ASSERT_EQ(first.wait_for(gltest::kHangGuard), std::future_status::ready);
    EXPECT_TRUE(first.get().instance);
    // Past the second's wait from its send; within it from the first's answer.
    clock.advanceTo(*secondDue);
    ASSERT_EQ(second.wait_for(gltest::kHangGuard), std::future_status::ready);
    const auto started = second.get();
    EXPECT_TRUE(started.instance);
    EXPECT_FALSE(started.error);
    EXPECT_EQ(gl::render::host::hostPid(), host) << "the host was replaced";
}

// A WGSL start is judged by the work of the GPU thread and the driver's from its handover: a compile
// the machine leaves without a processor past the load limit and its margin (2.1 s here) starts, one
// that works that long fails as over its limit. The engine's time stands still, so its own wait for
// the host's answer is not raced.
TEST_F(FrameBudgets, AWgslStartIsOverItsLimitByItsWorkNotByItsWait) {
    using namespace std::chrono_literals;
    struct Case {
        const char *id; // what the host charges its compile: GL_TEST_HOST_COMPILE above
        bool starts;
    };
    const Case cases[] = {{"compile-held", true}, {"compile-worked", false}};
    gl::render::RuntimeLimits quick;
    quick.loadWaitLimit = 100ms;
    auto warm = startEffect(js("function render(f) { return [[1, 1, 1]]; }", {}, "warm"), scheme());
    ASSERT_TRUE(warm.instance);
    const pid_t host = gl::render::host::hostPid();
    gl::clock::Manual clock;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const auto started =
            startEffect(wgsl("fn render(index: u32) -> vec3f { return vec3f(1.0, 2.0, 3.0); }", {}, c.id), scheme(), quick);
        EXPECT_EQ(started.instance != nullptr, c.starts);
        if (c.starts) {
            EXPECT_FALSE(started.error);
            EXPECT_EQ(frameOf(*started.instance, 1), (std::vector<RgbColor>{{1, 2, 3}}));
        } else {
            ASSERT_TRUE(started.error);
            EXPECT_TRUE(std::holds_alternative<EffectError_RuntimeExceeded>(*started.error));
        }
    }
    EXPECT_EQ(gl::render::host::hostPid(), host) << "the host was replaced";
}

// Effects of the same shader share its compiled pipeline: beside one that runs, a start of the same
// code whose compile works far past its limit (as above) compiles nothing and starts, and each renders
// its own parameters. Once none runs it, the next start compiles it again.
TEST_F(FrameBudgets, AShaderThatRunsAlreadyIsNotCompiledAgain) {
    using namespace std::chrono_literals;
    const std::string shader = "fn render(index: u32) -> vec3f { return vec3f(frame.params.level, 2.0, 3.0); }";
    const auto level = [](double v) { return std::vector<EffectParameter>{EffectParameter_Float{"level", v, 0, 255}}; };
    gl::render::RuntimeLimits quick;
    quick.loadWaitLimit = 100ms;
    gl::clock::Manual clock;
    auto running = startEffect(wgsl(shader, level(10), "shared-first"), scheme(), quick);
    ASSERT_TRUE(running.instance);
    auto again = startEffect(wgsl(shader, level(20), "compile-worked"), scheme(), quick);
    ASSERT_TRUE(again.instance) << "compiled again";
    EXPECT_EQ(frameOf(*running.instance, 1), (std::vector<RgbColor>{{10, 2, 3}}));
    EXPECT_EQ(frameOf(*again.instance, 1), (std::vector<RgbColor>{{20, 2, 3}}));
    running.instance.reset();
    again.instance.reset();
    const auto alone = startEffect(wgsl(shader, level(30), "compile-worked"), scheme(), quick);
    ASSERT_TRUE(alone.error);
    EXPECT_TRUE(std::holds_alternative<EffectError_RuntimeExceeded>(*alone.error));
}

} // namespace
