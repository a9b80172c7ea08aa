/*
 * Exercises curves from both ends: key lists that are evaluated or sampled directly, and parameter
 * sets that are first turned into key lists by fromParameters and then evaluated. The expected
 * values fix what happens with empty, unsorted and out-of-range keys, and how the numbers of a
 * pass shape map to heights along the curve.
 */
#include "render/curves.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace gl::model;
namespace render = gl::render;

Key key(double t, double v, Interpolation i = Interpolation_Linear{}) { return Key{t, v, i}; }

TEST(Curves, SamplingGivesIncreasingPositionsForAnyKeyList) {
    struct Case {
        const char *name;
        Curve curve;
    };
    const Case cases[] = {
        {"empty", Curve{}},
        {"one key", Curve{{key(0.3, 0.7)}}},
        {"unsorted keys", Curve{{key(1, 0), key(0, 1), key(0.5, 0.2)}}},
        {"every interpolation",
         Curve{{key(0, 0, Interpolation_Step{0.5}), key(0.2, 1, Interpolation_Cosine{}),
                key(0.4, 0, Interpolation_CatmullRom{}), key(0.6, 1, Interpolation_Bezier{0.2}),
                key(0.8, 0, Interpolation_StrokeBezier{0.9, 0.1}), key(1, 1)}}},
        {"keys outside the unit square", Curve{{key(-1, 5), key(2, -3)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = render::sample(c.curve, 0.0, 1.0, 100);
        ASSERT_EQ(samples.size(), 100u);
        EXPECT_DOUBLE_EQ(samples.front().t, 0.0);
        EXPECT_DOUBLE_EQ(samples.back().t, 1.0);
        // Strictly less, so two samples may not share a position, even where the keys are
        // unsorted.
        for (size_t i = 1; i < samples.size(); ++i) EXPECT_LT(samples[i - 1].t, samples[i].t);
        // Key values of 5 and -3 must be held within 0 to 1 in the output.
        for (const auto &s : samples) {
            EXPECT_GE(s.value, 0.0);
            EXPECT_LE(s.value, 1.0);
        }
    }
}

TEST(Curves, EvaluationFollowsTheKeys) {
    const Curve curve{{key(1, 1), key(0, 0)}}; // unsorted on purpose
    // Once ordered, the keys give the line from (0, 0) to (1, 1), so 0.25 maps to itself.
    EXPECT_DOUBLE_EQ(render::evaluate(curve, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(render::evaluate(Curve{{key(0.5, 0.8)}}, 0.1), 0.8);
    // A curve without keys passes its input through, whereas a single key gives its value
    // everywhere.
    EXPECT_DOUBLE_EQ(render::evaluate(Curve{}, 0.4), 0.4);
    // A key's interpolation shapes the stretch up to the next key: the value stays 0.2 before the
    // step at 0.5 and is 0.9 after it.
    const Curve step{{key(0, 0.2, Interpolation_Step{0.5}), key(1, 0.9)}};
    EXPECT_DOUBLE_EQ(render::evaluate(step, 0.4), 0.2);
    EXPECT_DOUBLE_EQ(render::evaluate(step, 0.6), 0.9);
}

TEST(Curves, SampleCounts) {
    EXPECT_TRUE(render::sample(Curve{}, 0, 1, 0).empty());
    ASSERT_EQ(render::sample(Curve{}, 0, 1, 1).size(), 1u);
    // A bound that is not a number yields no samples, whatever the count.
    EXPECT_TRUE(render::sample(Curve{}, NAN, 1, 10).empty());
}

TEST(Curves, PassShapes) {
    struct Case {
        CurveType type;
        size_t tag;
        double low, mid, high; // expected value near x = 0, 0.5, 1
    };
    const Case cases[] = {
        {CurveType::lowPass, 1, 1.0, -1, 0.0},
        {CurveType::highPass, 2, 0.0, -1, 1.0},
        {CurveType::bandPass, 3, 0.0, 1.0, 0.0},
        {CurveType::custom, 0, 0.0, 0.5, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const CurveParameters p = render::defaultParameters(c.type);
        EXPECT_EQ(p.index(), c.tag);
        EXPECT_EQ(render::curveType(p), c.type);
        const Curve curve = render::fromParameters(p);
        // Equal neighbours are allowed here, unlike in the sampled output.
        for (size_t i = 1; i < curve.field0.size(); ++i) EXPECT_LE(curve.field0[i - 1].t, curve.field0[i].t);
        EXPECT_NEAR(render::evaluate(curve, 0.0), c.low, 1e-9);
        EXPECT_NEAR(render::evaluate(curve, 1.0), c.high, 1e-9);
        // A mid of -1 marks a shape whose middle value is not checked.
        if (c.mid >= 0) {
            EXPECT_NEAR(render::evaluate(curve, 0.5), c.mid, 1e-9);
        }
    }
}

TEST(Curves, ShapesFollowTheirNumbers) {
    const Curve low = render::fromParameters(CurveParameters_LowPass{0.3, 0.1, 0.2, 0.9});
    EXPECT_NEAR(render::evaluate(low, 0.1), 0.9, 1e-9);
    EXPECT_NEAR(render::evaluate(low, 0.6), 0.2, 1e-9);
    // Band edges given in the wrong order still make a band.
    const Curve band = render::fromParameters(CurveParameters_BandPass{0.8, 0.1, 0.2, 0.1, 0.0, 1.0});
    // Edges 0.8 and 0.2 act as a band from 0.2 to 0.8: 0.5 lies inside and reads the last number,
    // 1.0, while 0.05 and 0.95 lie outside and read 0.0.
    EXPECT_NEAR(render::evaluate(band, 0.5), 1.0, 1e-9);
    EXPECT_NEAR(render::evaluate(band, 0.05), 0.0, 1e-9);
    EXPECT_NEAR(render::evaluate(band, 0.95), 0.0, 1e-9);
}

TEST(Curves, NewTransformIsComplete) {
    // Even custom parameters, which carry no shape numbers here, must come with at least one key.
    const LayerTransform t = render::newTransform(CurveParameters_Custom{});
    EXPECT_FALSE(t.curve.field0.empty());
    EXPECT_EQ(t.curveParameters.index(), 0u);
}

} // namespace
