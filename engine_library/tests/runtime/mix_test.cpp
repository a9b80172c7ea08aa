// Effect-mix rendering: blend modes, transforms driven by audio features, layer order.
#include "render/mix_renderer.hpp"
#include "runtime_support.hpp"

#include <gmock/gmock.h>

namespace {

using namespace gltest::runtime;
using gl::render::Rgb;

// Channels run from 0 to 1; base is the colour already below and top is the layer's own.
struct BlendCase {
    Blend mode;
    Rgb base, top;
    double opacity;
    Rgb expected;
};

TEST(MixBlend, EachModeCombinesTheLayerWithWhatLiesBelow) {
    // Opacity moves from the base towards the blended colour: normal at 0.5 takes red from 0.2 to
    // 0.2 * 0.5 + 1 * 0.5 = 0.6. Dodge divides the base by 1 - top, so 0.25 / 0.5 = 0.5, and burn
    // gives 1 - 0.25 / 0.5 = 0.5. Their other channels cover a divisor of zero: a black base stays
    // 0 under burn's and dodge's limits or a white one stays 1. In the last row 0.5 + 1 is limited
    // to 1 before opacity applies, giving 0.75.
    const std::vector<BlendCase> cases = {
        {Blend::normal, {0.2, 0.4, 0.6}, {1, 0, 0.5}, 1, {1, 0, 0.5}},
        {Blend::normal, {0.2, 0.4, 0.6}, {1, 0, 0.5}, 0.5, {0.6, 0.2, 0.55}},
        {Blend::normal, {0.2, 0.4, 0.6}, {1, 0, 0.5}, 0, {0.2, 0.4, 0.6}},
        {Blend::add, {0.5, 0.2, 0.9}, {0.25, 0.2, 0.5}, 1, {0.75, 0.4, 1}},
        {Blend::screen, {0.5, 0, 1}, {0.5, 0.6, 0.3}, 1, {0.75, 0.6, 1}},
        {Blend::dodge, {0.25, 0, 0.5}, {0.5, 0.5, 1}, 1, {0.5, 0, 1}},
        {Blend::burn, {0.75, 1, 0.5}, {0.5, 0, 0}, 1, {0.5, 1, 0}},
        {Blend::lighten, {0.2, 0.8, 0.5}, {0.6, 0.1, 0.5}, 1, {0.6, 0.8, 0.5}},
        {Blend::darken, {0.2, 0.8, 0.5}, {0.6, 0.1, 0.5}, 1, {0.2, 0.1, 0.5}},
        {Blend::add, {0.5, 0.5, 0.5}, {1, 1, 1}, 0.5, {0.75, 0.75, 0.75}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(enumName(c.mode)) + " at " + std::to_string(c.opacity));
        const Rgb out = gl::render::blend(c.mode, c.base, c.top, c.opacity);
        EXPECT_NEAR(out.r, c.expected.r, 1e-9);
        EXPECT_NEAR(out.g, c.expected.g, 1e-9);
        EXPECT_NEAR(out.b, c.expected.b, 1e-9);
    }
}

TEST(MixFeatures, BindingsReadTheirFeature) {
    gl::render::AudioInput a;
    // The four bands run from high to low, and the values differ so that reading a wrong band or
    // the wrong set shows up.
    a.instant = {0.1, 0.2, 0.3, 0.4};
    // The averages count from zero, so average2 reads index 1.
    a.averages[1] = {0.5, 0.6, 0.7, 0.8};
    a.downbeat = true;
    // Flags read as 0 or 1. The plain band bindings, such as Binding_Highs, read the instant
    // values, not an average.
    const std::vector<std::pair<Binding, double>> cases = {
        {Binding_Beat{}, 0},
        {Binding_Downbeat{}, 1},
        {Binding_EqHigh{EqBindingOption::instant}, 0.1},
        {Binding_EqMidHigh{EqBindingOption::average2}, 0.6},
        {Binding_EqMidLow{EqBindingOption::average2}, 0.7},
        {Binding_EqLow{EqBindingOption::average2}, 0.8},
        {Binding_Highs{}, 0.1},
        {Binding_MidHighs{}, 0.2},
        {Binding_MidLows{}, 0.3},
        {Binding_Lows{}, 0.4},
    };
    for (const auto &[binding, expected] : cases) {
        SCOPED_TRACE(binding.index());
        EXPECT_DOUBLE_EQ(gl::render::featureValue(binding, a), expected);
    }
}

// The colour is JavaScript source pasted into the loop, not a value, so it may use the light's
// index i and the frame f. The program returns one colour for each light of the frame.
Layer solid(std::string colour, std::vector<LayerTransform> transforms = {}, Blend blend = Blend::normal) {
    return Layer{"L", js("function render(f) { const o = []; for (let i = 0; i < f.count; i++) o.push(" + colour +
                         "); return o; }"),
                 std::move(transforms), blend};
}

// The curve is the straight line from (0, 0) to (1, 1), so the target receives the feature's value
// unchanged: a feature of 0.5 sets it to 0.5.
LayerTransform rising(Binding binding, Target target) {
    LayerTransform t;
    t.curve.field0 = {Key{0, 0, Interpolation_Linear{}}, Key{1, 1, Interpolation_Linear{}}};
    t.binding = binding;
    t.target = target;
    return t;
}

// Renders a single frame at time 0 with a renderer of its own, so nothing carries over between
// calls. The tests expect that first frame to show the layers already.
std::vector<RgbColor> renderMix(const EffectMix &mix, gl::render::AudioInput audio = {}, size_t count = 2) {
    auto renderer = gl::render::MixRenderer::forMix(mix, scheme());
    std::vector<RgbColor> out;
    renderer.render(gl::render::FrameInput{0, count, audio}, out);
    return out;
}

TEST(MixRender, ATransformBoundToTheBeatOpensTheLayerOnABeatFrame) {
    EffectMix mix{"m", "M", {solid("[255, 255, 255]", {rising(Binding_Beat{}, Target::opacity)})}, {}, {}};
    auto renderer = gl::render::MixRenderer::forMix(mix, scheme());
    std::vector<RgbColor> out;
    gl::render::AudioInput audio;
    // Without a beat the feature is 0, so the layer's opacity is 0 and the black below shows.
    renderer.render(gl::render::FrameInput{0, 2, audio}, out);
    EXPECT_EQ(out, (std::vector<RgbColor>(2, RgbColor{0, 0, 0})));
    // The same renderer takes the new audio with its next frame: the feature becomes 1 and the
    // layer covers fully, with no restart.
    audio.beat = true;
    renderer.render(gl::render::FrameInput{0.02, 2, audio}, out);
    EXPECT_EQ(out, (std::vector<RgbColor>(2, RgbColor{255, 255, 255})));
}

TEST(MixRender, TransformsDriveBrightnessSaturationAndHue) {
    gl::render::AudioInput audio;
    // Lows read the last of the four values, so each target below is driven with 0.5.
    audio.instant = {0.5, 0, 0.5, 0.5};
    struct Case {
        Target target;
        RgbColor expected;
    };
    // Starting from pure red, half brightness gives 127.5, expected as 128, and half saturation
    // lifts green and blue to 128. A hue of 0.5 is half a turn, 180 degrees, which makes cyan.
    // Half opacity over black looks the same as half brightness.
    for (const auto &c : std::vector<Case>{{Target::brightness, {128, 0, 0}},
                                           {Target::saturation, {255, 128, 128}},
                                           {Target::hue, {0, 255, 255}},
                                           {Target::opacity, {128, 0, 0}}}) {
        SCOPED_TRACE(std::string(enumName(c.target)));
        EffectMix mix{"m", "M", {solid("[255, 0, 0]", {rising(Binding_Lows{}, c.target)})}, {}, {}};
        EXPECT_EQ(renderMix(mix, audio, 1), (std::vector<RgbColor>{c.expected}));
    }
}

TEST(MixRender, LayersBlendBottomToTopAndLayersWithoutARunningEffectAreSkipped) {
    // Opened before the mix is built, so that the broken layer's compile error has a stream to
    // arrive on.
    ErrorStream stream;
    Layer empty{"empty", std::nullopt, {}, Blend::normal};
    Layer broken{"broken", js("function render(f) {\n  return [;\n}\n", {}, "broken"), {}, Blend::normal};
    EffectMix mix{"m",
                  "M",
                  {solid("[255, 0, 0]"), empty, broken, solid("[0, 0, 255]", {}, Blend::add),
                   solid("f.colors.secondary", {}, Blend::darken)},
                  {},
                  {}};
    // Red comes first, the empty and broken layers add nothing, and adding blue makes (255, 0,
    // 255). Darken then keeps the lower value of each channel, which removes the red. Another
    // layer order would give another colour.
    EXPECT_EQ(renderMix(mix), (std::vector<RgbColor>(2, RgbColor{0, 0, 255})));
    const auto items = stream.items(1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].tag, 0); // compile error of the broken layer
    EXPECT_EQ(items[0].effectId, "broken");
    // The syntax error sits on the second line of the broken source, and the reported number
    // counts from 1.
    EXPECT_THAT(items[0].lines, testing::ElementsAre(2));
}

