// WGSL effects against the engine library itself, through its entry points only: shaders
// on previews render their CPU reference, compile errors name their line and column,
// endless loops and wild writes end in a defined frame without touching another preview,
// and a mix plays WGSL and JavaScript layers together.
#include "../model/encode.hpp"
#include "../runtime/preview_support.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

namespace {

using namespace gltest::preview;
using namespace gl::model;
using Colors = std::vector<std::array<int64_t, 3>>;
using testing::HasSubstr;

// The default id "fx" is what the compile error test expects in the error; effects playing beside
// it are given other ids.
Effect wgsl(std::string source, std::vector<EffectParameter> parameters = {}, std::string id = "fx") {
    return Effect{std::move(id), std::nullopt, "Test", EffectRuntime::wgsl, std::move(source), std::move(parameters)};
}

// The engine's rounding of a channel (0 to 255, halves up, not finite 0) as 0..1.
double channel(double v) {
    // Written as !(v > 0) so that NaN, which fails every comparison, also ends up as 0 along with
    // negatives. Infinity has to be caught here, or the next line would make it full brightness.
    // 127.6 gives floor(128.1) / 255, that is 128 / 255.
    if (!(v > 0) || v == INFINITY) return 0;
    return v >= 255 ? 1 : std::floor(v + 0.5) / 255;
}

// Only two roles are filled; the sample that reads the custom role relies on its absence.
EffectColorScheme scheme() {
    return EffectColorScheme{"s", "Scheme", {{ColorRole::primary, {200, 10, 20}}, {ColorRole::secondary, {0, 0, 255}}}};
}

// A preview playing one effect (against the scheme above); its frames.
class Playing {
public:
    // The scheme is sent first and its reply awaited, so the effect runs with the colours already
    // in place. The reply to the run is kept rather than checked, because the tests decide whether
    // it should have succeeded.
    Playing(uint32_t lights, const Effect &effect) : handle_(lights), sink_(handle_.stream()) {
        callAndWait([&](int64_t port) {
            engine_wire__fixture_preview__FixturePreview_set_color_scheme(port, handle_.pass(), gl::model::test::encode(scheme()));
        });
        reply_ = callAndWait([&](int64_t port) {
            engine_wire__fixture_preview__FixturePreview_run_effect(port, handle_.pass(), gl::model::test::encode(effect));
        });
    }
    // No scheme is set here, so a mix played this way should not be expected to show the colours
    // above.
    Playing(uint32_t lights, const EffectMix &mix) : handle_(lights), sink_(handle_.stream()) {
        reply_ = callAndWait([&](int64_t port) {
            engine_wire__fixture_preview__FixturePreview_run_effect_mix(port, handle_.pass(), gl::model::test::encode(mix));
        });
    }
    // The preview goes first and the port its stream was opened on after it.
    ~Playing() {
        handle_.remove();
        gltest::closePort(sink_);
    }
    // A copy would remove the same preview and close the same port a second time.
    Playing(const Playing &) = delete;
    Playing &operator=(const Playing &) = delete;

