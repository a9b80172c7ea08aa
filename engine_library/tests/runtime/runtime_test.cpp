// The JavaScript effect runtime: what a program sees and returns, its errors with
// their lines, and how overrunning or failing programs are stopped.
#include "core/clock.hpp"
#include "modules/effect_defaults.hpp"
#include "modules/library_documents.hpp"
#include "host/effect_host_channel.hpp"
#include "render/js_runtime.hpp"
#include "runtime_support.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

namespace {

using namespace gltest::runtime;
using gl::render::startEffect;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr int kCompileError = 0, kRuntimeError = 1, kRuntimeExceeded = 3, kParked = 4;

std::unique_ptr<gl::render::EffectInstance> started(const Effect &e, const EffectColorScheme &s = scheme(),
                                                    const gl::render::RuntimeLimits &limits = patientLimits()) {
    auto r = startEffect(e, s, limits);
    EXPECT_FALSE(r.error.has_value()) << gl::render::host::encodeError(*r.error); // its kind and text
    return std::move(r.instance);
}

struct Sample {
    const char *what;
    std::string source;
    std::vector<EffectParameter> parameters;
    size_t count;
    std::vector<RgbColor> expected;
};

TEST(EffectRuntime, SampleProgramsGiveTheExpectedColours) {
    const std::vector<Sample> samples = {
        {"channels clamped and rounded, a short answer padded black",
         "function render(f) { return [rgb(255, 0, 0), [300, -5, 127.6]]; }", {}, 3,
         {{255, 0, 0}, {255, 0, 128}, {0, 0, 0}}},
        {"a long answer is cut", "function render(f) { return [[1,1,1],[2,2,2],[3,3,3],[4,4,4]]; }", {}, 2,
         {{1, 1, 1}, {2, 2, 2}}},
        {"non-numbers and non-colours are black", "function render(f) { return ['x', [NaN, 'a', null], 7]; }", {}, 3,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"hsv wraps the hue", "function render(f) { return [hsv(0,1,1), hsv(1/3,1,1), hsv(1.5,1,1), hsv(0.25,0,0.5)]; }",
         {}, 4, {{255, 0, 0}, {0, 255, 0}, {0, 255, 255}, {128, 128, 128}}},
        {"mix and clamp", "function render(f) { return [mix([0,0,0],[255,100,50],0.5), [clamp(300,0,255), clamp(-4,0,9), 0]]; }",
         {}, 2, {{128, 50, 25}, {255, 0, 0}}},
        {"count and the scheme's colours, a missing role black",
         "function render(f) { const o = []; for (let i = 0; i < f.count; i++) o.push(i ? f.colors.custom : f.colors.primary); return o; }",
         {}, 2, {{200, 10, 20}, {0, 0, 0}}},
        {"parameters of every kind",
         "function render(f) { const p = f.params; return [p.tint, p.pal[1], [p.level * 100, p.steps, p.on ? 9 : 1]]; }",
         {EffectParameter_Color{"tint", ColorReference{ColorRole::secondary, std::nullopt}},
          EffectParameter_Palette{"pal", {RgbColor{1, 2, 3}, ColorReference{ColorRole::primary, std::nullopt}}},
          EffectParameter_Float{"level", 0.5, 0, 1}, EffectParameter_Integer{"steps", 7, 0, 10},
          EffectParameter_Boolean{"on", true}},
         3, {{0, 0, 255}, {200, 10, 20}, {50, 7, 9}}},
    };
    for (const auto &s : samples) {
        SCOPED_TRACE(s.what);
        auto fx = started(js(s.source, s.parameters));
        ASSERT_TRUE(fx);
        EXPECT_EQ(frameOf(*fx, s.count), s.expected);
    }
}

TEST(EffectRuntime, TopLevelStateTimeAndAudioReachTheProgram) {
    auto fx = started(js(R"(let frames = 0;
function render(f) {
  frames++;
  return [[frames, f.time * 100, f.delta * 100], [f.bands.low * 100, f.averages[4].high * 100, f.beat ? 1 : 2]];
})"));
    ASSERT_TRUE(fx);
    gl::render::AudioInput audio;
    audio.instant.low = 0.25;
    audio.averages[4].high = 0.5;
    audio.beat = true;
    EXPECT_EQ(frameOf(*fx, 2, 10.0, audio), (std::vector<RgbColor>{{1, 0, 0}, {25, 50, 1}}));
    EXPECT_EQ(frameOf(*fx, 2, 10.5), (std::vector<RgbColor>{{2, 50, 50}, {0, 0, 2}}));
}

TEST(EffectRuntime, TheBuiltInEffectsRunWithoutErrors) {
    ErrorStream stream;
    gltest::drainWorker(); // the library is read here, off the worker, while it is idle
    std::vector<Effect> effects = gl::library::all<Effect>(gl::library::kEffects);
    ASSERT_GE(effects.size(), 4u);
    effects.push_back(js(std::string(gl::library::kNewEffectSource), {}, "new"));
    EffectColorScheme full = scheme();
    for (int r = 2; r < 7; ++r) full.roles.emplace_back(static_cast<ColorRole>(r), RgbColor{90, 180, 255});
    gl::render::AudioInput audio;
    audio.instant = {0.9, 0.5, 0.5, 0.8};
    for (const auto &e : effects) {
        SCOPED_TRACE(e.name);
        auto fx = started(e, full);
        ASSERT_TRUE(fx);
        audio.beat = true;
        const auto first = frameOf(*fx, 50, 1.0, audio);
        audio.beat = false;
        const auto second = frameOf(*fx, 50, 1.1, audio);
        EXPECT_EQ(first.size(), 50u);
        EXPECT_NE(first, std::vector<RgbColor>(50)) << "all black";
        EXPECT_EQ(second.size(), 50u);
    }
    EXPECT_TRUE(stream.beforeMarker().empty());
}

// V8's compile of the effect's functions is not the frame's work: a render whose compile alone
// takes several frame budgets (a long branch that never runs, about 1 MiB) still plays its first frame.
TEST(EffectRuntime, AFirstFrameIsNotChargedTheCompileOfWhatItCalls) {
    ErrorStream stream;
    std::string source = "function render(f) {\n  let s = f.time, t = 0;\n  if (f.count < 0) {\n";
    for (int i = 0; i < 20000; ++i) source += "    s = s * 1.000001 + " + std::to_string(i) + "; t = (t ^ s) & 255;\n";
    source += "  }\n  return [[1, 2, 3]];\n}\n";
    auto fx = started(js(source));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{1, 2, 3}}));
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{1, 2, 3}}));
    EXPECT_TRUE(stream.beforeMarker().empty());
}

