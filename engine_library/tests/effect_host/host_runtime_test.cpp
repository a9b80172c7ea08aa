// The effect host under the runtime interface: a crash names the effect that caused it in
// plain words and parks it while the other instances start again on a new host, when both sides
// wait awake for each other, and the engine-wide cap on running instances.
#include "host_deaths.hpp"

#include "core/clock.hpp"
#include "host/effect_host_channel.hpp"

#include <future>

#include <sched.h>

namespace {

using namespace gltest::runtime;
using gltest::host::rendersAgain;
using gl::render::startEffect;
using testing::AnyOf;
using testing::HasSubstr;

constexpr int64_t kRuntimeError = 1, kInternalError = 2, kParked = 4;

std::unique_ptr<gl::render::EffectInstance> started(const Effect &e, const gl::render::RuntimeLimits &limits = {}) {
    auto r = startEffect(e, scheme(), limits);
    EXPECT_FALSE(r.error.has_value());
    return std::move(r.instance);
}

TEST(HostRecovery, TheEffectThatCrashedTheHostIsNamedInPlainWordsAndTheOthersStartAgain) {
    ErrorStream stream;
    // Budgets long enough that V8 ends the host before the runtime gives up on the frame.
    const gl::render::RuntimeLimits patient = patientLimits();
    auto bystander = started(js("function render(f) { return [[1, 2, 3]]; }", {}, "bystander"));
    auto shader = started(Effect{"shader", std::nullopt, "S", EffectRuntime::wgsl,
                                 "fn render(index: u32) -> vec3f { return vec3f(4.0, 5.0, 6.0); }", {}});
    const std::string source = "function render(f) {\n  return 'x'.repeat(2 ** 27).split('');\n}\n";
    auto crasher = started(js(source, {}, "crasher"), patient);
    ASSERT_TRUE(bystander && shader && crasher);
    const pid_t before = gl::render::host::hostPid();

    EXPECT_EQ(frameOf(*crasher, 1), (std::vector<RgbColor>{{0, 0, 0}}));
    const auto items = stream.items(2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].tag, kRuntimeError);
    EXPECT_EQ(items[0].effectId, "crasher");
    EXPECT_THAT(items[0].message, AnyOf("the effect ran out of memory", "the JavaScript runtime crashed"));
    EXPECT_EQ(items[1].tag, kParked);
    EXPECT_TRUE(crasher->parked());
    EXPECT_NE(gl::render::host::hostPid(), before);

    EXPECT_TRUE(rendersAgain(*bystander, {{1, 2, 3}}));
    EXPECT_TRUE(rendersAgain(*shader, {{4, 5, 6}}));
    EXPECT_EQ(stream.beforeMarker().size(), 2u) << "a bystander got an error";

    // Not again until edited.
    const auto again = startEffect(js(source, {}, "crasher"), scheme(), patient);
    ASSERT_TRUE(again.error.has_value());
    EXPECT_THAT(std::get<EffectError_RuntimeError>(*again.error).message, HasSubstr("edit it"));
    EXPECT_TRUE(started(js(source + "// edited\n", {}, "crasher"), {}));
}

TEST(HostRecovery, AKillFromOutsideIsNobodysFaultAndAnyOtherEndIsTheRunningFrames) {
    gltest::host::expectDeathsToldApart();
}

TEST(HostRecovery, ABystanderHoldsItsLastFrameWhileTheHostIsReplaced) {
    auto fx = started(js("function render(f) { return [[7, 8, 9]]; }", {}, "held"));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{7, 8, 9}}));
    ASSERT_EQ(::kill(gl::render::host::hostPid(), SIGKILL), 0);
    // Every frame until it plays again is its last one, never black.
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
    while (std::chrono::steady_clock::now() < until && gl::render::host::hostPid() == 0) {
        EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{7, 8, 9}}));
    }
    EXPECT_TRUE(rendersAgain(*fx, {{7, 8, 9}}));
    EXPECT_FALSE(fx->parked());
}