    const Node &reply() const { return reply_; }
    // A frame rendered after the run.
    Colors frame() const { return colorsOf(frameRenderedAfterNow(sink_)); }
    const Handle &handle() const { return handle_; }

private:
    // Must stay declared before sink_: members are initialised in this order, and sink_ comes from
    // handle_.stream().
    Handle handle_;
    int64_t sink_;
    Node reply_;
};

// The shader's colour per light, worked out on the CPU in 32-bit floats as the GPU does.
using Reference = std::function<std::array<float, 3>(uint32_t index, uint32_t count)>;

// One shader with the light count to run it at and the function that gives the expected colours.
// The reference returns raw channels, before clamping and rounding; channel() applies those.
struct Sample {
    const char *what;
    std::string source;
    std::vector<EffectParameter> parameters;
    uint32_t count;
    Reference reference;
};

// Each shader plays on a preview of its own, and every channel of every light is compared with the
// reference.
TEST(WgslEngine, SampleShadersRenderTheirCpuReference) {
    const std::vector<Sample> samples = {
        {"the index and constant channels", "fn render(index: u32) -> vec3f { return vec3f(f32(index) * 10.0, 255.0, 3.0); }",
         {}, 20, [](uint32_t i, uint32_t) { return std::array<float, 3>{float(i) * 10.0f, 255, 3}; }},
        {"channels clamped and rounded, not finite black",
         "fn render(index: u32) -> vec3f {\n  let z = f32(index) - f32(index);\n  return vec3f(300.0, -5.0, 127.6) + "
         "select(vec3f(0.0), vec3f(1.0 / z, 0.0, 0.0), index == 1u);\n}",
         {}, 2, [](uint32_t i, uint32_t) {
             // On light 1 the shader divides by index minus index, a zero known only at run time,
             // so red becomes infinite and must show as 0. Light 0 keeps 300, which clamps to 255.
             // Green is -5 and ends as 0 on both, and blue 127.6 rounds to 128.
             return i == 1 ? std::array<float, 3>{INFINITY, -5, 127.6f} : std::array<float, 3>{300, -5, 127.6f};
         }},
        {"hsv wraps the hue like the JavaScript one",
         "fn render(index: u32) -> vec3f {\n  switch index {\n    case 0u: { return hsv(0.0, 1.0, 1.0); }\n"
         "    case 1u: { return hsv(1.0 / 3.0, 1.0, 1.0); }\n    case 2u: { return hsv(1.5, 1.0, 1.0); }\n"
         "    default: { return hsv(0.25, 0.0, 0.5); }\n  }\n}",
         {}, 4, [](uint32_t i, uint32_t) {
             // Hue counts in turns: 1.5 wraps to 0.5, which is cyan. With no saturation the hue
             // does not matter, and value 0.5 gives 127.5 in all channels, which rounds up to 128.
             const std::array<float, 3> expected[] = {{255, 0, 0}, {0, 255, 0}, {0, 255, 255}, {127.5f, 127.5f, 127.5f}};
             return expected[i];
         }},
        {"the count and the scheme's colours, a missing role black",
         "fn render(index: u32) -> vec3f {\n  if index == 0u { return frame.colors.primary; }\n"
         "  if index + 1u == frame.count { return frame.colors.secondary; }\n  return frame.colors.custom;\n}",
         {}, 5, [](uint32_t i, uint32_t n) {
             // Of five lights, 0 shows primary and 4 secondary. Lights 1 to 3 read the custom
             // role, which the scheme lacks, and get black.
             return i == 0 ? std::array<float, 3>{200, 10, 20} : i + 1 == n ? std::array<float, 3>{0, 0, 255} : std::array<float, 3>{0, 0, 0};
         }},
        {"parameters of every kind, the names made WGSL names",
         "fn render(index: u32) -> vec3f {\n  let p = frame.params;\n  switch index {\n    case 0u: { return p.tint; }\n"
         "    case 1u: { return p.pal[1]; }\n    case 2u: { return vec3f(p.level * 100.0, f32(p.steps), select(1.0, 9.0, p.on == 1u)); }\n"
         "    default: { return vec3f(p.my_speed, f32(p.loop_), p.pal[0].b); }\n  }\n}",
         {EffectParameter_Color{"tint", ColorReference{ColorRole::secondary, std::nullopt}},
          EffectParameter_Palette{"pal", {RgbColor{1, 2, 3}, ColorReference{ColorRole::primary, std::nullopt}}},
          EffectParameter_Float{"level", 0.5, 0, 1}, EffectParameter_Integer{"steps", 7, 0, 10},
          EffectParameter_Boolean{"on", true}, EffectParameter_Float{"my speed", 0.3, 0, 1},
          EffectParameter_Integer{"loop", -4, -10, 10}},
         4, [](uint32_t i, uint32_t) {
             // Light 0 and light 1 show colour references resolved through the scheme: tint to
             // secondary, the palette's second entry to primary. Light 2 is 0.5 * 100, the 7
             // steps, and 9 because the boolean arrives as 1u. Light 3 reads "my speed" as
             // my_speed and "loop", a WGSL keyword, as loop_; its 0.3 and -4 both end as 0, so
             // only the blue 3 of the palette's first colour is lit.
             const std::array<float, 3> expected[] = {{0, 0, 255}, {200, 10, 20}, {50, 7, 9}, {0.3f, -4, 3}};
             return expected[i];
         }},
        {"integer division by zero is WGSL's defined e1, the remainder 0",
         "fn render(index: u32) -> vec3f {\n  let zero = i32(index) - i32(index);\n  return vec3f(f32((i32(index) + 3) / zero), f32(7 % zero), 0.0);\n}",
         {}, 3, [](uint32_t i, uint32_t) { return std::array<float, 3>{float(i + 3), 0, 0}; }},
    };
    for (const auto &s : samples) {
        SCOPED_TRACE(s.what);
        Playing preview(s.count, wgsl(s.source, s.parameters));
        ASSERT_TRUE(preview.reply().isMessage(GL_ACTION_SUCCESS)) << effectErrorOf(preview.reply().payload()).message;
        const Colors out = preview.frame();
        // Has to stop the test on a mismatch, as the loop below indexes the frame by light.
        ASSERT_EQ(out.size(), s.count);
        for (uint32_t i = 0; i < s.count; ++i) {
            SCOPED_TRACE("light " + std::to_string(i));
            const auto ref = s.reference(i, s.count);
            // One step of a channel is 1 / 255, about 0.004, so the tolerance absorbs floating
            // point error only: a channel that is off by one fails.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[i][k] / 255.0, channel(ref[k]), 1e-5) << "channel " << k;
        }
    }
}

// A source that must be refused, the lines the error must carry, and a piece of its message. The
// parameters default to none so that most rows can leave them out.
struct Broken {
    const char *what;
    std::string source;
    std::vector<int32_t> lines;
    const char *text;
    std::vector<EffectParameter> parameters = {};
};

TEST(WgslEngine, ShadersThatDoNotCompileFailTheRunWithTheirLineAndColumn) {
    // In the row about columns, nope stands at character 41 but at byte 42, because é takes two
    // bytes; anything the engine adds to the loop must not shift the count either. The NUL row
    // passes a length of 55, without which the string would end before the NUL; it keeps the NUL
    // and the newline and leaves out the closing brace, yet the NUL is what gets reported. The
    // last row is valid WGSL followed by 1048576 spaces, so its size alone fails it.
    const std::vector<Broken> cases = {
        {"an unknown name", "fn render(index: u32) -> vec3f {\n  let a = 1.0;\n  return undefined_thing;\n}\n", {3},
         "line 3, column 10: unresolved value 'undefined_thing'"},
        {"a syntax error", "fn render(index: u32) -> vec3f {\n  return vec3f(1.0;\n}\n", {2}, "line 2"},
        {"a type error", "fn render(index: u32) -> vec3f {\n\n  let x: i32 = 1.5;\n  return vec3f(0.0);\n}\n", {3},
         "line 3"},
        {"a parameter used as the wrong kind",
         "fn render(index: u32) -> vec3f {\n  let n: i32 = frame.params.level;\n  return vec3f(0.0);\n}\n", {2}, "line 2",
         {EffectParameter_Float{"level", 0.5, 0, 1}}},
        {"a parameter that does not exist", "fn render(index: u32) -> vec3f {\n  return frame.params.nope;\n}\n", {2},
         "line 2", {EffectParameter_Float{"level", 0.5, 0, 1}}},
        {"a constant index out of bounds",
         "fn render(index: u32) -> vec3f {\n  var a: array<f32, 4>;\n  a[7] = 1.0;\n  return vec3f(a[0]);\n}\n", {3},
         "line 3"},
        {"no render function", "fn draw(index: u32) -> vec3f { return vec3f(0.0); }\n", {1}, "fn render(index: u32) -> vec3f"},
        {"render of the wrong shape", "fn render(index: f32) -> vec3f { return vec3f(index); }\n", {1},
         "fn render(index: u32) -> vec3f"},
        {"columns count characters, not bytes, and skip the loop guard",
         "fn render(index: u32) -> vec3f {\n  for (var i = 0; i < 2; i++) { let é = nope; }\n  return vec3f(0.0);\n}\n",
         {2}, "line 2, column 41: unresolved value 'nope'"},
        {"a NUL byte", std::string("fn render(index: u32) -> vec3f {\n  return vec3f(0.0);\0\n}\n", 55), {2},
         "line 2: the program contains a NUL byte"},
        {"invalid UTF-8", "// ok\n// still ok\nfn render(index: u32) -> vec3f { return vec3f(0.0); } // \xC3\x28\n", {3},
         "line 3: the program is not valid UTF-8"},
        {"a megabyte of source", "fn render(index: u32) -> vec3f { return vec3f(0.0); }\n" + std::string(1 << 20, ' '),
         {1}, "a WGSL effect may be at most 262144 bytes"},
    };
    // All the broken shaders are sent to this one preview, so the check after the loop covers
    // every failed run before it.
    Playing other(1, wgsl("fn render(index: u32) -> vec3f { return vec3f(5.0); }", {}, "other"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Node failed = callAndWait([&](int64_t port) {
            engine_wire__fixture_preview__FixturePreview_run_effect(port, other.handle().pass(),
                                                                    gl::model::test::encode(wgsl(c.source, c.parameters)));
        });
        ASSERT_TRUE(failed.isMessage(GL_ACTION_ERROR)) << failed.toString();
        const auto e = effectErrorOf(failed.payload());
        EXPECT_EQ(e.tag, 0);
        // The error names the effect that failed, not "other", which is playing on the same
        // preview.
        EXPECT_EQ(e.effectId, "fx");
        // The whole list is compared, so an extra line reported for the same mistake fails too.
        EXPECT_EQ(e.lines, c.lines);
        EXPECT_THAT(e.message, HasSubstr(c.text));
    }
    EXPECT_EQ(other.frame(), (Colors{{5, 5, 5}})); // the effect that played before plays on
}

// A shader that never finishes by itself must still give a frame, with the value its variables had
// when the limit cut the loop off.
TEST(WgslEngine, EndlessLoopsEndAtTheLoopLimit) {
    // The count is divided by 1024 to fit a channel: 16384 becomes 16, where the bare count would
    // clamp to 255. Rounding also forgives a count that is one off, as 16383 / 1024 still gives
    // 16. In the nested case the total over both loops has to come to the same 16, so the inner
    // loop must not get a fresh allowance on each pass of the outer one.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"loop", "fn render(index: u32) -> vec3f {\n  var n = 0u;\n  loop { n += 1u; }\n  return vec3f(f32(n) / 1024.0);\n}"},
        {"while", "fn render(index: u32) -> vec3f {\n  var n = 0u;\n  while true { n += 1u; }\n  return vec3f(f32(n) / 1024.0);\n}"},
        {"nested for, in a function of its own",
         "fn count() -> u32 {\n  var n = 0u;\n  for (var i = 0u; i < 1000000u; i++) {\n    for (var j = 0u; j < 1000000u; j++) { n += 1u; }\n  }\n"
         "  return n;\n}\nfn render(index: u32) -> vec3f { return vec3f(f32(count()) / 1024.0); }"},
    };
    constexpr int64_t limit = 16; // 16384 iterations / 1024
    for (const auto &[what, source] : cases) {
        SCOPED_TRACE(what);
        // With 300 lights all expected to reach 16, the limit has to hold for each light
        // separately and not be used up by the first ones.
        Playing preview(300, wgsl(source));
        ASSERT_TRUE(preview.reply().isMessage(GL_ACTION_SUCCESS)) << effectErrorOf(preview.reply().payload()).message;
        EXPECT_THAT(preview.frame(), testing::Each(std::array<int64_t, 3>{limit, limit, limit}));
    }
}

// The indexes depend on the light, so unlike the constant index in the compile error cases these
// writes pass the compiler and have to be contained while the shader runs.
TEST(WgslEngine, WildWritesStayInsideTheShadersOwnMemory) {
    // Started first and playing throughout; its blue channel differs per light, so a stray write
    // or a mixed-up light would show in the comparison.
    Playing other(4, wgsl("fn render(index: u32) -> vec3f { return vec3f(9.0, 8.0, f32(index)); }", {}, "other"));
    Playing wild(4, wgsl("fn render(index: u32) -> vec3f {\n  var a: array<f32, 4>;\n  a[index + 1000u] = 200.0;\n"
                         "  gl_lights[index + 100000u] = vec4f(1.0);\n  return vec3f(a[0], 3.0, 1.0);\n}",
                         {}, "wild"));
    ASSERT_TRUE(wild.reply().isMessage(GL_ACTION_SUCCESS)) << effectErrorOf(wild.reply().payload()).message;
    // Several rounds, because damage from one frame might only show in a later one.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(other.frame(), (Colors{{9, 8, 0}, {9, 8, 1}, {9, 8, 2}, {9, 8, 3}}));
        // Red is left out on purpose: it reads a[0], whose value depends on where the out of range
        // write ended up.
        for (const auto &c : wild.frame()) EXPECT_EQ(c[2], 1); // its own colour, whatever the clamped writes left
    }
}

TEST(WgslEngine, AMixPlaysWgslAndJavaScriptLayersTogether) {
    // The WGSL layer lies at the bottom and the script's colours are added to it. Light 1 gets
    // {10, 0, 40} from the first and {0, 6, 2} from the second, together {10, 6, 42}. Each layer
    // has a channel where the other gives 0, and both contribute to blue, so a missing layer or a
    // wrong blend changes the result.
    const EffectMix mix{"m", "M",
                        {Layer{"gpu", wgsl("fn render(index: u32) -> vec3f { return vec3f(f32(index) * 10.0, 0.0, 40.0); }"), {},
                               Blend::normal},
                         Layer{"script",
                               Effect{"script", std::nullopt, "S", EffectRuntime::javascript,
                                      "function render(f) { return [[0, 5, 1], [0, 6, 2], [0, 7, 3]]; }", {}},
                               {}, Blend::add}},
                        std::nullopt, std::nullopt};
    Playing preview(3, mix);
    ASSERT_TRUE(preview.reply().isMessage(GL_ACTION_SUCCESS)) << preview.reply().toString();
    EXPECT_EQ(preview.frame(), (Colors{{0, 5, 41}, {10, 6, 42}, {20, 7, 43}}));
}

} // namespace