// The anonymous mappings of this process, as ranges.
std::set<std::pair<uintptr_t, uintptr_t>> anonymousMappings() {
    std::set<std::pair<uintptr_t, uintptr_t>> out;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long from = 0, to = 0, inode = 1;
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*x %*s %llu %n", &from, &to, &inode, &pathAt) >= 3 && inode == 0 &&
            (pathAt == 0 || line[size_t(pathAt)] != '/'))
            out.emplace(uintptr_t(from), uintptr_t(to));
    }
    return out;
}

// Heap pages placed at random addresses each need page tables of their own, which made every
// isolate's start costly: the pages of new effects (run here, in this process) lie together, in a
// few TiB of the address space (at random places, four isolates' pages spread over some 30; ASan's
// allocator adds a few regions of its own).
TEST(EffectRuntime, NewEffectsHeapPagesLieTogether) {
    const auto start = [](int i) {
        return gl::render::js::startEffect(js("function render(f) {}", {}, "fx" + std::to_string(i)), scheme(), patientLimits());
    };
    auto first = start(0); // V8's own set-up, once a process
    ASSERT_TRUE(first.instance);
    const auto before = anonymousMappings();
    std::vector<gl::render::StartedEffect> effects;
    for (int i = 1; i <= 4; ++i) {
        effects.push_back(start(i));
        ASSERT_TRUE(effects.back().instance);
    }
    std::set<uintptr_t> regions; // of 1 TiB, by the new mappings' ends
    size_t added = 0;
    for (const auto &range : anonymousMappings())
        if (!before.count(range)) {
            ++added;
            regions.insert(range.first >> 40);
            regions.insert((range.second - 1) >> 40);
        }
    EXPECT_GE(added, 1u);
    EXPECT_LE(regions.size(), 12u) << added << " new mappings";
}

TEST(EffectRuntime, AudioLevelsAreNormalisedByTheReference) {
    SignalData d;
    d.instant = {30, 120, -5, 47.5};
    d.average3 = {15, 0, 0, 0};
    d.reference = {60, 60, 0, 95};
    const auto in = gl::render::audioInput(d, false, true);
    EXPECT_DOUBLE_EQ(in.instant.high, 0.5);
    EXPECT_DOUBLE_EQ(in.instant.midHigh, 1.0); // clamped
    EXPECT_DOUBLE_EQ(in.instant.midLow, 0.0);  // no reference
    EXPECT_DOUBLE_EQ(in.instant.low, 0.5);
    EXPECT_DOUBLE_EQ(in.averages[2].high, 0.25);
    EXPECT_TRUE(in.downbeat);
    EXPECT_FALSE(in.beat);
}