// What the running instance in the host cannot take leaves it as it was, for the caller to start anew.
TEST(HostUpdate, AnInstanceInTheHostTakesNewValuesOrRefusesWhatItsProgramCannotTake) {
    const std::string source = "fn render(index: u32) -> vec3f { return vec3f(frame.params.level, 0.0, 0.0); }";
    auto version = [&](std::vector<EffectParameter> parameters, const std::string &text) {
        return Effect{"level", std::nullopt, "L", EffectRuntime::wgsl, text, std::move(parameters)};
    };
    auto fx = started(version({EffectParameter_Float{"level", 3, 0, 255}}, source));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{3, 0, 0}}));
    EXPECT_TRUE(fx->update(version({EffectParameter_Float{"level", 9, 0, 255}}, source), scheme()));
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{9, 0, 0}}));

    const struct {
        const char *what;
        Effect effect;
    } refused[] = {
        {"another uniform layout",
         version({EffectParameter_Float{"level", 20, 0, 255}, EffectParameter_Float{"more", 1, 0, 1}}, source)},
        {"another program", version({EffectParameter_Float{"level", 20, 0, 255}}, source + "\n")},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(fx->update(row.effect, scheme()));
        EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{9, 0, 0}}));
    }
}

// When the host does not answer an update in time, or dies while the update waits, the update is a
// "no" (the caller then starts the effect anew), and the instance plays on with the version the engine
// knows it runs. The engine's time stands still meanwhile: no answer is a "no" once the clock reaches
// the update's deadline, a death ends the wait without a step.
TEST(HostUpdate, AHostThatDoesNotAnswerOrDiesMeanwhileIsANoWithinItsBound) {
    using namespace std::chrono_literals;
    const auto version = [](int level) {
        return js("function render(f) { return [[f.params.level, 0, 0]]; }", {EffectParameter_Float{"level", double(level), 0, 255}},
                  "stalled");
    };
    for (const bool killMeanwhile : {false, true}) {
        SCOPED_TRACE(killMeanwhile ? "dies meanwhile" : "no answer");
        auto fx = started(version(3));
        ASSERT_TRUE(fx);
        EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{3, 0, 0}}));
        const pid_t host = gl::render::host::hostPid();
        ASSERT_EQ(::kill(host, SIGSTOP), 0);
        {
            gl::clock::Manual clock;
            const auto asked = clock.now();
            auto answer = std::async(std::launch::async, [&] { return fx->update(version(9), scheme()); });
            const auto due = clock.nextDeadline(gl::render::host::kUpdateWait);
            ASSERT_TRUE(due);
            if (killMeanwhile) {
                ASSERT_EQ(::kill(host, SIGKILL), 0);
            } else {
                // The longest tick it was sent (its frame wait and hang limits, the unwinding grace) and the margin.
                EXPECT_EQ(*due - asked, 200ms + 500ms + 3s + 300ms);
                clock.advanceTo(*due);
            }
            ASSERT_EQ(answer.wait_for(gltest::kHangGuard), std::future_status::ready);
            EXPECT_FALSE(answer.get());
        }
        if (!killMeanwhile) ::kill(host, SIGCONT);
        EXPECT_TRUE(rendersAgain(*fx, {{3, 0, 0}}));
        fx.reset();
    }
}

// JavaScript frames run on the host's frame runners (at most eight, more only while frames run long):
// running effects add isolates, not threads.
TEST(HostThreads, JavaScriptEffectsAddNoThreadOfTheirOwnToTheHost) {
    auto first = started(js("function render(f) { return [[1, 1, 1]]; }", {}, "first"));
    ASSERT_TRUE(first);
    frameOf(*first, 1);
    const pid_t host = gl::render::host::hostPid();
    const size_t before = gltest::host::threadCount(host);
    std::vector<std::unique_ptr<gl::render::EffectInstance>> more;
    for (int k = 0; k < 16; ++k) {
        more.push_back(started(js("function render(f) { return [[2, 2, 2]]; }", {}, "more" + std::to_string(k))));
        ASSERT_TRUE(more.back());
    }
    for (auto &fx : more) fx->begin(gl::render::FrameInput{0, 1, {}});
    std::vector<gl::render::Rgb> out;
    for (auto &fx : more) fx->finish(out);
    EXPECT_EQ(gl::render::host::hostPid(), host);
    // The start threads end with their starts; V8 may add a helper or two of its own, and a busy
    // machine's slow first frames the other runners.
    constexpr size_t kRunners = gl::render::host::kScriptRunners;
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
    size_t now = gltest::host::threadCount(host);
    while (now > before + 2 + kRunners && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = gltest::host::threadCount(host);
    }
    EXPECT_LE(now, before + 2 + kRunners);
}

