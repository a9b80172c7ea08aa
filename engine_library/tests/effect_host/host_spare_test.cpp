// Kills that come while the spare is still setting up (a hook of the host built for tests only makes
// every host slow to get ready, as on a loaded machine): the effects hold their frames until the
// spare is ready, then start anew on it, and nobody is blamed.
#include "host_deaths.hpp"

#include <cstdlib>

namespace {

using namespace gltest::runtime;

// Each instance counts its frames in red, so that one started anew shows a lower count.
Effect counter(const std::string &id) {
    return js("let n = 0;\nfunction render(f) { n = Math.min(n + 1, 250); return [[n, 0, 0]]; }", {}, id);
}

// Frames of `fx` until it renders a count below `held` (an instance started anew).
bool startsAnew(gl::render::EffectInstance &fx, uint8_t held) {
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard; // a sanitizer build is slow
    while (std::chrono::steady_clock::now() < until) {
        const auto frame = frameOf(fx, 1);
        if (frame.empty()) return false;
        EXPECT_TRUE(frame[0].r > 0) << "a black frame between hosts";
        if (frame[0].r < held) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(HostRecovery, KillsBeforeTheSpareIsReadyRestartTheEffectsOnItOnceItIs) {
    // Before the first effect: every host this process starts is the one with the hook. The spare
    // starts as the host before it begins to serve, so each kill below comes well before it is ready.
    ASSERT_EQ(::setenv("GLIMMERLOOM_EFFECT_HOST", GL_EFFECT_HOST_WITH_HOOKS, 1), 0);
    ASSERT_EQ(::setenv("GL_TEST_HOST_READY_DELAY_MS", "1500", 1), 0);
    ErrorStream stream;
    auto a = gl::render::startEffect(counter("a"), scheme());
    auto b = gl::render::startEffect(counter("b"), scheme());
    ASSERT_TRUE(a.instance && b.instance);
    for (int kill = 0; kill < 2; ++kill) {
        SCOPED_TRACE(kill);
        for (int frame = 0; frame < 20; ++frame) {
            frameOf(*a.instance, 1);
            frameOf(*b.instance, 1);
        }
        const pid_t host = gl::render::host::hostPid();
        const uint8_t heldA = frameOf(*a.instance, 1)[0].r, heldB = frameOf(*b.instance, 1)[0].r;
        ASSERT_GT(heldA, 20);
        ASSERT_EQ(::kill(host, SIGKILL), 0);
        EXPECT_TRUE(startsAnew(*a.instance, heldA));
        EXPECT_TRUE(startsAnew(*b.instance, heldB));
        EXPECT_NE(gl::render::host::hostPid(), host);
    }
    EXPECT_FALSE(a.instance->parked() || b.instance->parked());
    const auto errors = stream.beforeMarker();
    EXPECT_TRUE(errors.empty()) << errors.front().effectId << ": " << errors.front().message;
}

} // namespace
