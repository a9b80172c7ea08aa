// Frames back to back, handed to a host that always waits awake for them when they come so (a hook
// of the host built for tests only; the real one does so only while processors are to spare): each
// tick comes through memory or the socket, every frame gets its own colours, and a scheme sent
// between two frames is the next frame's. A runner that lingers after an answer holds no next tick.
#include "../runtime/runtime_support.hpp"

#include "host/effect_host.hpp"

#include <cstdlib>

namespace {

using namespace gltest::runtime;

// Before the first effect: every host this process starts is the one with the hooks.
void useHookedHost() {
    ASSERT_EQ(::setenv("GLIMMERLOOM_EFFECT_HOST", GL_EFFECT_HOST_WITH_HOOKS, 1), 0);
    ASSERT_EQ(::setenv("GL_TEST_HOST_SPIN", "1", 1), 0);
    ASSERT_EQ(::setenv("GL_TEST_HOST_LINGER", "lingers:1000", 1), 0);
}

TEST(HostTicks, FramesBackToBackEachGetTheirOwnColours) {
    useHookedHost();
    ErrorStream stream; // what a wrong frame's runtime said
    // The ticks' way is under test, not the budgets: a frame the loaded machine leaves without a processor
    // for long is not stopped at a wall-time cap.
    const gl::render::RuntimeLimits patient = patientLimits();
    const auto startedJs = [&](const Effect &e) { return gl::render::startEffect(e, scheme(), patient).instance; };
    std::vector<std::unique_ptr<gl::render::EffectInstance>> layers;
    for (int k = 0; k < 3; ++k) {
        // frame.time counts frames here (60 a second); each layer adds its own offset.
        layers.push_back(startedJs(js("function render(f) { return [[Math.round(f.time * 60) % 200 + " + std::to_string(k) +
                                          ", " + std::to_string(k) + ", 0]]; }",
                                      {}, "layer" + std::to_string(k))));
        ASSERT_TRUE(layers.back());
    }
    layers.push_back(startedJs(js("function render(f) { return [f.colors.primary]; }", {}, "colours")));
    ASSERT_TRUE(layers.back());
    auto &colours = *layers.back();
    RgbColor primary{200, 10, 20}; // the scheme's
    std::vector<gl::render::Rgb> out;
    int wrong = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        if (frame % 10 == 0) {
            primary = RgbColor{static_cast<uint8_t>(frame / 10 % 250), 1, 2};
            auto changed = scheme();
            changed.roles = {{ColorRole::primary, primary}};
            colours.setScheme(changed);
        }
        const gl::render::FrameInput input{frame / 60.0, 1, {}};
        for (auto &l : layers) l->begin(input);
        colours.finish(out);
        ASSERT_EQ(out.size(), 1u);
        if (gl::render::toRgbColor(out[0]) != primary && ++wrong <= 5)
            ADD_FAILURE() << "frame " << frame << ": the scheme sent before it is not its colours'";
        for (int k = 0; k < 3; ++k) {
            layers[static_cast<size_t>(k)]->finish(out);
            ASSERT_EQ(out.size(), 1u);
            const auto c = gl::render::toRgbColor(out[0]);
            if (c != RgbColor{static_cast<uint8_t>(frame % 200 + k), static_cast<uint8_t>(k), 0} && ++wrong <= 5)
                ADD_FAILURE() << "frame " << frame << ", layer " << k << ": " << int(c.r) << " " << int(c.g);
        }
    }
    std::string said;
    for (const auto &item : stream.items()) said += " [" + std::to_string(item.tag) + " " + item.effectId + " " + item.message + "]";
    EXPECT_EQ(wrong, 0) << "errors:" << said;
}

// The engine sends the next tick as soon as it sees a frame's answer; the runner that wrote it may
// lose its processor right then (the hook holds it a second there). That tick is served all the
// same: a host that passed it by would be taken for hung and replaced.
TEST(HostTicks, ATickRightAfterAnAnswerIsServedWhileTheRunnerLingers) {
    useHookedHost();
    ErrorStream stream;
    auto fx = gl::render::startEffect(js("function render(f) { return [[Math.round(f.time * 60), 1, 2]]; }", {}, "lingers"),
                                      scheme(), patientLimits())
                  .instance;
    ASSERT_TRUE(fx);
    const pid_t host = gl::render::host::hostPid();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(frameOf(*fx, 1, frame / 60.0), (std::vector<RgbColor>{{static_cast<uint8_t>(frame), 1, 2}}));
    EXPECT_EQ(gl::render::host::hostPid(), host) << "the host was replaced";
    EXPECT_TRUE(stream.beforeMarker().empty());
}

} // namespace