// A WGSL frame is computed on the thread that submits it: llvmpipe starts no pool of its own.
TEST(HostThreads, TheSoftwareGpuComputesWithoutAThreadPool) {
    auto wave = started(wgsl("fn render(index: u32) -> vec3f { return vec3f(f32(index)); }", {}, "wave"));
    ASSERT_TRUE(wave);
    EXPECT_EQ(frameOf(*wave, 3).size(), 3u);
    const pid_t host = gl::render::host::hostPid();
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(host) + "/task", ec))
        EXPECT_NE(gltest::host::readAll(task.path().string() + "/comm").rfind("llvmpipe", 0), 0u);
}

// Waiting awake pays only while ticks come back to back (never at 60 Hz) and processors are to spare.
TEST(HostTicks, BothSidesWaitAwakeOnlyForBackToBackTicksWithProcessorsToSpare) {
    using gl::render::host::Pace;
    using namespace std::chrono_literals;
    const auto spare = [] { return true; };
    const struct {
        const char *what;
        std::chrono::microseconds gap;
        int ticks;
        int pauseAt;                    // the tick before which the run pauses for 2 ms, counted from the end (0: none)
        std::chrono::microseconds took; // what the awaited event took last time
        bool spins;
    } cases[] = {
        {"back to back for 10 ms", 50us, 200, 0, 30us, true},
        {"back to back for 3 ms only", 50us, 60, 0, 30us, false},
        {"at 60 Hz", 16667us, 60, 0, 30us, false},
        {"a run broken by a pause lately", 50us, 200, 10, 30us, false},
        {"answers slower than a spin may wait", 50us, 200, 0, 5ms, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Pace pace(spare);
        auto at = Pace::Clock::now();
        for (int i = 0; i < c.ticks; ++i) {
            const auto gap = c.pauseAt && i == c.ticks - c.pauseAt ? std::chrono::microseconds(2000) : c.gap;
            at += gap;
            pace.arrived(at, gap);
        }
        const auto budget = pace.spin(at, c.took);
        EXPECT_EQ(budget.count() > 0, c.spins);
        EXPECT_LE(budget, Pace::kMaxSpin);
    }

    const struct {
        int processors, runnable;
        bool pays;
    } machines[] = {{1, 0, false}, {6, 3, true}, {6, 6, true}, {6, 12, false}, {6, -1, false}};
    for (const auto &m : machines)
        EXPECT_EQ(gl::render::host::spinningPays(m.processors, m.runnable), m.pays) << m.processors << " " << m.runnable;

    // This thread on one processor, whatever the machine's load.
    cpu_set_t all, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_FALSE(gl::render::host::spinningPaysHere());
    Pace pinned;
    auto at = Pace::Clock::now();
    for (int i = 0; i < 200; ++i) pinned.arrived(at += 50us, 50us);
    EXPECT_EQ(pinned.spin(at, 30us).count(), 0);
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(HostLimits, OneInstanceBeyondTheEngineWideCapIsAnErrorNamingIt) {
    std::vector<std::unique_ptr<gl::render::EffectInstance>> running;
    const auto shader = [](size_t k) {
        return Effect{"s" + std::to_string(k), std::nullopt, "S", EffectRuntime::wgsl,
                      "fn render(index: u32) -> vec3f { return vec3f(1.0); }", {}};
    };
    for (size_t k = 0; k < gl::render::host::kMaxInstances; ++k) {
        auto r = startEffect(shader(k), scheme());
        ASSERT_TRUE(r.instance) << k;
        running.push_back(std::move(r.instance));
    }
    auto refused = startEffect(shader(999), scheme());
    EXPECT_FALSE(refused.instance);
    ASSERT_TRUE(refused.error.has_value());
    const auto *internal = std::get_if<EffectError_InternalError>(&*refused.error);
    ASSERT_TRUE(internal);
    EXPECT_EQ(internal->effectId, "s999");
    EXPECT_THAT(internal->message, HasSubstr("at most 256"));
    // A stopped instance frees its place.
    running.pop_back();
    EXPECT_TRUE(startEffect(shader(1000), scheme()).instance);
}

} // namespace
