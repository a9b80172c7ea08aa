// The engine's process never loads a runtime: V8 (libnode, the JavaScript module) and Dawn are
// mapped only in the effect host, which starts with the first effect. A process of its own, so
// nothing before it ran an effect.
#include "../effect_host/host_process.hpp"
#include "../runtime/preview_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace gltest::preview;
using gltest::host::effectHost;
using gltest::host::mapsHold;

TEST(EffectRuntimes, LoadOnlyInTheEffectHostWhichStartsWithTheFirstEffect) {
    // The engine started (the test environment) and serves a call that runs no effect.
    Handle preview(2);
    ASSERT_TRUE(preview.setScheme({10, 20, 30}).isMessage(GL_ACTION_SUCCESS));
    EXPECT_EQ(effectHost(), 0) << "the effect host started before any effect ran";

    const int64_t frames = preview.stream();
    ASSERT_TRUE(preview.runEffect("function render(f) { return [[1, 2, 3]]; }").isMessage(GL_ACTION_SUCCESS));
    EXPECT_EQ(colorsOf(frameRenderedAfterNow(frames)).at(0), (std::array<int64_t, 3>{1, 2, 3}));
    ASSERT_TRUE(preview.runEffect("fn render(index: u32) -> vec3f { return vec3f(4.0, 5.0, 6.0); }", "shader", 0)
                    .isMessage(GL_ACTION_SUCCESS));
    EXPECT_EQ(colorsOf(frameRenderedAfterNow(frames)).at(0), (std::array<int64_t, 3>{4, 5, 6}));

    const pid_t host = effectHost();
    ASSERT_GT(host, 0);
    for (const char *runtime : {"/libnode.so", "/libglimmerloom_js.so", "/libwebgpu_wrapper.so"}) {
        EXPECT_FALSE(mapsHold(0, runtime)) << runtime << " is in the engine's process";
        EXPECT_TRUE(mapsHold(host, runtime)) << runtime << " is not in the effect host";
    }
    EXPECT_TRUE(preview.remove().isMessage(GL_ACTION_SUCCESS));
}

} // namespace
