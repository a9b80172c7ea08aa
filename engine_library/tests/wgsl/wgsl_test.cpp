// The WGSL effect runtime on Dawn: what a shader sees and returns, its compile errors at
// their lines, and how endless, failing or hostile shaders end.
#include "runtime_support.hpp"

#include "render/wgsl_program.hpp"
#include "render/wgsl_runtime.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

namespace {

using namespace gltest::runtime;
using gl::render::Rgb;
using gl::render::startEffect;
using testing::HasSubstr;

constexpr int kRuntimeExceeded = 3, kParked = 4;

Effect wgsl(std::string source, std::vector<EffectParameter> parameters = {}, std::string id = "fx") {
    return Effect{std::move(id), std::nullopt, "Test", EffectRuntime::wgsl, std::move(source), std::move(parameters)};
}

std::string compileMessage(const gl::render::StartedEffect &r) {
    if (!r.error) return {};
    if (auto *c = std::get_if<EffectError_CompileError>(&*r.error)) return c->message;
    return "another error than a compile error";
}

std::unique_ptr<gl::render::EffectInstance> started(const Effect &e, const gl::render::RuntimeLimits &limits = {}) {
    auto r = startEffect(e, scheme(), limits);
    EXPECT_FALSE(r.error.has_value()) << compileMessage(r);
    return std::move(r.instance);
}

std::vector<Rgb> rawFrame(gl::render::EffectInstance &effect, size_t count, double now = 0,
                          gl::render::AudioInput audio = {}) {
    std::vector<Rgb> out;
    effect.render(gl::render::FrameInput{now, count, audio}, out);
    return out;
}

TEST(WgslRuntime, DawnStartsOnABackendThatComputes) {
    EXPECT_EQ(gl::render::wgsl::gpuFailure(), "");
    EXPECT_NE(gl::render::wgsl::gpuDescription(), "");
}

// The shader's colour per light, worked out on the CPU in 32-bit floats as the GPU does.
using Reference = std::function<std::array<float, 3>(uint32_t index, uint32_t count)>;

struct Sample {
    const char *what;
    std::string source;
    std::vector<EffectParameter> parameters;
    uint32_t count;
    Reference reference;
    double now = 0;
    gl::render::AudioInput audio = {};
};

TEST(WgslRuntime, SampleShadersMatchTheirCpuReference) {
    gl::render::AudioInput audio;
    audio.instant = {0.25, 0.5, 0.75, 1.0};
    audio.averages[4] = {0.125, 0, 0, 0.625};
    audio.beat = true;
    const std::vector<Sample> samples = {
        {"the index and constant channels", "fn render(index: u32) -> vec3f { return vec3f(f32(index) * 10.0, 255.0, 3.0); }",
         {}, 20, [](uint32_t i, uint32_t) { return std::array<float, 3>{float(i) * 10.0f, 255, 3}; }},
        {"channels clamped and rounded, not finite black",
         "fn render(index: u32) -> vec3f {\n  let z = f32(index) - f32(index);\n  return vec3f(300.0, -5.0, 127.6) + "
         "select(vec3f(0.0), vec3f(1.0 / z, 0.0, 0.0), index == 1u);\n}",
         {}, 2, [](uint32_t i, uint32_t) {
             return i == 1 ? std::array<float, 3>{INFINITY, -5, 127.6f} : std::array<float, 3>{300, -5, 127.6f};
         }},
        {"hsv wraps the hue like the JavaScript one",
         "fn render(index: u32) -> vec3f {\n  switch index {\n    case 0u: { return hsv(0.0, 1.0, 1.0); }\n"
         "    case 1u: { return hsv(1.0 / 3.0, 1.0, 1.0); }\n    case 2u: { return hsv(1.5, 1.0, 1.0); }\n"
         "    default: { return hsv(0.25, 0.0, 0.5); }\n  }\n}",
         {}, 4, [](uint32_t i, uint32_t) {
             const std::array<float, 3> expected[] = {{255, 0, 0}, {0, 255, 0}, {0, 255, 255}, {127.5f, 127.5f, 127.5f}};
             return expected[i];
         }},
        {"the count and the scheme's colours, a missing role black",
         "fn render(index: u32) -> vec3f {\n  if index == 0u { return frame.colors.primary; }\n"
         "  if index + 1u == frame.count { return frame.colors.secondary; }\n  return frame.colors.custom;\n}",
         {}, 5, [](uint32_t i, uint32_t n) {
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
             const std::array<float, 3> expected[] = {{0, 0, 255}, {200, 10, 20}, {50, 7, 9}, {0.3f, -4, 3}};
             return expected[i];
         }},
        {"time, bands, averages and the beat",
         "fn render(index: u32) -> vec3f {\n  let b = frame.bands;\n  if index == 0u { return vec3f(b.high, b.midHigh, b.low) * 200.0; }\n"
         "  return vec3f(frame.averages[4].high * 800.0, f32(frame.beat) * 40.0 + f32(frame.downbeat), frame.time * 10.0);\n}",
         {}, 2, [](uint32_t i, uint32_t) {
             return i == 0 ? std::array<float, 3>{50, 100, 200} : std::array<float, 3>{100, 40, 0};
         }, 12.5, audio},
        {"integer division by zero is WGSL's defined e1, the remainder 0",
         "fn render(index: u32) -> vec3f {\n  let zero = i32(index) - i32(index);\n  return vec3f(f32((i32(index) + 3) / zero), f32(7 % zero), 0.0);\n}",
         {}, 3, [](uint32_t i, uint32_t) { return std::array<float, 3>{float(i + 3), 0, 0}; }},
    };
    for (const auto &s : samples) {
        SCOPED_TRACE(s.what);
        auto fx = started(wgsl(s.source, s.parameters));
        ASSERT_TRUE(fx);
        const auto out = rawFrame(*fx, s.count, s.now, s.audio);
        ASSERT_EQ(out.size(), s.count);
        for (uint32_t i = 0; i < s.count; ++i) {
            const auto ref = s.reference(i, s.count);
            SCOPED_TRACE("light " + std::to_string(i));
            EXPECT_NEAR(out[i].r, gl::render::outputChannel(ref[0]), 1e-5);
            EXPECT_NEAR(out[i].g, gl::render::outputChannel(ref[1]), 1e-5);
            EXPECT_NEAR(out[i].b, gl::render::outputChannel(ref[2]), 1e-5);
        }
    }
}

TEST(WgslRuntime, TimeCountsFromTheFirstFrameAndDeltaFromTheLast) {
    auto fx = started(wgsl("fn render(index: u32) -> vec3f { return vec3f(frame.time * 10.0, frame.delta * 100.0, 0.0); }"));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1, 100.0), (std::vector<RgbColor>{{0, 0, 0}}));
    EXPECT_EQ(frameOf(*fx, 1, 101.5), (std::vector<RgbColor>{{15, 150, 0}}));
    EXPECT_EQ(frameOf(*fx, 1, 102.0), (std::vector<RgbColor>{{20, 50, 0}}));
}

