// Restarts after a kill go to the next host as its queue has room for them, and a scheme set meanwhile
// follows them. That host may read nothing (a hook of the host built for tests only holds its channel
// on a restart of one effect, as a host left without a processor would): no frame waits for it
// meanwhile, each holds its last picture, and once its queue has been full for as long as a tick may
// take it is replaced as hung, blaming nobody; every effect then starts anew on the host after it.
#include "host_deaths.hpp"

#include <csignal>
#include <cstdlib>
#include <future>

namespace {

using namespace gltest::runtime;

// Each instance counts its frames in red, so that one started anew shows a lower count. Its start is
// some 30 KB (a comment): a few fill the send buffer of the channel, past which a send would wait.
Effect counter(const std::string &id) {
    return js("let n = 0;\nfunction render(f) { n = Math.min(n + 1, 250); return [[n, 0, 0]]; }\n// " + std::string(30000, 'x'),
              {}, id);
}

class HostRestarts : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before the first effect: every host this process starts is the one with the hooks. The
        // hold of the channel outlasts the test: only the engine's replacement ends it.
        ASSERT_EQ(::setenv("GLIMMERLOOM_EFFECT_HOST", GL_EFFECT_HOST_WITH_HOOKS, 1), 0);
        ASSERT_EQ(::setenv("GL_TEST_HOST_RESTART_READ_HOLD", "reads-nothing:600000", 1), 0);
        ASSERT_EQ(::setenv("GL_TEST_HOST_START_HOLD", "late-scheme:3000", 1), 0);
    }
};

TEST_F(HostRestarts, AHostThatReadsNoRestartHoldsNoFrameAndIsReplaced) {
    ErrorStream stream;
    // Restarts go in the order the effects started: three start on the next host before the held one,
    // and more wait behind it than the channel holds.
    std::vector<std::string> ids{"before-0", "before-1", "before-2", "reads-nothing"};
    for (int i = 0; i < 14; ++i) ids.push_back("behind-" + std::to_string(i));
    std::vector<std::unique_ptr<gl::render::EffectInstance>> effects;
    for (const auto &id : ids) {
        effects.push_back(gl::render::startEffect(counter(id), scheme()).instance);
        ASSERT_TRUE(effects.back()) << id;
    }
    std::vector<uint8_t> held;
    for (auto &fx : effects) {
        for (int frame = 0; frame < 2; ++frame) frameOf(*fx, 1);
        held.push_back(frameOf(*fx, 1)[0].r);
        ASSERT_EQ(held.back(), 3);
    }
    const pid_t first = gl::render::host::hostPid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);

    // Rounds of frames of every effect while the next host holds its channel, on a thread of their
    // own: one that waits on that host never comes back (the thread is then left behind).
    auto wrong = std::make_shared<std::promise<int>>();
    auto rounds = wrong->get_future();
    std::thread([wrong, &effects, held] {
        int differ = 0;
        for (int round = 0; round < 5; ++round)
            for (size_t i = 0; i < effects.size(); ++i) differ += frameOf(*effects[i], 1) != std::vector<RgbColor>{{held[i], 0, 0}};
        wrong->set_value(differ);
    }).detach();
    ASSERT_EQ(rounds.wait_for(gltest::kHangGuard), std::future_status::ready) << "a frame waited on the host";
    EXPECT_EQ(rounds.get(), 0) << "frames that did not hold their last picture";

    // The three started on it before the held one tick into its full queue until it is taken for
    // hung; every effect then starts anew on the host after it (once that one is set up).
    std::vector<bool> anew(effects.size(), false);
    size_t left = effects.size();
    for (const auto until = std::chrono::steady_clock::now() + 2 * gltest::kHangGuard; left > 0 && std::chrono::steady_clock::now() < until;) {
        for (size_t i = 0; i < effects.size(); ++i) {
            if (anew[i]) continue;
            const auto frame = frameOf(*effects[i], 1);
            ASSERT_EQ(frame.size(), 1u);
            EXPECT_GT(frame[0].r, 0) << ids[i] << ": a black frame between hosts";
            if (frame[0].r < held[i]) anew[i] = true, --left;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(left, 0u) << "effects that did not start anew";
    EXPECT_NE(gl::render::host::hostPid(), first);
    for (const auto &fx : effects) EXPECT_FALSE(fx->parked());
    const auto errors = stream.beforeMarker();
    EXPECT_TRUE(errors.empty()) << errors.front().effectId << ": " << errors.front().message;
}

// A scheme set while the effect starts again on the next host (the hook holds that start three
// seconds there) is the one it shows.
TEST_F(HostRestarts, ASchemeSetWhileTheEffectStartsAgainIsTheOneItShows) {
    auto fx = gl::render::startEffect(js("function render(f) { return [f.colors.primary]; }", {}, "late-scheme"), scheme(),
                                      patientLimits())
                  .instance;
    ASSERT_TRUE(fx);
    auto changed = scheme();
    changed.roles = {{ColorRole::primary, RgbColor{9, 8, 7}}};
    ASSERT_NE(frameOf(*fx, 1), (std::vector<RgbColor>{{9, 8, 7}}));
    const pid_t first = gl::render::host::hostPid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The next host takes over with the restart's scheme taken; the start is held there meanwhile.
    pid_t next = 0;
    for (const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
         (next == 0 || next == first) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        next = gl::render::host::hostPid();
    }
    ASSERT_TRUE(next != 0 && next != first);
    fx->setScheme(changed);
    EXPECT_TRUE(gltest::host::rendersAgain(*fx, {{9, 8, 7}}));
}

} // namespace
