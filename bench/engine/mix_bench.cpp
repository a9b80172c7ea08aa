// Frames per second of a three-layer effect mix (a hue drift, a beat flash and a
// colour wave, with an audio-driven brightness transform and three blend modes).
#include "render/mix_renderer.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace gl::model;

constexpr const char *kDrift = R"(function render(frame) {
  const lights = [];
  for (let i = 0; i < frame.count; i++) lights.push(hsv(i / frame.count + frame.time * frame.params.speed, 1, 1));
  return lights;
})";

constexpr const char *kFlash = R"(let level = 0;
function render(frame) {
  if (frame.beat) level = 1;
  level = Math.max(0, level - frame.delta * 3);
  const c = frame.params.color, lights = [];
  for (let i = 0; i < frame.count; i++) lights.push([c[0] * level, c[1] * level, c[2] * level]);
  return lights;
})";

constexpr const char *kWave = R"(function render(frame) {
  const a = frame.colors.primary, b = frame.colors.secondary, lights = [];
  for (let i = 0; i < frame.count; i++) lights.push(mix(a, b, 0.5 + 0.5 * Math.sin(frame.time * 6 + i / 6)));
  return lights;
})";

Effect effect(const char *id, const char *source, std::vector<EffectParameter> parameters = {}) {
    return Effect{id, std::nullopt, id, EffectRuntime::javascript, source, std::move(parameters)};
}

void BM_ThreeLayerMix(benchmark::State &state) {
    LayerTransform brightness;
    brightness.curve.field0 = {Key{0, 0.4, Interpolation_Linear{}}, Key{1, 1, Interpolation_Linear{}}};
    brightness.binding = Binding_EqLow{EqBindingOption::average1};
    brightness.target = Target::brightness;
    EffectMix mix{"bench", "Bench", {}, std::nullopt, std::nullopt};
    mix.layers.push_back(Layer{"1", effect("drift", kDrift, {EffectParameter_Float{"speed", 0.1, 0, 1}}), {brightness},
                               Blend::normal});
    mix.layers.push_back(Layer{"2", effect("flash", kFlash, {EffectParameter_Color{"color", RgbColor{255, 240, 220}}}),
                               {}, Blend::screen});
    mix.layers.push_back(Layer{"3", effect("wave", kWave), {}, Blend::add});
    const EffectColorScheme scheme{"s", "S", {{ColorRole::primary, {255, 94, 58}}, {ColorRole::secondary, {255, 179, 71}}}};

    auto renderer = gl::render::MixRenderer::forMix(mix, scheme);
    gl::render::FrameInput input;
    input.count = static_cast<size_t>(state.range(0));
    input.audio.averages[0].low = 0.6;
    std::vector<RgbColor> out;
    int frame = 0;
    for (auto _ : state) {
        input.now = frame / 60.0;
        input.audio.beat = frame % 30 == 0;
        renderer.render(input, out);
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ThreeLayerMix)->Arg(300)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
