// The Demo signal's generator against its formula: the same groove within float rounding,
// from its start and after an hour of playing.
#include "audio/demo_signal.hpp"
#include "demo_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using gl::audio::DemoGenerator;

constexpr size_t kHop = 800;                                     // what the analysis asks for
constexpr uint64_t kBar = 4 * DemoGenerator::kBeatSamples;

// The largest difference over `samples` samples, read hop by hop from both.
double largestDifference(DemoGenerator &generator, gltest::ReferenceDemo &reference, uint64_t samples) {
    std::vector<float> a(kHop), b(kHop);
    double worst = 0;
    for (uint64_t done = 0; done < samples; done += kHop) {
        generator.fill(a);
        reference.fill(b);
        for (size_t i = 0; i < kHop; ++i) worst = std::max(worst, static_cast<double>(std::fabs(a[i] - b[i])));
    }
    return worst;
}

TEST(DemoSignal, FollowsItsFormulaOverTheFirstBars) {
    DemoGenerator generator;
    gltest::ReferenceDemo reference;
    EXPECT_LT(largestDifference(generator, reference, 8 * kBar), 1e-6);
}

// The sanitizers' build runs ten times slower; there a tenth of the hour plays (the release
// build checks the whole of it, where a phase left to grow is off by 1e-5).
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kLongRunSeconds = 360;
#else
constexpr uint64_t kLongRunSeconds = 3600;
#endif

TEST(DemoSignal, FollowsItsFormulaAfterAnHour) {
    // The generator plays it through, hop by hop.
    constexpr uint64_t kLongRun = kLongRunSeconds * 48000;
    static_assert(kLongRun % kHop == 0);
    DemoGenerator generator;
    std::vector<float> hop(kHop);
    double peak = 0;
    for (uint64_t done = 0; done < kLongRun; done += kHop) {
        generator.fill(hop);
        peak = std::max(peak, static_cast<double>(std::fabs(hop[0])));
    }
    EXPECT_GT(peak, 0.1); // still playing
    gltest::ReferenceDemo reference(kLongRun);
    EXPECT_LT(largestDifference(generator, reference, 4 * kBar), 1e-6);
}

TEST(DemoSignal, TheReferenceStartsAnywhereAsIfPlayedThere) {
    // The check after an hour stands on the reference's jump ahead: one bar and a half in,
    // it must continue as the reference played from the start.
    constexpr uint64_t kStart = kBar + kBar / 2 + 8 * kHop;
    gltest::ReferenceDemo played, jumped(kStart);
    std::vector<float> skip(kHop);
    for (uint64_t done = 0; done < kStart; done += kHop) played.fill(skip);
    std::vector<float> a(kHop), b(kHop);
    for (int hop = 0; hop < 200; ++hop) {
        played.fill(a);
        jumped.fill(b);
        for (size_t i = 0; i < kHop; ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << "hop " << hop << " sample " << i;
    }
}

} // namespace
