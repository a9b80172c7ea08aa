// The WGSL effect runtime on Dawn: what a shader sees and returns, its compile errors at
// their lines, and how endless, failing or hostile shaders end.
#include "runtime_support.hpp"

#include "host/effect_host_channel.hpp"
#include "render/wgsl_program.hpp"
#include "render/wgsl_runtime.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>


namespace {

using namespace gltest::runtime;
using gl::render::Rgb;
using gl::render::startEffect;
using testing::HasSubstr;

constexpr int kRuntimeExceeded = 3, kParked = 4;

// The start's error whole (its kind and text, as the host sends it), so a failure says why.
std::string errorText(const gl::render::StartedEffect &r) {
    return r.error ? gl::render::host::encodeError(*r.error) : std::string();
}

std::unique_ptr<gl::render::EffectInstance> started(const Effect &e, const gl::render::RuntimeLimits &limits = {}) {
    auto r = startEffect(e, scheme(), limits);
    EXPECT_FALSE(r.error.has_value()) << errorText(r);
    return std::move(r.instance);
}

TEST(WgslRuntime, DawnStartsOnABackendThatComputes) {
    EXPECT_EQ(gl::render::wgsl::gpuFailure(), "");
    EXPECT_NE(gl::render::wgsl::gpuDescription(), "");
}

TEST(WgslRuntime, BandsAveragesAndTheBeatReachTheShader) {
    gl::render::AudioInput audio;
    audio.instant = {0.25, 0.5, 0.75, 1.0};
    audio.averages[4] = {0.125, 0, 0, 0.625};
    audio.beat = true;
    auto fx = started(wgsl("fn render(index: u32) -> vec3f {\n  let b = frame.bands;\n  if index == 0u { return vec3f(b.high, b.midHigh, b.low) * 200.0; }\n"
                           "  return vec3f(frame.averages[4].high * 800.0, f32(frame.beat) * 40.0 + f32(frame.downbeat), frame.averages[4].low * 8.0);\n}"));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 2, 12.5, audio), (std::vector<RgbColor>{{50, 100, 200}, {100, 40, 5}}));
}

TEST(WgslRuntime, TimeCountsFromTheFirstFrameAndDeltaFromTheLast) {
    auto fx = started(wgsl("fn render(index: u32) -> vec3f { return vec3f(frame.time * 10.0, frame.delta * 100.0, 0.0); }"));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1, 100.0), (std::vector<RgbColor>{{0, 0, 0}}));
    EXPECT_EQ(frameOf(*fx, 1, 101.5), (std::vector<RgbColor>{{15, 150, 0}}));
    EXPECT_EQ(frameOf(*fx, 1, 102.0), (std::vector<RgbColor>{{20, 50, 0}}));
}

TEST(WgslRuntime, ANewSchemeReachesTheRunningShader) {
    auto fx = started(wgsl("fn render(index: u32) -> vec3f { return frame.params.c; }",
                           {EffectParameter_Color{"c", ColorReference{ColorRole::primary, std::nullopt}}}));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{200, 10, 20}}));
    fx->setScheme(EffectColorScheme{"t", "T", {{ColorRole::primary, {1, 2, 3}}}});
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{1, 2, 3}}));
}

// A running shader takes new values only while its uniform keeps its layout.
TEST(WgslRuntime, AnotherVersionOfTheEffectIsTakenWhileItsParametersKeepTheirShape) {
    const std::string source = "fn render(index: u32) -> vec3f { return vec3f(frame.params.level, frame.time * 10.0, 0.0); }";
    const EffectParameter level = EffectParameter_Float{"level", 5, 0, 255};
    auto fx = started(wgsl(source, {level}));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1, 50.0), (std::vector<RgbColor>{{5, 0, 0}}));
    struct Case {
        const char *what;
        Effect next;
        bool taken;
        RgbColor expected; // the next frame, one second later each
    };
    const std::vector<Case> cases = {
        {"a new value", wgsl(source, {EffectParameter_Float{"level", 9, 0, 255}}), true, {9, 10, 0}},
        {"a parameter more", wgsl(source, {EffectParameter_Float{"level", 7, 0, 255}, EffectParameter_Boolean{"on", true}}),
         false, {9, 20, 0}},
        {"another type", wgsl(source, {EffectParameter_Integer{"level", 7, 0, 255}}), false, {9, 30, 0}},
        {"another source", wgsl(source + "\n", {EffectParameter_Float{"level", 7, 0, 255}}), false, {9, 40, 0}},
        {"another id", wgsl(source, {EffectParameter_Float{"level", 7, 0, 255}}, "other"), false, {9, 50, 0}},
    };
    double now = 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fx->update(c.next, scheme()), c.taken);
        now += 1;
        EXPECT_EQ(frameOf(*fx, 1, now), (std::vector<RgbColor>{c.expected}));
    }
}

TEST(WgslRuntime, StripsOfManySizesIncludingNoneAndMoreThanTheBuffersHeld) {
    auto fx = started(wgsl("fn render(index: u32) -> vec3f { return vec3f(f32(index % 256u), 1.0, 2.0); }"));
    ASSERT_TRUE(fx);
    for (size_t count : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(10000), size_t(3)}) {
        SCOPED_TRACE(count);
        const auto out = frameOf(*fx, count);
        ASSERT_EQ(out.size(), count);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], (RgbColor{uint8_t(i % 256), 1, 2}));
    }
}