TEST(WgslRuntime, ANewSchemeReachesTheRunningShader) {
    auto fx = started(wgsl("fn render(index: u32) -> vec3f { return frame.params.c; }",
                           {EffectParameter_Color{"c", ColorReference{ColorRole::primary, std::nullopt}}}));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{200, 10, 20}}));
    fx->setScheme(EffectColorScheme{"t", "T", {{ColorRole::primary, {1, 2, 3}}}});
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{1, 2, 3}}));
}

TEST(WgslRuntime, StripsOfManySizesIncludingNoneAndMoreThanTheBuffersHeld) {
    auto fx = started(wgsl("fn render(index: u32) -> vec3f { return vec3f(f32(index % 256u), 1.0, 2.0); }"));
    ASSERT_TRUE(fx);
    for (size_t count : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(10000), size_t(3)}) {
        SCOPED_TRACE(count);
        const auto out = frameOf(*fx, count);
        ASSERT_EQ(out.size(), count);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], (RgbColor{uint8_t(i % 256), 1, 2}));
    }
}

struct Broken {
    const char *what;
    std::string source;
    std::vector<int32_t> lines;
    const char *text;
    std::vector<EffectParameter> parameters = {};
};

TEST(WgslRuntime, CompileErrorsNameTheirLineAndColumn) {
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto r = startEffect(wgsl(c.source, c.parameters), scheme());
        ASSERT_TRUE(r.error.has_value());
        const auto *e = std::get_if<EffectError_CompileError>(&*r.error);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->lineNumbers, c.lines);
        EXPECT_THAT(e->message, HasSubstr(c.text));
        EXPECT_EQ(e->effectId, "fx");
    }
}

