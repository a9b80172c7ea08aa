// A mix that plays on while it is edited: instances kept for what they still run, new
// programs started off the caller's thread, stops on the reaper.
#include "fake_effects.hpp"
#include "render/mix_renderer.hpp"
#include "runtime_support.hpp"

#include <gmock/gmock.h>

#include <functional>

namespace {

using namespace gltest::runtime;
using gltest::fake::eventually;
using gl::render::FrameInput;
using gl::render::MixRenderer;

LayerTransform constantOpacity(double value) {
    LayerTransform t;
    t.curve.field0 = {Key{0, value, Interpolation_Linear{}}};
    t.binding = Binding_Lows{};
    t.target = Target::opacity;
    return t;
}

// The second layer's program, given its parameter's value: it shows the value on light 2, red.
using Valued = std::function<Effect(double level)>;

Effect jsValued(double level, const std::string &source = "[f.params.level, 0, 0]") {
    return js("function render(f) { return [[0, 0, 0], [0, 0, 0], " + source + "]; }",
              {EffectParameter_Float{"level", level, 0, 255}}, "valued");
}

// Its uniform keeps its layout whatever the value.
Effect wgslValued(double level) {
    return Effect{"valued", std::nullopt, "valued", EffectRuntime::wgsl,
                  "fn render(index: u32) -> vec3f {\n"
                  "  if (index == 2u) { return vec3f(frame.params.level, 0.0, 0.0); }\n"
                  "  return vec3f(0.0);\n}\n",
                  {EffectParameter_Float{"level", level, 0, 255}}};
}

// Light 0: frames the instance rendered; light 1: its frame.time in hundredths; light 2: the
// other layers' values (red the second layer's parameter, green the third layer at its opacity).
EffectMix threeLayers(double level, double opacity, const Valued &second = [](double l) { return jsValued(l); }) {
    const Layer clock{"clock",
                      js("let n = 0;\nfunction render(f) { n++; const t = Math.round(f.time * 100);\n"
                         "  return [[n % 256, Math.floor(n / 256), 0], [t % 256, Math.floor(t / 256), 0], [0, 0, 0]]; }",
                         {}, "clock"),
                      {},
                      Blend::add};
    const Layer valued{"valued", second(level), {}, Blend::add};
    const Layer third{"third", js("function render(f) { return [[0, 0, 0], [0, 0, 0], [0, 200, 0]]; }", {}, "third"),
                      {constantOpacity(opacity)}, Blend::add};
    return EffectMix{"m", "M", {clock, valued, third}, {}, {}};
}

struct Seen {
    int frames, hundredths;
    RgbColor values;
};

Seen frame(MixRenderer &r, double now) {
    std::vector<RgbColor> out;
    r.render(FrameInput{now, 3, {}}, out);
    return {out[0].r + 256 * out[0].g, out[1].r + 256 * out[1].g, out[2]};
}

// Layer 2's parameter and layer 3's opacity move as a slider would, 50 steps: nothing restarts,
// the first layer's frames and time go on and each step shows in the next frame. Patient limits: a
// shader's frame that a loaded machine keeps from the GPU thread past its wait limit holds the frame
// before, and an update not answered within a tick's wait would start the program anew.
Seen editFiftyTimes(MixRenderer &r, const Valued &second, double &now) {
    EXPECT_EQ(r.play(threeLayers(0, 0, second), scheme(), patientLimits()).size(), 3u);
    gl::render::awaitEffectStarts();
    Seen last = frame(r, now);
    EXPECT_EQ(last.frames, 1);
    for (int step = 1; step <= 50; ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(r.play(threeLayers(step, step / 50.0, second), scheme(), patientLimits()).empty())
            << "an unchanged program restarted";
        now += 0.1;
        const Seen seen = frame(r, now);
        EXPECT_EQ(seen.frames, last.frames + 1);
        EXPECT_GT(seen.hundredths, last.hundredths);
        EXPECT_EQ(seen.values.r, step);
        EXPECT_NEAR(seen.values.g, 200.0 * step / 50, 1);
        last = seen;
    }
    return last;
}

TEST(LiveMix, KeptInstancesRunOnAndTakeTheirNewValuesInTheNextFrame) {
    const std::vector<std::pair<const char *, Valued>> rows = {
        {"javascript", [](double l) { return jsValued(l); }},
        {"wgsl", wgslValued},
    };
    for (const auto &[name, second] : rows) {
        SCOPED_TRACE(name);
        MixRenderer r;
        double now = 100;
        editFiftyTimes(r, second, now);
    }
}

TEST(LiveMix, LayersThatMoveKeepTheirInstancesAndAChangedProgramStartsAlone) {
    MixRenderer r;
    double now = 100;
    const Seen last = editFiftyTimes(r, [](double l) { return jsValued(l); }, now);
    EffectMix moved = threeLayers(7, 1, [](double l) { return jsValued(l, "[f.params.level, 0, 9]"); });
    std::swap(moved.layers[0], moved.layers[2]);
    EXPECT_EQ(r.play(moved, scheme()).size(), 1u);
    gl::render::awaitEffectStarts();
    const Seen seen = frame(r, now + 0.1);
    EXPECT_EQ(seen.frames, last.frames + 1);
    EXPECT_EQ(seen.values, (RgbColor{7, 200, 9}));
}

TEST(LiveMix, ANewProgramStartsOffTheCallerWhileTheOldOnePlaysOn) {
    gltest::fake::Starter fakes;
    auto mixOf = [](const std::string &source) {
        return EffectMix{"m", "M", {Layer{"L", gltest::fake::effect(source), {}, Blend::normal}}, {}, {}};
    };
    MixRenderer r;
    r.play(mixOf("fake:10,0,0"), scheme());
    gl::render::awaitEffectStarts();
    EXPECT_EQ(frame(r, 1).values, (RgbColor{10, 0, 0}));

    r.play(mixOf("fake:20,0,0;slowstart"), scheme());
    ASSERT_TRUE(fakes->start.awaited());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(r, 2 + i).values, (RgbColor{10, 0, 0})) << "the old program stopped early";
    fakes->start.open();
    gl::render::awaitEffectStarts();
    EXPECT_EQ(frame(r, 5).values, (RgbColor{20, 0, 0}));
    EXPECT_TRUE(eventually([&] { return fakes->stops == 1; }));
    EXPECT_FALSE(fakes->stoppedOnCaller);
}

