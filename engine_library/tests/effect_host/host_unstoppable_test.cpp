// A frame its runtime cannot stop (held in native code, where TerminateExecution does not reach,
// by a hook of the host built for this test only): the host ends itself rather than run on
// unchecked, the engine names that effect in plain words and parks it, the others start again.
#include "../runtime/runtime_support.hpp"

#include "host/effect_host.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <thread>

namespace {

using namespace gltest::runtime;
using namespace std::chrono_literals;
using gl::render::startEffect;
using testing::HasSubstr;

constexpr int64_t kRuntimeError = 1, kParked = 4;

TEST(HostRecovery, AFrameThatCannotBeStoppedEndsTheHostBlamingItsEffect) {
    // Before the first effect: every host this process starts is the one with the hook.
    ASSERT_EQ(::setenv("GLIMMERLOOM_EFFECT_HOST", GL_EFFECT_HOST_WITH_HOOKS, 1), 0);
    ASSERT_EQ(::setenv("GL_TEST_HOST_HOLD", "stuck", 1), 0);
    ErrorStream stream;
    gl::render::RuntimeLimits quick;
    // The hook holds the frame long before its budget is spent (a busy machine may be slow to send it
    // there); the engine's wait for the tick, from the frame wait limit, is longer than the host's end.
    quick.frameBudget = 500ms;
    quick.frameWaitLimit = 2s;
    quick.hangLimit = 100ms;
    auto bystander = startEffect(js("function render(f) { return [[1, 2, 3]]; }", {}, "bystander"), scheme()).instance;
    const std::string source = "function render(f) { for (;;) {} }";
    auto stuck = startEffect(js(source, {}, "stuck"), scheme(), quick).instance;
    ASSERT_TRUE(bystander && stuck);
    EXPECT_EQ(frameOf(*bystander, 1), (std::vector<RgbColor>{{1, 2, 3}}));
    const pid_t before = gl::render::host::hostPid();

    // Stopped at its budget, not back within its hang limit and the grace after it: the host ends
    // (before the engine would kill it as hung, which would read "stopped answering").
    EXPECT_EQ(frameOf(*stuck, 1), (std::vector<RgbColor>{{0, 0, 0}}));
    const auto items = stream.items(2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].tag, kRuntimeError);
    EXPECT_EQ(items[0].effectId, "stuck");
    EXPECT_EQ(items[0].message, "the effect could not be stopped");
    EXPECT_EQ(items[1].tag, kParked);
    EXPECT_TRUE(stuck->parked());
    EXPECT_NE(gl::render::host::hostPid(), before);

    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
    while (frameOf(*bystander, 1) != std::vector<RgbColor>{{1, 2, 3}} && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(frameOf(*bystander, 1), (std::vector<RgbColor>{{1, 2, 3}}));
    EXPECT_FALSE(bystander->parked());
    EXPECT_EQ(stream.beforeMarker().size(), 2u) << "the bystander got an error";

    const auto again = startEffect(js(source, {}, "stuck"), scheme(), quick);
    ASSERT_TRUE(again.error.has_value());
    EXPECT_THAT(std::get<EffectError_RuntimeError>(*again.error).message, HasSubstr("edit it"));
}

} // namespace
