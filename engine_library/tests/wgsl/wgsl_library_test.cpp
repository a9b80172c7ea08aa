// WGSL effects in the engine's library and scenes: the playing scene mixing WGSL and
// JavaScript layers, the first-run library's WGSL effects, and the data documentation,
// whose example must run as written.
#include "render/effect_workers.hpp"
#include "../model/encode.hpp"
#include "modules/library_documents.hpp"
#include "playback/playback.hpp"
#include "playback/scene_state.hpp"
#include "runtime_support.hpp"

#include <gmock/gmock.h>

namespace {

using namespace gltest::runtime;
using gltest::Node;
using gltest::callAndWait;

// The third member stays empty, so the layers built here differ only in their effect and their
// blend.
Layer layer(Effect effect, Blend blend) { return Layer{"L", std::move(effect), {}, blend}; }

TEST(WgslPlayingScene, AFixtureMixOfWgslAndJavaScriptLayersRenders) {
    Scene scene;
    scene.id = 78;
    scene.name = "Live";
    scene.colorScheme = scheme();
    scene.fixtures = {{"strip", FixtureState{std::nullopt, 1.0, true}}};
    scene.effectMixes = {
        {"strip", EffectMix{"a", "A",
                            {layer(wgsl("fn render(index: u32) -> vec3f { return frame.colors.primary; }", {}, "gpu"), Blend::normal),
                             layer(js("function render(f) { const o = []; for (let i = 0; i < f.count; i++) o.push([0, i, 0]); return o; }",
                                      {}, "script"),
                                   Blend::add)},
                            78, "strip"}}};
    gl::playback::setFixtureLightCount("strip", 4);
    auto &playing = gl::library::PlayingScene::instance();
    // PlayingScene is one shared instance, so the scene it held is kept and put back at the end.
    // The check in between uses EXPECT, which lets the restore run even when the colours differ.
    const auto before = playing.scene();
    playing.set(scene);
    gl::playback::renderPlayingScene(gl::render::FrameInput{0.9, 0, {}}); // hands the starts over
    gl::render::awaitEffectStarts();
    // This second frame, rendered once the starts are done, is the one whose colours are checked.
    gl::playback::renderPlayingScene(gl::render::FrameInput{1.0, 0, {}});
    // The shader gives each light the scheme's primary colour (200, 10, 20) and the script adds
    // [0, i, 0] to it: light 3 gets green 10 + 3 = 13, while red and blue stay as they were.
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
        audio.instant = {1, 1, 1, 1};
        auto started = gl::render::startEffect(e, scheme());
        // A failed start has to end the test here, because the instance is dereferenced next. The
        // streamed message is evaluated only on failure, so the error is read only when there is
        // one.
        ASSERT_FALSE(started.error.has_value()) << std::get<EffectError_CompileError>(*started.error).message;
        const auto frame = frameOf(*started.instance, 40, 0, audio);
        EXPECT_NE(frame[0], (RgbColor{0, 0, 0}));
    }
}

TEST(WgslDocumentation, DescribesTheInterfaceAndItsExampleRuns) {
    // A WGSL identifier cannot hold a space, and loop is a keyword of the language, so both names
    // have to come out changed: my_speed and loop_.
    const Effect e{"doc", std::nullopt, "Doc", EffectRuntime::wgsl, "",
                   {EffectParameter_Float{"my speed", 0.25, 0, 1}, EffectParameter_Boolean{"loop", true}}};
    gl_reply_object *reply = engine_wire__effect__effect_get_data_documentation(gl::model::test::encode(e), gl::model::test::encode(scheme()));
    const Node doc = gltest::toNode(reply);
    engine_free_sync_reply(reply);
    ASSERT_TRUE(doc.isMessage(GL_ACTION_SUCCESS)) << doc.toString();
    const std::string text = doc.payload().text;
    EXPECT_THAT(text, testing::HasSubstr("fn render(index: u32) -> vec3f"));
    EXPECT_THAT(text, testing::HasSubstr("`frame.params.my_speed`: `f32` from 0 to 1, now 0.25 (the parameter \"my speed\")"));
    EXPECT_THAT(text, testing::HasSubstr("`frame.params.loop_`: `u32`, 1 for true and 0 for false, now 1"));
    EXPECT_THAT(text, testing::HasSubstr("`frame.colors.primary`: vec3f(200, 10, 20)"));

    const auto begin = text.find("```wgsl\n"), end = text.rfind("```");
    ASSERT_NE(begin, std::string::npos);
    // The opening fence with its newline is 8 characters long, so the cut starts at the first line
    // of code. The end is the last fence in the text, so the example has to be the last fenced
    // block.
    const std::string example = text.substr(begin + 8, end - begin - 8);
    auto started = gl::render::startEffect(wgsl(example, {}, "gpu"), scheme());
    ASSERT_FALSE(started.error.has_value()) << std::get<EffectError_CompileError>(*started.error).message;
    const auto frame = frameOf(*started.instance, 8, 0.0);
    EXPECT_EQ(frame.size(), 8u);
    EXPECT_NE(frame[0], frame[2]); // a wave, not one colour
}

} // namespace