TEST(LiveMix, AProgramThatFailsToStartStopsTheOldOneAndIsNotTriedAgainUntilItChanges) {
    gltest::fake::Starter fakes;
    ErrorStream errors;
    auto mixOf = [](const std::string &source) {
        return EffectMix{"m", "M", {Layer{"L", gltest::fake::effect(source, "broken"), {}, Blend::normal}}, {}, {}};
    };
    MixRenderer r;
    r.play(mixOf("fake:10,0,0"), scheme());
    gl::render::awaitEffectStarts();
    EXPECT_EQ(frame(r, 1).values, (RgbColor{10, 0, 0}));

    EXPECT_EQ(r.play(mixOf("fake:30,0,0;fail"), scheme()).size(), 1u);
    gl::render::awaitEffectStarts();
    EXPECT_EQ(frame(r, 2).values, (RgbColor{0, 0, 0}));
    const auto items = errors.items(1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].effectId, "broken");
    EXPECT_TRUE(eventually([&] { return fakes->stops == 1; }));

    EXPECT_TRUE(r.play(mixOf("fake:30,0,0;fail"), scheme()).empty()); // another layer's edit, say
    EXPECT_EQ(r.play(mixOf("fake:40,0,0"), scheme()).size(), 1u);
    gl::render::awaitEffectStarts();
    EXPECT_EQ(frame(r, 3).values, (RgbColor{40, 0, 0}));
    EXPECT_EQ(fakes->starts, 3);
}

TEST(LiveMix, DroppedLayersAndADestroyedRendererStopOnTheReaper) {
    gltest::fake::Starter fakes;
    {
        MixRenderer r;
        r.play(EffectMix{"m", "M",
                         {Layer{"a", gltest::fake::effect("fake:1,0,0;slowstop", "a"), {}, Blend::normal},
                          Layer{"b", gltest::fake::effect("fake:2,0,0;slowstop", "b"), {}, Blend::normal}},
                         {}, {}},
               scheme());
        gl::render::awaitEffectStarts();
        r.play(EffectMix{"m", "M", {Layer{"b", gltest::fake::effect("fake:2,0,0;slowstop", "b"), {}, Blend::normal}}, {}, {}},
               scheme());
        EXPECT_EQ(frame(r, 1).values, (RgbColor{2, 0, 0}));
        ASSERT_TRUE(fakes->stop.awaited()); // layer a's stop waits, elsewhere
    } // and the renderer goes while it does
    EXPECT_EQ(fakes->stops, 0);
    fakes->stop.open();
    EXPECT_TRUE(eventually([&] { return fakes->stops == 2; }));
    EXPECT_FALSE(fakes->stoppedOnCaller);
}

} // namespace
