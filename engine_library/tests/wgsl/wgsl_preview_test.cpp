// WGSL effects through the engine's entry points: previews playing a WGSL effect and a mix
// of WGSL and JavaScript layers, the playing scene doing the same, the first-run library's
// WGSL effects, and the data documentation's example, which must run as written.
#include "../model/encode.hpp"
#include "modules/library_documents.hpp"
#include "modules/playback.hpp"
#include "modules/scene_state.hpp"
#include "runtime_support.hpp"

#include <gmock/gmock.h>

namespace {

using namespace gltest::runtime;
using gltest::Node;
using gltest::callAndWait;
using Colors = std::vector<std::array<int64_t, 3>>;

Effect wgsl(std::string source, std::string id = "gpu") {
    return Effect{std::move(id), std::nullopt, "Test", EffectRuntime::wgsl, std::move(source), {}};
}

Layer layer(Effect effect, Blend blend) { return Layer{"L", std::move(effect), {}, blend}; }

// A preview object as the application holds it: one count, one more handed over with each call.
class Preview {
public:
    // Creates the preview for the given number of lights, takes its address from the first item of
    // the reply, then opens a port and has the preview stream to it, with the port number passed
    // as text. Streaming is set up here so that nextFrame can count frames whichever run comes
    // first.
    explicit Preview(uint32_t lights) {
        const Node reply = callAndWait([&](int64_t p) { engine_wire__fixture_preview__FixturePreview_create(p, lights); });
        address_ = static_cast<uintptr_t>(reply.payload().items.at(0).integer);
        sink_ = gltest::openPort();
        const std::string port = std::to_string(sink_);
        callAndWait([&](int64_t p) { engine_wire__fixture_preview__FixturePreview_stream(p, pass(), gl::model::test::text(port)); });
    }
    // The order matters: the preview is deleted while the port is still open, then the port is
    // closed. The count this object holds is given back last, since pass() needs a live address
    // for the delete call.
    ~Preview() {
        callAndWait([&](int64_t p) { engine_wire__fixture_preview__FixturePreview_delete(p, pass()); });
        gltest::closePort(sink_);
        engine_arc_decrement_strong_count_FixturePreview(reinterpret_cast<const void *>(address_));
    }
    // A copy would close the same port and give back the same count a second time in its
    // destructor.
    Preview(const Preview &) = delete;
    Preview &operator=(const Preview &) = delete;

