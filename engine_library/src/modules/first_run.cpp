// The first-run library: a few effects that show the runtime off, effect mixes that
// layer them, and colour schemes, so a new user can make a scene at once.
#include "modules/effect_defaults.hpp"
#include "modules/library_documents.hpp"

namespace gl::library {

namespace {

using namespace model;

// The hue runs from 0 to just under 1 along the strip, so one whole rainbow fits any light count.
// Brightness goes from 0.35 with a silent low band to 1 at full level.
constexpr std::string_view kRainbow = R"(// A rainbow that drifts along the strip and brightens with the bass.
function render(frame) {
  const lights = [];
  const speed = frame.params.speed;
  for (let i = 0; i < frame.count; i++) {
    const hue = i / frame.count + frame.time * speed;
    lights.push(hsv(hue, 1, 0.35 + 0.65 * frame.bands.low));
  }
  return lights;
}
)";

// The level lives outside render so that it survives from frame to frame. The decay is subtracted
// even in the frame of the beat: with a delta of 0.02 and a decay of 3, that frame already shows
// 0.94.
constexpr std::string_view kBeatPulse = R"(// Flashes the chosen colour on every beat and lets it fade out.
let level = 0;
function render(frame) {
  if (frame.beat) level = 1;
  level = Math.max(0, level - frame.delta * frame.params.decay);
  const c = frame.params.color;
  const lights = [];
  for (let i = 0; i < frame.count; i++) lights.push([c[0] * level, c[1] * level, c[2] * level]);
  return lights;
}
)";

// The phase is accumulated rather than computed as time times speed; otherwise each change of the
// band level would make the wave jump. Its rate lies between 0.5 and 3.5 for levels from 0 to 1.
constexpr std::string_view kBassWave = R"(// A wave of the scheme's colours that runs faster with the music.
let phase = 0;
function render(frame) {
  phase += frame.delta * (0.5 + 3 * frame.bands.midLow);
  const a = frame.colors.primary, b = frame.colors.secondary;
  const lights = [];
  for (let i = 0; i < frame.count; i++) {
    const t = 0.5 + 0.5 * Math.sin(phase * 2 * Math.PI + i / frame.params.width);
    lights.push(mix(a, b, t));
  }
  return lights;
}
)";

// Keeps no state: each light draws anew in each frame. Of 100 lights about 2 are lit in silence
// and about 32 when the high band is at 1.
constexpr std::string_view kSparkle = R"(// Random sparkles whose number follows the highs.
function render(frame) {
  const lights = [];
  const chance = 0.02 + 0.3 * frame.bands.high;
  const c = frame.colors.strobe;
  for (let i = 0; i < frame.count; i++) lights.push(Math.random() < chance ? c : [0, 0, 0]);
  return lights;
}
)";

// The same on the GPU: WGSL effects compute each light on its own, from the frame alone.
constexpr std::string_view kGpuWave = R"(// Waves of the scheme's first two colours, one light at a time on the GPU.
fn render(index: u32) -> vec3f {
  let x = f32(index) / frame.params.width;
  let speed = 0.5 + 3.0 * frame.bands.midLow;
  let t = 0.5 + 0.5 * sin(6.2831853 * (x - frame.time * speed * 0.25));
  return mix(frame.colors.primary, frame.colors.secondary, t);
}
)";

// The max keeps the part size from being zero on strips of fewer than four lights, and the min
// puts leftover lights into the last band. With 10 lights a part is 2 long, so lights 8 and 9
// compute band 4 and are held at 3. The palette needs four colours, as band indexes it directly.
constexpr std::string_view kGpuSpectrum = R"(// The four bands as bars: the strip in four parts, each lit as far as its band is loud.
fn render(index: u32) -> vec3f {
  let part = max(frame.count / 4u, 1u);
  let band = min(index / part, 3u);
  let levels = array<f32, 4>(frame.bands.low, frame.bands.midLow, frame.bands.midHigh, frame.bands.high);
  let position = f32(index % part) / f32(part);
  if position >= levels[band] { return vec3f(0.0); }
  return frame.params.colors[band];
}
)";

// JavaScript is the default runtime, so a WGSL source must name its own.
Effect effect(std::string id, std::string name, std::string_view source, std::vector<EffectParameter> parameters,
              EffectRuntime runtime = EffectRuntime::javascript) {
    return Effect{std::move(id), std::nullopt, std::move(name), runtime, std::string(source), std::move(parameters)};
}

// Copies an effect for use inside a layer, under an id of its own, and notes the library effect it
// came from. The same effect may be embedded several times, as Sparkle is below, so the caller
// must pass a different id each time.
Effect embed(const Effect &e, std::string id) {
    Effect copy = e;
    copy.id = std::move(id);
    copy.embeddedFrom = e.id;
    return copy;
}

// Despite the name, this follows the low band's level, not the beat flag the effects read. The
// curve is a straight line from 0.4 to 1, so an input of 0.5 gives 0.7 and silence dims the target
// without blanking it.
LayerTransform onBeat(Target target) {
    LayerTransform t;
    t.curve.field0 = {Key{0, 0.4, Interpolation_Linear{}}, Key{1, 1, Interpolation_Linear{}}};
    t.curveParameters = CurveParameters_Custom{};
    t.binding = Binding_EqLow{EqBindingOption::average1};
    t.target = target;
    return t;
}

} // namespace

