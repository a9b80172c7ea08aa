/*
 * Resolves colour references against a small scheme and sends colours through HSV and back. Both
 * tests compare 8-bit colours, so the floating-point steps in between must round to the exact
 * integers.
 */
#include "render/colors.hpp"

#include <gtest/gtest.h>

namespace {

using namespace gl::model;
namespace render = gl::render;

EffectColorScheme scheme() {
    EffectColorScheme s;
    s.id = "s";
    // Strobe must stay out of this list, because the missing-role case below relies on it.
    s.roles = {{ColorRole::primary, {255, 0, 0}}, {ColorRole::wash, {0, 0, 255}}};
    return s;
}

TEST(Colors, ReferencesResolveAgainstTheSchemeGiven) {
    struct Case {
        const char *name;
        ColorReference reference;
        RgbColor expected;
    };
    // Modifier offsets come in the order brightness, saturation, hue in degrees. Brightness 1 -
    // 0.5 gives 127.5, expected as 128.
    const Case cases[] = {
        {"plain role", {ColorRole::primary, std::nullopt}, {255, 0, 0}},
        {"missing role is black", {ColorRole::strobe, std::nullopt}, {0, 0, 0}},
        {"empty modifier changes nothing", {ColorRole::wash, ColorModifier{}}, {0, 0, 255}},
        {"hue rotation", {ColorRole::primary, ColorModifier{std::nullopt, std::nullopt, 120.0}}, {0, 255, 0}},
        {"negative hue rotation", {ColorRole::primary, ColorModifier{std::nullopt, std::nullopt, -120.0}}, {0, 0, 255}},
        {"saturation offset", {ColorRole::primary, ColorModifier{std::nullopt, -1.0, std::nullopt}}, {255, 255, 255}},
        {"brightness offset", {ColorRole::primary, ColorModifier{-0.5, std::nullopt, std::nullopt}}, {128, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render::resolve(scheme(), c.reference), c.expected);
    }
}

TEST(Colors, HsvRoundTrip) {
    // Black and white have no hue, yet they must come back unchanged.
    for (RgbColor c : {RgbColor{12, 200, 99}, RgbColor{0, 0, 0}, RgbColor{255, 255, 255}, RgbColor{250, 3, 140}})
        EXPECT_EQ(render::toRgbColor(render::fromHsv(render::toHsv(render::toRgb(c)))), c);
}

} // namespace