TEST(EffectRuntime, TheSandboxOffersNoHostAccess) {
    auto fx = started(js(R"(var names = [typeof require, typeof print, typeof alert, typeof process, typeof module, typeof fetch,
  typeof setTimeout, typeof WebAssembly, typeof XMLHttpRequest, typeof Deno, typeof importScripts];
var imported = 0;
import('fs').then(function () { imported = 2; }, function () { imported = 1; });
function render(f) {
  var hidden = names.every(function (t) { return t === 'undefined'; });
  return [[hidden ? 1 : 2, imported, 0]];
})"));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{1, 1, 0}})); // the module import was refused
}

struct Broken {
    const char *what;
    EffectRuntime runtime;
    std::string source;
    const char *message;
    std::vector<int32_t> lines;
};

TEST(EffectRuntime, ProgramsThatDoNotStartGiveACompileErrorWithTheirLine) {
    const std::vector<Broken> cases = {
        {"syntax error", EffectRuntime::javascript, "// one\nfunction render(f) {\n  return [;\n}\n", "SyntaxError", {3}},
        {"top-level throw", EffectRuntime::javascript, "let a = 1;\nthrow new Error('boom');\nfunction render(f) {}\n",
         "boom", {2}},
        {"no render function", EffectRuntime::javascript, "let render = 4;\n", "render(frame)", {1}},
        {"WGSL without render", EffectRuntime::wgsl, "fn main() {}", "fn render(index: u32) -> vec3f", {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Effect e = js(c.source);
        e.runtime = c.runtime;
        const auto r = startEffect(e, scheme());
        EXPECT_FALSE(r.instance);
        ASSERT_TRUE(r.error.has_value());
        const auto *compile = std::get_if<EffectError_CompileError>(&*r.error);
        ASSERT_NE(compile, nullptr);
        EXPECT_EQ(compile->effectId, "fx");
        EXPECT_THAT(compile->message, HasSubstr(c.message));
        EXPECT_EQ(compile->lineNumbers, c.lines);
    }
}

TEST(EffectRuntime, RuntimeErrorsCarryTheLineAndParkTheEffectAfterThreeInARow) {
    ErrorStream stream;
    auto fx = started(js("function render(f) {\n  const x = 1;\n  if (f.time > 100) return [];\n  throw new Error('bad frame');\n}\n"));
    ASSERT_TRUE(fx);
    auto calling = started(js("function render(f) {\n  return nothing.here;\n}\n", {}, "fx2"));
    ASSERT_TRUE(calling);
    frameOf(*calling, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frameOf(*fx, 2), (std::vector<RgbColor>(2)));
    EXPECT_TRUE(fx->parked()); // a parked effect renders black and reports nothing more

    const auto items = stream.beforeMarker();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].tag, kRuntimeError);
    EXPECT_EQ(items[0].effectId, "fx2");
    EXPECT_THAT(items[0].message, HasSubstr("ReferenceError"));
    EXPECT_THAT(items[0].lines, ElementsAre(2));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(items[i].tag, kRuntimeError);
        EXPECT_THAT(items[i].message, HasSubstr("bad frame"));
        EXPECT_THAT(items[i].lines, ElementsAre(4));
    }
    EXPECT_EQ(items[4].tag, kParked);
    EXPECT_EQ(items[4].effectId, "fx");
}

TEST(EffectRuntime, AnEndlessLoopIsStoppedWhileOtherEffectsKeepRendering) {
    ErrorStream stream;
    auto looping = started(js("function render(f) {\n  while (true) {}\n}\n", {}, "loop"), scheme(), {});
    auto healthy = started(js("function render(f) { return [[9, 8, 7]]; }", {}, "ok"));
    ASSERT_TRUE(looping && healthy);

    // How soon past its budget the frame comes back is bench_engine_runtime's to measure.
    EXPECT_EQ(frameOf(*looping, 1), (std::vector<RgbColor>{{0, 0, 0}}));
    EXPECT_EQ(frameOf(*healthy, 1), (std::vector<RgbColor>{{9, 8, 7}}));
    const auto exceeded = stream.items(1);
    ASSERT_GE(exceeded.size(), 1u);
    EXPECT_EQ(exceeded[0].tag, kRuntimeExceeded);
    EXPECT_EQ(exceeded[0].effectId, "loop");

    // The frame was terminated and the program runs again; a second overrun in a row parks it.
    // On a loaded machine the next frame may still find the stopped one unwinding (black, not
    // an overrun), so frames go on until the second overrun, within a bound.
    EXPECT_FALSE(looping->parked());
    for (int i = 0; i < 20 && !looping->parked(); ++i) frameOf(*looping, 1);
    EXPECT_TRUE(looping->parked());
    const auto items = stream.items(3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].tag, kRuntimeExceeded);
    EXPECT_EQ(items[2].tag, kParked);
    EXPECT_EQ(frameOf(*healthy, 1), (std::vector<RgbColor>{{9, 8, 7}}));
}