TEST(WgslRuntime, FramesOverTheBudgetAreExceededThenTheEffectIsParked) {
    // A frame costs the processor time of the GPU's work (llvmpipe's threads here). One back within
    // the renderer's wait limit still shows its colours; one that is not (no wait at all) is black.
    const char *endless = "fn render(index: u32) -> vec3f { var n = 0u; loop { n += 1u; } return vec3f(1.0); }";
    // Work the compiler cannot leave out: the loop guard's whole allowance, every light.
    const char *heavy = "fn render(index: u32) -> vec3f {\n  var x = f32(index);\n"
                        "  loop { x = sin(x) + 1.0; }\n  return vec3f(select(1.0, 2.0, x > 9.0));\n}";
    struct Case {
        const char *what;
        std::chrono::microseconds budget;
        std::chrono::milliseconds waitLimit;
        const char *source;
        size_t count;
        RgbColor shown;
    };
    const std::vector<Case> cases = {
        {"any work is over a microsecond", std::chrono::microseconds(1), std::chrono::milliseconds(1000),
         "fn render(index: u32) -> vec3f { return vec3f(1.0); }", 10, {1, 1, 1}},
        {"heavy loops on 2,000 lights are over the default budget", gl::render::RuntimeLimits{}.frameBudget,
         std::chrono::milliseconds(2000), heavy, 2000, {1, 1, 1}},
        {"not back at once", std::chrono::microseconds(1), std::chrono::milliseconds(0), endless, 10000, {0, 0, 0}},
    };
    for (const auto &[what, budget, waitLimit, source, count, shown] : cases) {
        SCOPED_TRACE(what);
        ErrorStream stream;
        gl::render::RuntimeLimits limits;
        limits.frameBudget = budget;
        limits.frameWaitLimit = waitLimit;
        auto fx = started(wgsl(source, {}, "slow"), limits);
        ASSERT_TRUE(fx);
        const auto first = frameOf(*fx, count);
        // Without any wait the frame is black unless the GPU happened to be done at once (its
        // loop may be cut short by the guard): a race, so either is right there.
        if (waitLimit.count() == 0 && first == std::vector<RgbColor>(count, RgbColor{1, 1, 1})) {
        } else {
            EXPECT_EQ(first, std::vector<RgbColor>(count, shown));
        }
        EXPECT_FALSE(fx->parked());
        frameOf(*fx, count);
        EXPECT_TRUE(fx->parked());
        EXPECT_EQ(frameOf(*fx, 2), std::vector<RgbColor>(2)); // parked: black, nothing more posted
        const auto items = stream.beforeMarker();
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].tag, kRuntimeExceeded);
        EXPECT_EQ(items[1].tag, kRuntimeExceeded);
        EXPECT_EQ(items[2].tag, kParked);
        EXPECT_EQ(items[2].effectId, "slow");
    }
}

TEST(WgslRuntime, StartingOtherEffectsDoesNotMakeARunningOneOverrun) {
    ErrorStream stream;
    gl::render::RuntimeLimits limits;
    // Below what a start charged to a frame would add (the driver's first run of a new shader, 90-430 ms
    // here), above a frame's own tail: llvmpipe's pool threads, woken for one workgroup, took up to 25 ms
    // under ASan at load 19, with no start near that frame.
    limits.frameBudget = std::chrono::milliseconds(40);
    auto running = started(wgsl("fn render(index: u32) -> vec3f { return vec3f(7.0); }", {}, "running"), limits);
    ASSERT_TRUE(running);
    EXPECT_EQ(frameOf(*running, 3), std::vector<RgbColor>(3, RgbColor{7, 7, 7}));
    std::atomic<bool> done{false};
    std::thread starter([&] {
        // Shaders the driver has never seen (no cache hit), each compiled on the GPU thread.
        const auto salt = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int k = 0; k < 4; ++k)
            started(wgsl("fn render(index: u32) -> vec3f { return vec3f(f32(index) * " + std::to_string(salt % 100000) +
                             "." + std::to_string(k) + "); }",
                         {}, "new" + std::to_string(k)));
        done = true;
    });
    int frames = 0;
    for (; !done; ++frames) {
        const auto out = frameOf(*running, 3);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], (RgbColor{7, 7, 7})); // fresh or the last colours, never black
    }
    starter.join();
    EXPECT_GT(frames, 0);
    EXPECT_FALSE(running->parked());
    for (const auto &item : stream.beforeMarker()) EXPECT_NE(item.effectId, "running") << item.tag;
}

TEST(WgslRuntime, ManyEffectsSideBySideEachGetTheirOwnColours) {
    std::vector<std::unique_ptr<gl::render::EffectInstance>> effects;
    for (int k = 0; k < 6; ++k)
        effects.push_back(started(wgsl("fn render(index: u32) -> vec3f { return vec3f(" + std::to_string(k * 10) +
                                           ".0, f32(index), 0.0); }",
                                       {}, "fx" + std::to_string(k))));
    for (auto &fx : effects) fx->begin({0, 100});
    for (size_t k = 0; k < effects.size(); ++k) {
        std::vector<Rgb> out;
        effects[k]->finish(out);
        ASSERT_EQ(out.size(), 100u);
        EXPECT_EQ(gl::render::toRgbColor(out[42]), (RgbColor{uint8_t(k * 10), 42, 0}));
    }
}

} // namespace