// Light by light, a mix gives what the blend of each light's two colours gives, in every mode, with the
// top layer's brightness and opacity shaped (the lights of a mix are blended in one loop a layer).
TEST(MixRender, EveryLightOfAMixIsTheBlendOfItsOwnColours) {
    constexpr size_t kLights = 12;
    const auto channel = [](size_t i, int k, int step) { return static_cast<double>((i * step + k) % 256); };
    // Must match the two JavaScript strings below: k is 7 for the lower layer and 200 for the
    // upper, and green and blue add 11 and 29 to it. Light 1 of the lower layer is thus (44, 109,
    // 89).
    const auto colourAt = [&](size_t i, int k) { return Rgb{channel(i, k, 37), channel(i, k + 11, 91), channel(i, k + 29, 53)}; };
    const std::string below = "[(i * 37 + 7) % 256, (i * 91 + 18) % 256, (i * 53 + 36) % 256]";
    const std::string above = "[(i * 37 + 200) % 256, (i * 91 + 211) % 256, (i * 53 + 229) % 256]";
    LayerTransform dim = rising(Binding_Lows{}, Target::brightness);
    LayerTransform half = rising(Binding_Highs{}, Target::opacity);
    gl::render::AudioInput audio;
    audio.instant = {0.6, 0, 0, 0.7}; // opacity about 0.6, brightness about 0.7
    // The expected colours use the factors computed here instead of the literals 0.7 and 0.6,
    // since the comparison is exact and the evaluated curve need only come close to those numbers.
    const auto shaped = gl::render::shaping({{gl::render::CurveEvaluator(dim.curve), dim}, {gl::render::CurveEvaluator(half.curve), half}}, audio);
    for (const Blend mode : {Blend::normal, Blend::add, Blend::screen, Blend::dodge, Blend::burn, Blend::lighten, Blend::darken}) {
        SCOPED_TRACE(std::string(enumName(mode)));
        const EffectMix mix{"m", "M", {solid(below), solid(above, {dim, half}, mode)}, {}, {}};
        const auto out = renderMix(mix, audio, kLights);
        ASSERT_EQ(out.size(), kLights);
        for (size_t i = 0; i < kLights; ++i) {
            // Brings a channel from 0–255 to the 0–1 range that blend works in, with the layer's
            // brightness applied before blending.
            const auto scaled = [](Rgb c, double by) { return Rgb{c.r / 255 * by, c.g / 255 * by, c.b / 255 * by}; };
            // The lower layer is itself blended over black at full opacity, and its result is the
            // base for the upper one.
            const Rgb base = gl::render::blend(Blend::normal, Rgb{}, scaled(colourAt(i, 7), 1), 1);
            const Rgb mixed = gl::render::blend(mode, base, scaled(colourAt(i, 200), shaped.brightness), shaped.opacity);
            EXPECT_EQ(out[i], gl::render::toRgbColor(mixed)) << "light " << i;
        }
    }
}

// With no layers the output must still be filled with one black entry for each light asked for,
// not left empty.
TEST(MixRender, AnEmptyMixRendersBlack) {
    EXPECT_EQ(renderMix(EffectMix{}), (std::vector<RgbColor>(2, RgbColor{0, 0, 0})));
}

} // namespace