TEST(WgslRuntime, EndlessLoopsEndAtTheLoopLimit) {
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"loop", "fn render(index: u32) -> vec3f {\n  var n = 0u;\n  loop { n += 1u; }\n  return vec3f(f32(n) / 1024.0);\n}"},
        {"while", "fn render(index: u32) -> vec3f {\n  var n = 0u;\n  while true { n += 1u; }\n  return vec3f(f32(n) / 1024.0);\n}"},
        {"nested for, in a function of its own",
         "fn count() -> u32 {\n  var n = 0u;\n  for (var i = 0u; i < 1000000u; i++) {\n    for (var j = 0u; j < 1000000u; j++) { n += 1u; }\n  }\n"
         "  return n;\n}\nfn render(index: u32) -> vec3f { return vec3f(f32(count()) / 1024.0); }"},
    };
    for (const auto &[what, source] : cases) {
        SCOPED_TRACE(what);
        auto fx = started(wgsl(source));
        ASSERT_TRUE(fx);
        const auto out = frameOf(*fx, 300);
        ASSERT_EQ(out.size(), 300u);
        const auto limit = uint8_t(std::lround(gl::render::wgsl::kLoopLimit / 1024.0));
        EXPECT_EQ(out[0], (RgbColor{limit, limit, limit}));
        EXPECT_EQ(out[299], out[0]);
        EXPECT_FALSE(fx->parked());
    }
}

TEST(WgslRuntime, WritesOutOfBoundsStayInsideTheShadersOwnMemory) {
    ErrorStream stream;
    auto other = started(wgsl("fn render(index: u32) -> vec3f { return vec3f(9.0, 8.0, f32(index)); }", {}, "other"));
    auto wild = started(wgsl("fn render(index: u32) -> vec3f {\n  var a: array<f32, 4>;\n  a[index + 1000u] = 200.0;\n"
                             "  gl_lights[index + 100000u] = vec4f(1.0);\n  return vec3f(a[0], a[3], 1.0);\n}",
                             {}, "wild"));
    ASSERT_TRUE(other && wild);
    for (int frame = 0; frame < 3; ++frame) {
        other->begin({0, 4});
        wild->begin({0, 4});
        std::vector<Rgb> a, b;
        other->finish(a);
        wild->finish(b);
        ASSERT_EQ(a.size(), 4u);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(gl::render::toRgbColor(a[i]), (RgbColor{9, 8, uint8_t(i)}));
        ASSERT_EQ(b.size(), 4u);
        for (const auto &c : b) EXPECT_DOUBLE_EQ(c.b, 1.0 / 255); // its own colour, whatever the clamped write left
    }
    EXPECT_TRUE(stream.items().empty());
}

TEST(WgslRuntime, FramesOverTheBudgetAreExceededThenTheEffectIsParked) {
    ErrorStream stream;
    gl::render::RuntimeLimits limits;
    limits.frameBudget = std::chrono::microseconds(1); // no GPU answers that fast
    auto fx = started(wgsl("fn render(index: u32) -> vec3f { return vec3f(1.0); }", {}, "slow"), limits);
    ASSERT_TRUE(fx);
    for (int i = 0; i < 4 && !fx->parked(); ++i) EXPECT_EQ(frameOf(*fx, 10), std::vector<RgbColor>(10));
    EXPECT_TRUE(fx->parked());
    const auto items = stream.items(3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].tag, kRuntimeExceeded);
    EXPECT_EQ(items[1].tag, kRuntimeExceeded);
    EXPECT_EQ(items[2].tag, kParked);
    EXPECT_EQ(items[2].effectId, "slow");
    EXPECT_EQ(frameOf(*fx, 2), std::vector<RgbColor>(2)); // parked: black, nothing more posted
    EXPECT_EQ(stream.items().size(), 3u);
}

TEST(WgslRuntime, ManyEffectsSideBySideEachGetTheirOwnColours) {
    std::vector<std::unique_ptr<gl::render::EffectInstance>> effects;
    for (int k = 0; k < 6; ++k)
        effects.push_back(started(wgsl("fn render(index: u32) -> vec3f { return vec3f(" + std::to_string(k * 10) +
                                           ".0, f32(index), 0.0); }",
                                       {}, "fx" + std::to_string(k))));
    for (auto &fx : effects) fx->begin({0, 100});
    for (size_t k = 0; k < effects.size(); ++k) {
        std::vector<Rgb> out;
        effects[k]->finish(out);
        ASSERT_EQ(out.size(), 100u);
        EXPECT_EQ(gl::render::toRgbColor(out[42]), (RgbColor{uint8_t(k * 10), 42, 0}));
    }
}

} // namespace