// The order is part of the contract, because seedFirstRunLibrary picks effects by index; add new
// ones at the end. Parameter names must match what the sources read from frame.params.
std::vector<Effect> firstRunEffects() {
    const Effect rainbow = effect("effect-rainbow-drift", "Rainbow Drift", kRainbow,
                                  {EffectParameter_Float{"speed", 0.1, 0.0, 1.0}});
    const Effect pulse = effect("effect-beat-pulse", "Beat Pulse", kBeatPulse,
                                {EffectParameter_Color{"color", ColorReference{ColorRole::strobe, std::nullopt}},
                                 EffectParameter_Float{"decay", 3.0, 0.5, 10.0}});
    // The source divides by width, so the lower bound of 1 also keeps zero out of the divisor.
    const Effect wave = effect("effect-bass-wave", "Bass Wave", kBassWave,
                               {EffectParameter_Float{"width", 6.0, 1.0, 30.0}});
    const Effect sparkle = effect("effect-sparkle", "Sparkle", kSparkle, {});
    const Effect gpuWave = effect("effect-gpu-wave", "GPU Wave", kGpuWave, {EffectParameter_Float{"width", 12.0, 1.0, 60.0}},
                                  EffectRuntime::wgsl);
    // Palette entries made this way refer to roles of the colour scheme instead of fixed colours,
    // so the bars change with the scheme.
    auto role = [](ColorRole r) { return EffectColor{ColorReference{r, std::nullopt}}; };
    const Effect gpuSpectrum = effect("effect-gpu-spectrum", "GPU Spectrum", kGpuSpectrum,
                                      {EffectParameter_Palette{"colors", {role(ColorRole::primary), role(ColorRole::secondary),
                                                                          role(ColorRole::tertiary), role(ColorRole::spot)}}},
                                      EffectRuntime::wgsl);
    return {rainbow, pulse, wave, sparkle, gpuWave, gpuSpectrum};
}

void seedFirstRunLibrary() {
    // Only the setting's presence counts, not its value. Since it outlasts the documents, a user
    // who deletes the starter effects does not get them back at the next start.
    if (store().setting("first_run_library")) return;
    const std::vector<Effect> effects = firstRunEffects();
    // GPU Spectrum, at index 5, has no name here because no mix uses it; it is still stored with
    // the others.
    const Effect &rainbow = effects[0], &pulse = effects[1], &wave = effects[2], &sparkle = effects[3], &gpuWave = effects[4];

    EffectMix party{"mix-party", "Party", {}, std::nullopt, std::nullopt};
    party.layers.push_back(Layer{"Layer 1", embed(rainbow, "embedded-party-1"), {onBeat(Target::brightness)}, Blend::normal});
    // Black changes nothing under screen or add, so the rainbow stays visible while the pulse has
    // faded and wherever a sparkle light is off.
    party.layers.push_back(Layer{"Layer 2", embed(pulse, "embedded-party-2"), {}, Blend::screen});
    party.layers.push_back(Layer{"Layer 3", embed(sparkle, "embedded-party-3"), {}, Blend::add});

    EffectMix chill{"mix-chill", "Chill Waves", {}, std::nullopt, std::nullopt};
    // Here the low band drives the layer's opacity, where the Party mix drives brightness.
    chill.layers.push_back(Layer{"Layer 1", embed(wave, "embedded-chill-1"), {onBeat(Target::opacity)}, Blend::normal});

    EffectMix gpu{"mix-gpu-waves", "GPU Waves", {}, std::nullopt, std::nullopt};
    gpu.layers.push_back(Layer{"Layer 1", embed(gpuWave, "embedded-gpu-1"), {}, Blend::normal});
    gpu.layers.push_back(Layer{"Layer 2", embed(sparkle, "embedded-gpu-2"), {}, Blend::add});

    EffectColorScheme sunset{"scheme-sunset", "Sunset", {}};
    // Both schemes fill the same seven roles as newColorScheme, so effects that refer to any of
    // these find a colour.
    sunset.roles = {{ColorRole::primary, {0xFF, 0x5E, 0x3A}}, {ColorRole::secondary, {0xFF, 0xB3, 0x47}},
                    {ColorRole::tertiary, {0xC2, 0x2E, 0x6B}}, {ColorRole::strobe, {0xFF, 0xF4, 0xE0}},
                    {ColorRole::spot, {0xFF, 0x8C, 0x42}},     {ColorRole::wash, {0x5B, 0x1E, 0x5E}},
                    {ColorRole::custom, {0x2A, 0x0A, 0x3D}}};
    EffectColorScheme neon{"scheme-neon", "Neon", {}};
    neon.roles = {{ColorRole::primary, {0x00, 0xF0, 0xFF}}, {ColorRole::secondary, {0xFF, 0x00, 0xC8}},
                  {ColorRole::tertiary, {0x7C, 0xFF, 0x00}}, {ColorRole::strobe, {0xFF, 0xFF, 0xFF}},
                  {ColorRole::spot, {0xFF, 0xE6, 0x00}},     {ColorRole::wash, {0x3A, 0x00, 0xFF}},
                  {ColorRole::custom, {0xFF, 0x5F, 0x1F}}};

    // Documents and setting are written in one transaction: if a write fails, the setting is not
    // kept either, and the next call can seed again instead of leaving a half-filled library
    // marked as done.
    store().transaction([&] {
        for (const Effect &e : effects) put(kEffects, e.id, e);
        for (const EffectMix *m : {&party, &chill, &gpu}) put(kEffectMixes, m->id, *m);
        put(kColorSchemes, sunset.id, sunset);
        put(kColorSchemes, neon.id, neon);
        store().setSetting("first_run_library", "1");
    });
}

} // namespace gl::library
