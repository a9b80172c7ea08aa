// Frames per second of a three-layer effect mix (a hue drift, a beat flash and a
// colour wave, with an audio-driven brightness transform and three blend modes), with the
// effects returning arrays of colours (as stored effects do) and writing frame.lights.
// Run it on one core: taskset -c 0 bench_engine_mix.
#include "render/mix_renderer.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace gl::model;

// The hue argument runs from 0 at the first light to just under 1 at the last, and the whole ramp
// shifts by speed for each second of frame.time.
constexpr const char *kDrift = R"(function render(frame) {
  const lights = [];
  for (let i = 0; i < frame.count; i++) lights.push(hsv(i / frame.count + frame.time * frame.params.speed, 1, 1));
  return lights;
})";

// level lives outside render, so it carries over from frame to frame. The decay is applied in the
// beat's own frame too: with a delta of 1/60 that frame shows 0.95, and the flash is black after
// 20 frames.
constexpr const char *kFlash = R"(let level = 0;
function render(frame) {
  if (frame.beat) level = 1;
  level = Math.max(0, level - frame.delta * 3);
  const c = frame.params.color, lights = [];
  for (let i = 0; i < frame.count; i++) lights.push([c[0] * level, c[1] * level, c[2] * level]);
  return lights;
})";

// The sine is scaled to 0..1, so the weight never leaves the range between the two colours. One
// wave spans about 38 lights (2 * pi * 6).
constexpr const char *kWave = R"(function render(frame) {
  const a = frame.colors.primary, b = frame.colors.secondary, lights = [];
  for (let i = 0; i < frame.count; i++) lights.push(mix(a, b, 0.5 + 0.5 * Math.sin(frame.time * 6 + i / 6)));
  return lights;
})";

// Same hues as kDrift, but written in place: light i takes the three numbers from index 3 * i.
constexpr const char *kDriftLights = R"(function render(frame) {
  const out = frame.lights, n = frame.count, t = frame.time * frame.params.speed;
  for (let i = 0; i < n; i++) out.set(hsv(i / n + t, 1, 1), 3 * i);
})";

// lights holds three numbers per light, so the loop steps by 3 and needs no count.
constexpr const char *kFlashLights = R"(let level = 0;
function render({ beat, delta, params: { color: [r, g, b] }, lights }) {
  if (beat) level = 1;
  level = Math.max(0, level - delta * 3);
  for (let i = 0; i < lights.length; i += 3) {
    lights[i] = r * level;
    lights[i + 1] = g * level;
    lights[i + 2] = b * level;
  }
})";

// The scheme's colours are unpacked once per frame and blended channel by channel, so the loop
// allocates no array per light.
constexpr const char *kWaveLights = R"(function render(frame) {
  const [ar, ag, ab] = frame.colors.primary, [br, bg, bb] = frame.colors.secondary, out = frame.lights;
  for (let i = 0; i < frame.count; i++) {
    const t = 0.5 + 0.5 * Math.sin(frame.time * 6 + i / 6);
    out[3 * i] = ar + (br - ar) * t;
    out[3 * i + 1] = ag + (bg - ag) * t;
    out[3 * i + 2] = ab + (bb - ab) * t;
  }
})";

Effect effect(const char *id, const char *source, std::vector<EffectParameter> parameters = {}) {
    return Effect{id, std::nullopt, id, EffectRuntime::javascript, source, std::move(parameters)};
}

void threeLayerMix(benchmark::State &state, const char *drift, const char *flash, const char *wave) {
    LayerTransform brightness;
    brightness.curve.field0 = {Key{0, 0.4, Interpolation_Linear{}}, Key{1, 1, Interpolation_Linear{}}};
    brightness.binding = Binding_EqLow{EqBindingOption::average1};
    brightness.target = Target::brightness;
    EffectMix mix{"bench", "Bench", {}, std::nullopt, std::nullopt};
    // The parameter names are the keys the scripts read from frame.params; renaming one means
    // changing both variants of its script.
    mix.layers.push_back(Layer{"1", effect("drift", drift, {EffectParameter_Float{"speed", 0.1, 0, 1}}), {brightness},
                               Blend::normal});
    mix.layers.push_back(Layer{"2", effect("flash", flash, {EffectParameter_Color{"color", RgbColor{255, 240, 220}}}),
                               {}, Blend::screen});
    mix.layers.push_back(Layer{"3", effect("wave", wave), {}, Blend::add});
    const EffectColorScheme scheme{"s", "S", {{ColorRole::primary, {255, 94, 58}}, {ColorRole::secondary, {255, 179, 71}}}};

    // Built once before the timed loop, so its construction is not counted and the flash's level
    // persists between iterations.
    auto renderer = gl::render::MixRenderer::forMix(mix, scheme);
    gl::render::FrameInput input;
    input.count = static_cast<size_t>(state.range(0));
    // At 0.6 the brightness curve gives 0.4 + 0.6 * 0.6 = 0.76.
    input.audio.averages[0].low = 0.6;
    std::vector<RgbColor> out;
    int frame = 0;
    for (auto _ : state) {
        // Time advances 1/60 s per iteration however fast the loop runs, so a beat falls on every
        // 30th frame, starting with the first.
        input.now = frame / 60.0;
        input.audio.beat = frame % 30 == 0;
        renderer.render(input, out);
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ThreeLayerMix(benchmark::State &state) { threeLayerMix(state, kDrift, kFlash, kWave); }
void BM_ThreeLayerMixLights(benchmark::State &state) { threeLayerMix(state, kDriftLights, kFlashLights, kWaveLights); }

// The runtime's own cost: three effects that leave their lights black.
void BM_ThreeLayerMixOverhead(benchmark::State &state) {
    // Parameters, transform and blend modes are still passed as in the other runs.
    constexpr const char *kNothing = "function render(frame) {}";
    threeLayerMix(state, kNothing, kNothing, kNothing);
}

// Arg is the number of lights. Wall-clock time sets the frames/s rate, so work done off this
// thread counts too.
BENCHMARK(BM_ThreeLayerMix)->Arg(300)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeLayerMixLights)->Arg(300)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeLayerMixOverhead)->Arg(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
