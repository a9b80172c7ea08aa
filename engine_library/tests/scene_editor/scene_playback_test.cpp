// What the lights play: a fixture renders on as many lights as the device areas its
// fixture maps, after a restart the stored active scene plays again, and edits of the live
// scene neither restart what they leave alone nor hold up the frames.
#include "runtime/fake_effects.hpp"
#include "playback/playback.hpp"
#include "playback/scene_state.hpp"
#include "support.hpp"

#include <chrono>
#include <cmath>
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
    const auto until = std::chrono::steady_clock::now() + gltest::kHangGuard;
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
    [](const auto &row) { return std::string(row.param.name); });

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

m::Effect jsEffect(std::string id, std::string source, std::vector<m::EffectParameter> parameters = {}) {
    return m::Effect{std::move(id), std::nullopt, "FX", m::EffectRuntime::javascript, std::move(source), std::move(parameters)};
}

// Light 0: the frames layer 1 rendered, light 1 its frame.time in hundredths; light 2: layer 2's
// parameter in red, layer 3 in green at its opacity (or what its source gives).
m::EffectMix liveMix(double level, double opacity, std::string thirdSource = "") {
    m::LayerTransform fade;
    fade.curve.field0 = {m::Key{0, opacity, m::Interpolation_Linear{}}};
    fade.binding = m::Binding_Lows{};
    fade.target = m::Target::opacity;
    if (thirdSource.empty()) thirdSource = "function render(f) { return [[0, 0, 0], [0, 0, 0], [0, 200, 0]]; }";
    return m::EffectMix{
        "live-mix",
        "Live",
        {m::Layer{"clock",
                  jsEffect("clock", "let n = 0;\nfunction render(f) { n++; const t = Math.round(f.time * 100);\n"
                                    "  return [[n % 256, Math.floor(n / 256), 0], [t % 256, Math.floor(t / 256), 0], [0, 0, 0]]; }"),
                  {},
                  m::Blend::add},
         m::Layer{"valued",
                  jsEffect("valued", "function render(f) { return [[0, 0, 0], [0, 0, 0], [f.params.level, 0, 0]]; }",
                           {m::EffectParameter_Float{"level", level, 0, 255}}),
                  {},
                  m::Blend::add},
         m::Layer{"third", jsEffect("third", thirdSource), {fade}, m::Blend::add}},
        {},
        {}};
}

struct Lights {
    int frames = 0, hundredths = 0;
    m::RgbColor values;
};

std::optional<Lights> liveLights() {
    auto f = gl::playback::fixtureFrame("live");
    if (!f || f->size() < 3) return std::nullopt;
    return Lights{(*f)[0].r + 256 * (*f)[0].g, (*f)[1].r + 256 * (*f)[1].g, (*f)[2]};
}

class LiveScene : public ::testing::Test {
protected:
    void SetUp() override {
        removeAllScenes();
        gl::playback::setFixtureLightCount("live", 3);
        scene_ = sceneWith(800, {"live"});
    }
    void TearDown() override {
        gl::library::PlayingScene::instance().set(std::nullopt);
        // Let go of the scene now, not at the loop's next frame: the next test must not read
        // this one's last frame, nor find its instances still running.
        gl::playback::renderPlayingScene(gl::render::FrameInput{});
        gltest::drainWorker();
    }
    void run(const m::EffectMix &mix) {
        scene_.effectMixes = {{"live", mix}};
        ok(call([&](int64_t p) { engine_wire__scene__scene_run(p, m::test::encode(scene_)); }));
    }
    // Polls the fixture's lights until `done`: layer 1's frames and time never go back.
    bool watch(const std::function<bool(const Lights &)> &done, std::chrono::seconds limit = gltest::kHangGuard) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto l = liveLights()) {
                EXPECT_GE(l->frames, last_.frames) << "layer 1 started again";
                EXPECT_GE(l->hundredths, last_.hundredths) << "layer 1's time went back";
                last_ = *l;
                if (done(*l)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    m::Scene scene_;
    Lights last_;
};

TEST_F(LiveScene, FiftyRunsEditingOneLayerLeaveTheOthersRunning) {
    run(liveMix(0, 0));
    ASSERT_TRUE(watch([](const Lights &l) { return l.frames > 0; })); // three starts first
    for (int step = 1; step <= 50; ++step) {
        // Alternately layer 2's parameter and layer 3's opacity, as the editor's sliders send them.
        run(liveMix(step - step % 2, (step % 2) * 0.5 + 0.25));
        const int red = step - step % 2;
        const int green = static_cast<int>(std::lround(200 * ((step % 2) * 0.5 + 0.25)));
        EXPECT_TRUE(watch([&](const Lights &l) { return l.values.r == red && std::abs(l.values.g - green) <= 1; }))
            << "step " << step;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(last_.frames, 50);
}

TEST_F(LiveScene, ALayerThatIsSlowToStartHoldsUpNoFrame) {
    gltest::fake::Starter fakes;
    run(liveMix(10, 1));
    ASSERT_TRUE(watch([](const Lights &l) { return l.frames > 0 && l.values == m::RgbColor{10, 200, 0}; },
                      std::chrono::seconds(30)));
    run(liveMix(10, 1, "fake:0,0,90;slowstart"));
    ASSERT_TRUE(fakes->start.awaited());
    const int from = last_.frames;
    // The frames go on meanwhile, layer 3's old program in them.
    EXPECT_TRUE(watch([&](const Lights &l) { return l.frames >= from + 10; }));
    EXPECT_EQ(last_.values, (m::RgbColor{10, 200, 0}));
    fakes->start.open();
    EXPECT_TRUE(watch([](const Lights &l) { return l.values == m::RgbColor{10, 0, 90}; }));
}

} // namespace