TEST(EffectRuntime, AStoppedFrameLeavesTheProgramAndItsStateRunning) {
    ErrorStream stream;
    auto fx = started(js("let frames = 0;\nfunction render(f) {\n  if (++frames === 1) for (;;) {}\n  return [[frames, 2, 3]];\n}\n"),
                      scheme(), {});
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{0, 0, 0}}));
    // The next frame may find the stopped one still unwinding (black), then it runs on the same heap.
    std::vector<RgbColor> colors;
    for (int i = 0; i < 20 && colors != std::vector<RgbColor>{{2, 2, 3}}; ++i) colors = frameOf(*fx, 1);
    EXPECT_EQ(colors, (std::vector<RgbColor>{{2, 2, 3}}));
    EXPECT_FALSE(fx->parked());
    EXPECT_EQ(stream.items(1).at(0).tag, kRuntimeExceeded);
}

// The start's budget and wall-time cap are the program's own code running: a long text V8 takes a
// while to compile (4 MiB, well over both in compiling alone) starts, code that never ends does not.
// The engine's time stands still: its wait for the host's answer (the load limit and a margin) is not
// what is judged, and a loaded sanitizer build can take it all for the compile.
TEST(EffectRuntime, TopLevelCodeThatNeverEndsDoesNotStartALongProgramDoes) {
    gl::clock::Manual clock;
    std::string table = "function unused() {\n  return [";
    while (table.size() < (size_t(4) << 20)) table += "0.25, 7, ";
    table += "9];\n}\nfunction render(f) { return [[1, 7, 9]]; }\n";
    gl::render::RuntimeLimits limits;
    limits.loadBudget = std::chrono::milliseconds(20);
    limits.loadWaitLimit = std::chrono::milliseconds(40);
    {
        SCOPED_TRACE("never ends");
        const auto r = startEffect(js("for (;;) {}\nfunction render(f) { return []; }\n"), scheme(), limits);
        EXPECT_FALSE(r.instance);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_TRUE(std::holds_alternative<EffectError_RuntimeExceeded>(*r.error));
    }
    {
        SCOPED_TRACE("4 MiB of data");
        auto fx = started(js(table), scheme(), limits);
        ASSERT_TRUE(fx);
        EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{1, 7, 9}}));
    }
}

TEST(EffectRuntime, AProgramThatEatsMemoryFailsWithoutHarmingTheProcess) {
    ErrorStream stream;
    gl::render::RuntimeLimits limits;
    limits.heapLimit = size_t(4) << 20;
    limits.frameBudget = std::chrono::seconds(2);
    limits.frameWaitLimit = std::chrono::seconds(3);
    auto fx = started(js("const keep = [];\nfunction render(f) {\n  for (;;) keep.push({ a: [f.time, keep.length] });\n}\n"),
                      scheme(), limits);
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 1), (std::vector<RgbColor>{{0, 0, 0}}));
    // The heap is not given back to the effect: it is parked, and its isolate with its memory goes.
    const auto items = stream.items(2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].tag, kRuntimeError);
    EXPECT_THAT(items[0].message, HasSubstr("out of memory"));
    EXPECT_THAT(items[0].lines, ElementsAre(3));
    EXPECT_EQ(items[1].tag, kParked);
    EXPECT_TRUE(fx->parked());
}

TEST(EffectRuntime, ASchemeChangeReachesColourParametersAndFrameColours) {
    auto fx = started(js("function render(f) { return [f.params.c, f.colors.primary]; }",
                         {EffectParameter_Color{"c", ColorReference{ColorRole::primary, std::nullopt}}}));
    ASSERT_TRUE(fx);
    EXPECT_EQ(frameOf(*fx, 2), (std::vector<RgbColor>{{200, 10, 20}, {200, 10, 20}}));
    fx->setScheme(EffectColorScheme{"t", "Other", {{ColorRole::primary, {1, 2, 3}}}});
    EXPECT_EQ(frameOf(*fx, 2), (std::vector<RgbColor>{{1, 2, 3}, {1, 2, 3}}));
}

} // namespace
