// What the lights play: a fixture renders on as many lights as the device areas its
// fixture maps, and after a restart the stored active scene plays again.
#include "modules/playback.hpp"
#include "modules/scene_state.hpp"
#include "support.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace libtest;
namespace fs = std::filesystem;

m::FixtureDevice device(std::string id, int32_t lights, std::vector<m::SegmentDefinition> segments = {}) {
    m::FixtureDevice d;
    d.id = std::move(id);
    d.name = d.id;
    d.model = "WLED";
    d.lightCount = lights;
    d.fps = 30;
    d.health = m::FixtureHealth_Ok{};
    d.segments = std::move(segments);
    return d;
}

void addDevice(const m::FixtureDevice &d) {
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_add(p, m::test::encode(d)); }));
}

m::Scene sceneWith(int64_t id, const std::vector<std::string> &fixtureIds) {
    m::Scene s = scene(id, "lit");
    for (const auto &f : fixtureIds) s.fixtures.emplace_back(f, m::FixtureState{std::nullopt, 1.0, true});
    return s;
}

// The frame the render loop made last for the fixture, once it has one of `lights`.
size_t playedLights(const std::string &fixtureId, size_t lights) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    size_t seen = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (auto frame = gl::playback::fixtureFrame(fixtureId)) {
            seen = frame->size();
            if (seen == lights) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen;
}

struct LightCase {
    const char *name;
    int32_t deviceLights;
    std::vector<m::SegmentDefinition> segments;
    std::string fixtureId;
    size_t expected;
};

class FixtureLights : public ::testing::TestWithParam<LightCase> {
protected:
    void SetUp() override { removeAllScenes(); }
};

TEST_P(FixtureLights, RenderAsManyLightsAsTheDeviceAreaTheFixtureMaps) {
    const LightCase &c = GetParam();
    addDevice(device("wled-" + std::string(c.name), c.deviceLights, c.segments));
    const m::Scene s = sceneWith(600, {c.fixtureId});
    writeScene(s);
    ok(call([](int64_t p) { engine_wire__scene__scene_activate_by_id(p, 600); }));
    EXPECT_EQ(playedLights(c.fixtureId, c.expected), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, FixtureLights,
    ::testing::Values(LightCase{"whole", 120, {}, "wled-whole", 120},
                      LightCase{"split", 300, {{"a", 0, 100}, {"b", 100, 300}}, "wled-split#1", 200},
                      LightCase{"splitwhole", 300, {{"a", 0, 100}, {"b", 100, 300}}, "wled-splitwhole", 300}),
    [](const auto &info) { return std::string(info.param.name); });

// Written by one process, played by a second one started on the same data directory.
TEST(ScenePlayback, TheStoredActiveScenePlaysAgainAfterARestart) {
    if (std::getenv("GL_TEST_DATA_DIR")) {
        EXPECT_EQ(ok(call(engine_wire__scene__scene_active_scene_id)).integer, 700);
        const auto playing = gl::library::PlayingScene::instance().scene();
        ASSERT_TRUE(playing);
        EXPECT_EQ(playing->id, 700);
        EXPECT_EQ(playedLights("wled-restart", 120), 120u);
        return;
    }
    removeAllScenes();
    addDevice(device("wled-restart", 120));
    writeScene(sceneWith(700, {"wled-restart"}));
    ok(call([](int64_t p) { engine_wire__scene__scene_activate_by_id(p, 700); }));
    gltest::drainWorker();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "GL_TEST_DATA_DIR='" + std::string(std::getenv("GLIMMERLOOM_DATA_DIR")) + "' '" + self +
                                "' --gtest_filter=ScenePlayback.TheStoredActiveScenePlaysAgainAfterARestart > /dev/null 2>&1";
    // One engine a data directory: this one lets go of it for the second process.
    ok(call(engine_wire__initialize__shutdown_engine));
    EXPECT_EQ(std::system(command.c_str()), 0);
    ok(call(engine_wire__initialize__initialize_engine));
}

} // namespace
