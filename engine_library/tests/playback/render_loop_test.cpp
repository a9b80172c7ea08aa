// The render loop rests while there is nothing to render, and a preview's stream or a
// scene that starts playing wakes it; a scene that stops has its lights dropped. Every beat
// the analysis marks reaches one frame of what plays.
#include "runtime/preview_support.hpp"
#include "model/encode.hpp"
#include "audio/audio_signal.hpp"
#include "playback/playback.hpp"
#include "playback/scene_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Polls a state the loop reaches on its own thread (bounded).
bool eventually(const std::function<bool()> &state, std::chrono::seconds limit = gltest::kHangGuard) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!state()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

gl::model::Scene lampScene() {
    gl::model::Scene s;
    s.id = 41;
    s.name = "Lamp";
    s.fixtures = {{"lamp", gl::model::FixtureState{std::nullopt, 1.0, true}}};
    return s;
}

class RenderLoop : public testing::Test {
protected:
    void SetUp() override {
        gl::library::PlayingScene::instance().set(std::nullopt);
        gl::playback::start();
        ASSERT_TRUE(eventually(gl::playback::resting)) << "the loop renders with nothing to render";
    }
    void TearDown() override { gltest::drainWorker(); }
};

TEST_F(RenderLoop, APreviewStreamWakesItAndItRestsWhenTheStreamCloses) {
    for (int round = 0; round < 3; ++round) { // each time from rest
        gltest::preview::Handle h(4);
        // The loop may not have taken the wake of SetUp's scene reset yet (it still reads as resting
        // until its thread runs): it then renders nothing and rests again.
        EXPECT_TRUE(eventually(gl::playback::resting)) << "a preview without a stream has nothing to render";
        const int64_t sink = h.stream();
        EXPECT_GE(gltest::waitFor(sink, 5).size(), 5u);
        EXPECT_FALSE(gl::playback::resting());
        gltest::closePort(sink);
        EXPECT_TRUE(eventually(gl::playback::resting)) << "round " << round;
    }
}

TEST_F(RenderLoop, ADeletedPreviewLeavesItResting) {
    gltest::preview::Handle h(2);
    const int64_t sink = h.stream();
    ASSERT_FALSE(gltest::waitFor(sink, 1).empty());
    ASSERT_TRUE(h.remove().isMessage(GL_ACTION_SUCCESS));
    EXPECT_TRUE(eventually(gl::playback::resting));
    gltest::closePort(sink);
}

TEST_F(RenderLoop, AScenePlaysFromRestAndItsLightsGoWhenItStops) {
    auto &playing = gl::library::PlayingScene::instance();
    for (int round = 0; round < 3; ++round) {
        playing.set(lampScene());
        EXPECT_TRUE(eventually([] { return gl::playback::fixtureFrame("lamp").has_value(); })) << "round " << round;
        EXPECT_FALSE(gl::playback::resting());
        playing.set(std::nullopt);
        EXPECT_TRUE(eventually([] { return !gl::playback::fixtureFrame("lamp") && gl::playback::resting(); }))
            << "round " << round;
    }
}

struct LatchCase {
    const char *what;
    std::vector<gl::audio::SignalFrame> read; // the newest analysis frame at each tick
    std::vector<std::pair<bool, bool>> marks; // beat, downbeat of each tick's frame
};

gl::audio::SignalFrame analysed(bool beat, bool downbeat, uint64_t beats, uint64_t downbeats) {
    return gl::audio::SignalFrame{{}, beat, downbeat, beats, downbeats};
}

TEST(BeatLatch, EveryMarkReachesExactlyOneTick) {
    const std::vector<LatchCase> cases = {
        {"a beat frame read by two ticks",
         {analysed(false, false, 0, 0), analysed(true, false, 1, 0), analysed(true, false, 1, 0)},
         {{false, false}, {true, false}, {false, false}}},
        {"a beat frame no tick read",
         {analysed(false, false, 0, 0), analysed(false, false, 1, 0), analysed(false, false, 1, 0)},
         {{false, false}, {true, false}, {false, false}}},
        {"a downbeat with its beat, then a beat alone",
         {analysed(false, false, 4, 1), analysed(true, true, 5, 2), analysed(false, false, 6, 2)},
         {{false, false}, {true, true}, {true, false}}},
        {"the first tick after a rest: what came before reaches no one",
         {analysed(true, true, 9, 3), analysed(true, true, 9, 3)},
         {{false, false}, {false, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gl::playback::BeatLatch latch;
        for (size_t i = 0; i < c.read.size(); ++i) {
            const auto m = latch.take(c.read[i]);
            EXPECT_EQ(std::make_pair(m.beat, m.downbeat), c.marks[i]) << "tick " << i;
        }
    }
}

// The Demo signal's groove through the analysis, a preview's effect counting the beats it sees.
TEST_F(RenderLoop, APlayingEffectSeesEveryBeatTheAnalysisMarksOnce) {
    const gl::model::AudioConfig demo{"demo", "Demo signal", {}};
    ASSERT_TRUE(gltest::callAndWait([&](int64_t p) {
                    engine_wire__audio__set_audio_device(p, gl::model::test::encode(demo));
                }).isMessage(GL_ACTION_SUCCESS));
    gltest::preview::Handle h(1);
    const int64_t sink = h.stream();
    ASSERT_TRUE(h.runEffect("let beats = 0;\nfunction render(f) { if (f.beat) beats++;\n"
                            "  return [[beats % 256, Math.floor(beats / 256), 0]]; }")
                    .isMessage(GL_ACTION_SUCCESS));
    // The effect's count and the analysis's at one moment: two frames posted after the analysis's count was
    // read (the second rendered wholly after it), with the count unchanged meanwhile.
    auto reading = [&] {
        for (;;) {
            const uint64_t before = gl::audio::latestSignal().beats;
            const size_t posted = gltest::receivedCount(sink);
            if (!eventually([&] { return gltest::receivedCount(sink) >= posted + 2; })) return std::make_pair(int64_t{-1}, before);
            if (gl::audio::latestSignal().beats != before) continue;
            const auto c = gltest::preview::colorsOf(gltest::received(sink).back()).at(0);
            return std::make_pair(c[0] + 256 * c[1], before);
        }
    };
    // The tracker finds the tempo first.
    const uint64_t found = gl::audio::latestSignal().beats;
    ASSERT_TRUE(eventually([&] { return gl::audio::latestSignal().beats >= found + 2; }));
    const auto first = reading();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const auto last = reading();
    EXPECT_GE(last.second - first.second, 3u) << "the Demo signal's beats were not marked";
    EXPECT_EQ(static_cast<uint64_t>(last.first - first.first), last.second - first.second);
    gltest::closePort(sink);
}

} // namespace
