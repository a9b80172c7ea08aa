// The render loop rests while there is nothing to render, and a preview's stream or a
// scene that starts playing wakes it; a scene that stops has its lights dropped.
#include "runtime/preview_support.hpp"
#include "modules/playback.hpp"
#include "modules/scene_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Polls a state the loop reaches on its own thread (bounded).
bool eventually(const std::function<bool()> &state) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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
        EXPECT_TRUE(gl::playback::resting()) << "a preview without a stream has nothing to render";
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

} // namespace