    Node run(const Effect &e) {
        return callAndWait([&](int64_t p) { engine_wire__fixture_preview__FixturePreview_run_effect(p, pass(), gl::model::test::encode(e)); });
    }
    Node run(const EffectMix &mix) {
        return callAndWait(
            [&](int64_t p) { engine_wire__fixture_preview__FixturePreview_run_effect_mix(p, pass(), gl::model::test::encode(mix)); });
    }
    // The colours of a frame rendered after the call just made.
    Colors nextFrame() {
        // Counts what has already arrived and waits for two more, since the first of them may have
        // been rendered before the call took effect. With 5 frames seen it waits for 7 and reads
        // the latest.
        const size_t seen = gltest::received(sink_).size();
        const auto frames = gltest::waitFor(sink_, seen + 2);
        EXPECT_GT(frames.size(), seen + 1);
        Colors out;
        // The first item of a frame message is the list of lights, each a list of red, green and
        // blue.
        for (const Node &c : frames.back().payload().items.at(0).items)
            out.push_back({c.items.at(0).integer, c.items.at(1).integer, c.items.at(2).integer});
        return out;
    }

private:
    // Adds the count that the called function takes over, so the one held by this object lasts
    // until the destructor. Each call therefore needs its own pass(); using one returned address
    // for two calls would use up the held count.
    uintptr_t pass() const {
        engine_arc_increment_strong_count_FixturePreview(reinterpret_cast<const void *>(address_));
        return address_;
    }
    uintptr_t address_ = 0;
    int64_t sink_ = 0;
};

TEST(WgslPreview, PlaysAWgslEffectAndAMixOfWgslAndJavaScriptLayers) {
    Preview preview(3);
    ASSERT_TRUE(preview.run(wgsl("fn render(index: u32) -> vec3f { return vec3f(f32(index) * 50.0, 7.0, 0.0); }"))
                    .isMessage(GL_ACTION_SUCCESS));
    EXPECT_EQ(preview.nextFrame(), (Colors{{0, 7, 0}, {50, 7, 0}, {100, 7, 0}}));

    const EffectMix mix{"m", "M",
                        {layer(wgsl("fn render(index: u32) -> vec3f { return vec3f(f32(index) * 10.0, 0.0, 40.0); }"), Blend::normal),
                         layer(js("function render(f) { return [[0, 5, 1], [0, 6, 2], [0, 7, 3]]; }", {}, "script"), Blend::add)},
                        std::nullopt, std::nullopt};
    ASSERT_TRUE(preview.run(mix).isMessage(GL_ACTION_SUCCESS));
    // For light 2 the shader gives (20, 0, 40) and the script adds (0, 7, 3), which makes (20, 7,
    // 43).
    EXPECT_EQ(preview.nextFrame(), (Colors{{0, 5, 41}, {10, 6, 42}, {20, 7, 43}}));
}

TEST(WgslPreview, AShaderThatDoesNotCompileFailsTheRunWithItsLine) {
    Preview preview(1);
    // A working effect plays first, so that the last check can tell whether the failed run left it
    // in place.
    ASSERT_TRUE(preview.run(wgsl("fn render(index: u32) -> vec3f { return vec3f(5.0); }")).isMessage(GL_ACTION_SUCCESS));
    const Node failed = preview.run(wgsl("// first\nfn render(index: u32) -> vec3f {\n  return vec3f(nope);\n}", "bad"));
    ASSERT_TRUE(failed.isMessage(GL_ACTION_ERROR)) << failed.toString();
    const auto error = toItem(failed);
    EXPECT_EQ(error.tag, 0);
    EXPECT_EQ(error.effectId, "bad");
    EXPECT_THAT(error.lines, testing::ElementsAre(3));
    EXPECT_THAT(error.message, testing::HasSubstr("line 3, column 16: unresolved value 'nope'"));
    EXPECT_EQ(preview.nextFrame(), (Colors{{5, 5, 5}}));
}

TEST(WgslPlayingScene, AFixtureMixOfWgslAndJavaScriptLayersRenders) {
    Scene scene;
    scene.id = 78;
    scene.name = "Live";
    scene.colorScheme = scheme();
    scene.fixtures = {{"strip", FixtureState{std::nullopt, 1.0, true}}};
    // The key "strip" ties the fixture state, the mix and the light count set below together, and
    // the mix repeats the scene's id 78.
    scene.effectMixes = {
        {"strip", EffectMix{"a", "A",
                            {layer(wgsl("fn render(index: u32) -> vec3f { return frame.colors.primary; }"), Blend::normal),
                             layer(js("function render(f) { const o = []; for (let i = 0; i < f.count; i++) o.push([0, i, 0]); return o; }",
                                      {}, "script"),
                                   Blend::add)},
                            78, "strip"}}};
    gl::playback::setFixtureLightCount("strip", 4);
    auto &playing = gl::library::PlayingScene::instance();
    const auto before = playing.scene();
    playing.set(scene);
    // Only one frame is rendered, so both layers must have started and been blended within this
    // call for the check to hold.
    gl::playback::renderPlayingScene(gl::render::FrameInput{1.0, 0, {}});
    EXPECT_EQ(gl::playback::fixtureFrame("strip"),
              (std::vector<RgbColor>{{200, 10, 20}, {200, 11, 20}, {200, 12, 20}, {200, 13, 20}}));
    playing.set(before);
}

TEST(WgslLibrary, TheFirstRunWgslEffectsPlay) {
    for (const char *id : {"effect-gpu-wave", "effect-gpu-spectrum"}) {
        SCOPED_TRACE(id);
        const auto e = gl::library::require<Effect>(gl::library::kEffects, id, "effect");
        EXPECT_EQ(e.runtime, EffectRuntime::wgsl);
        gl::render::AudioInput audio;
        // All four bands are at 1, so an effect that takes its brightness from sound has something
        // to show at time 0.
        audio.instant = {1, 1, 1, 1};
        auto started = gl::render::startEffect(e, scheme());
        ASSERT_FALSE(started.error.has_value()) << std::get<EffectError_CompileError>(*started.error).message;
        const auto frame = frameOf(*started.instance, 40, 0, audio);
        EXPECT_NE(frame[0], (RgbColor{0, 0, 0}));
    }
}

TEST(WgslDocumentation, DescribesTheInterfaceAndItsExampleRuns) {
    const Effect e{"doc", std::nullopt, "Doc", EffectRuntime::wgsl, "",
                   {EffectParameter_Float{"my speed", 0.25, 0, 1}, EffectParameter_Boolean{"loop", true}}};
    gl_reply_object *reply = engine_wire__effect__effect_get_data_documentation(gl::model::test::encode(e), gl::model::test::encode(scheme()));
    const Node doc = gltest::toNode(reply);
    // The reply is freed only after it has been turned into a Node; everything below reads the
    // Node.
    engine_free_sync_reply(reply);
    ASSERT_TRUE(doc.isMessage(GL_ACTION_SUCCESS)) << doc.toString();
    const std::string text = doc.payload().text;
    EXPECT_THAT(text, testing::HasSubstr("fn render(index: u32) -> vec3f"));
    EXPECT_THAT(text, testing::HasSubstr("`frame.params.my_speed`: `f32` from 0 to 1, now 0.25 (the parameter \"my speed\")"));
    EXPECT_THAT(text, testing::HasSubstr("`frame.params.loop_`: `u32`, 1 for true and 0 for false, now 1"));
    EXPECT_THAT(text, testing::HasSubstr("`frame.colors.primary`: vec3f(200, 10, 20)"));

    const auto begin = text.find("```wgsl\n"), end = text.rfind("```");
    ASSERT_NE(begin, std::string::npos);
    const std::string example = text.substr(begin + 8, end - begin - 8);
    // The example is started without parameters, so it can use only what the interface gives
    // without them, not my_speed or loop_.
    auto started = gl::render::startEffect(wgsl(example), scheme());
    ASSERT_FALSE(started.error.has_value()) << std::get<EffectError_CompileError>(*started.error).message;
    const auto frame = frameOf(*started.instance, 8, 0.0);
    EXPECT_EQ(frame.size(), 8u);
    EXPECT_NE(frame[0], frame[2]); // a wave, not one colour
}

} // namespace
