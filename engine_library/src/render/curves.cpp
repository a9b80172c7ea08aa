/*
 * Builds curves from pass shapes and evaluates them. Every evaluation works on a filtered, sorted
 * copy of the keys, finds the two keys around x and blends them by the left key's interpolation,
 * with the result clamped to 0..1. The pass shapes are laid out as ordinary keys joined by cosine
 * edges, so they need no evaluation path of their own.
 */
#include "render/curves.hpp"
#include "render/colors.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gl::render {

using namespace model;

namespace {

// Needs a key after i. The position u runs from 0 at key i to 1 at the next one; two keys at the
// same t give 1, the later key's end, instead of a division by zero.
double segment(const std::vector<Key> &keys, size_t i, double x) {
    const Key &a = keys[i];
    const Key &b = keys[i + 1];
    const double span = b.t - a.t;
    const double u = span > 0 ? clamp01((x - a.t) / span) : 1.0;
    return std::visit(
        [&](const auto &how) -> double {
            using T = std::decay_t<decltype(how)>;
            if constexpr (std::is_same_v<T, Interpolation_Step>) {
                // The field is the fraction of the span at which the value jumps: 0 jumps at once,
                // 1 holds the left value until the next key.
                return u < clamp01(how.field0) ? a.value : b.value;
            } else if constexpr (std::is_same_v<T, Interpolation_Linear>) {
                return a.value + (b.value - a.value) * u;
            } else if constexpr (std::is_same_v<T, Interpolation_Cosine>) {
                const double w = (1 - std::cos(std::numbers::pi * u)) / 2;
                return a.value + (b.value - a.value) * w;
            } else if constexpr (std::is_same_v<T, Interpolation_CatmullRom>) {
                // At either end of the curve the missing neighbour is replaced by the nearest
                // key's value. The spline may overshoot its keys, which is why the caller clamps
                // the result.
                const double p0 = i > 0 ? keys[i - 1].value : a.value;
                const double p3 = i + 2 < keys.size() ? keys[i + 2].value : b.value;
                const double p1 = a.value, p2 = b.value;
                const double u2 = u * u, u3 = u2 * u;
                return 0.5 * (2 * p1 + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u2 +
                              (-p0 + 3 * p1 - 3 * p2 + p3) * u3);
            } else if constexpr (std::is_same_v<T, Interpolation_Bezier>) {
                // The control point is a value without a time of its own, so x needs no solving
                // for; the same holds for the cubic form below.
                const double c = how.field0;
                return (1 - u) * (1 - u) * a.value + 2 * u * (1 - u) * c + u * u * b.value;
            } else {
                const double c1 = how.field0, c2 = how.field1, v = 1 - u;
                return v * v * v * a.value + 3 * v * v * u * c1 + 3 * v * u * u * c2 + u * u * u * b.value;
            }
        },
        a.interpolation);
}

double evaluateSorted(const std::vector<Key> &keys, double x) {
    if (keys.empty()) return clamp01(x);
    if (keys.size() == 1 || x <= keys.front().t) return clamp01(keys.front().value);
    if (x >= keys.back().t) return clamp01(keys.back().value);
    // Finds the first key past x, so the one before it starts the segment. With keys at 0, 0.5,
    // 0.5 and 1, x = 0.5 finds the key at 1 and i is 2: the later of two keys at one time wins,
    // which makes a clean jump.
    const auto it = std::upper_bound(keys.begin(), keys.end(), x, [](double v, const Key &k) { return v < k.t; });
    const size_t i = static_cast<size_t>(it - keys.begin()) - 1;
    return clamp01(segment(keys, i, x));
}

// Keys with a non-finite time or value are dropped first, as a NaN time would break the sort's
// ordering. The sort is stable, so keys sharing a time keep the order they were given in.
std::vector<Key> sortedKeys(const Curve &curve) {
    std::vector<Key> keys;
    keys.reserve(curve.field0.size());
    for (const auto &k : curve.field0)
        if (std::isfinite(k.t) && std::isfinite(k.value)) keys.push_back(k);
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.t < b.t; });
    return keys;
}

Key key(double t, double value, Interpolation how = Interpolation_Linear{}) { return Key{clamp01(t), value, how}; }

// A shelf from `from` to `to` centred on the control point, as wide as the point is high.
void addEdge(std::vector<Key> &keys, double centre, double width, double from, double to) {
    // A width of 0.4 gives a half of 0.1, so a centre of 0.5 runs from 0.4 to 0.6. The lower limit
    // of 0.02 keeps a narrow edge from collapsing into a single point.
    const double half = std::clamp(std::isfinite(width) ? width : 0.0, 0.02, 1.0) * 0.25;
    const double a = clamp01(clamp01(centre) - half);
    const double b = clamp01(clamp01(centre) + half);
    // When the last key already lies at or past the edge's start, that key starts the edge
    // instead, so times never run backwards. Edges of width 0.4 at 0.5 and 0.55 overlap this way:
    // the first ends at 0.6, and the second falls from there to 0.65.
    if (keys.empty() || keys.back().t < a) keys.push_back(key(a, from, Interpolation_Cosine{}));
    else keys.back().interpolation = Interpolation_Cosine{};
    keys.push_back(key(std::max(b, keys.back().t), to));
}

} // namespace

CurveEvaluator::CurveEvaluator(const Curve &curve) : keys_(sortedKeys(curve)) {}
double CurveEvaluator::operator()(double x) const { return evaluateSorted(keys_, x); }

double evaluate(const Curve &curve, double x) { return evaluateSorted(sortedKeys(curve), x); }

std::vector<Sample> sample(const Curve &curve, double start, double end, uint32_t count) {
    std::vector<Sample> out;
    if (count == 0 || !std::isfinite(start) || !std::isfinite(end)) return out;
    const auto keys = sortedKeys(curve);
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // A single sample takes the start, which avoids dividing by count - 1 when that is zero.
        const double t = count == 1 ? start : start + (end - start) * (static_cast<double>(i) / (count - 1));
        out.push_back(Sample{t, evaluateSorted(keys, t)});
    }
    return out;
}

Curve fromParameters(const CurveParameters &parameters) {
    Curve curve;
    auto &keys = curve.field0;
    std::visit(
        [&](const auto &p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, CurveParameters_Custom>) {
                keys = {key(0, 0), key(1, 1)};
            } else if constexpr (std::is_same_v<T, CurveParameters_LowPass>) {
                keys.push_back(key(0, p.max));
                addEdge(keys, p.frequency, p.width, p.max, p.min);
                if (keys.back().t < 1) keys.push_back(key(1, p.min));
            } else if constexpr (std::is_same_v<T, CurveParameters_HighPass>) {
                keys.push_back(key(0, p.min));
                addEdge(keys, p.frequency, p.width, p.min, p.max);
                if (keys.back().t < 1) keys.push_back(key(1, p.max));
            } else {
                double fa = p.frequencyA, wa = p.widthA, fb = p.frequencyB, wb = p.widthB;
                // addEdge appends, so the lower edge must come first; each width moves with its
                // frequency.
                if (fa > fb) {
                    std::swap(fa, fb);
                    std::swap(wa, wb);
                }
                keys.push_back(key(0, p.min));
                addEdge(keys, fa, wa, p.min, p.max);
                addEdge(keys, fb, wb, p.max, p.min);
                if (keys.back().t < 1) keys.push_back(key(1, p.min));
            }
        },
        parameters);
    return curve;
}

CurveType curveType(const CurveParameters &parameters) {
    // These are positions in the CurveParameters variant, so reordering its alternatives changes
    // the answers here.
    switch (parameters.index()) {
    case 1: return CurveType::lowPass;
    case 2: return CurveType::highPass;
    case 3: return CurveType::bandPass;
    default: return CurveType::custom;
    }
}

CurveParameters defaultParameters(CurveType type) {
    switch (type) {
    case CurveType::lowPass: return CurveParameters_LowPass{0.5, 0.4, 0.0, 1.0};
    case CurveType::highPass: return CurveParameters_HighPass{0.5, 0.4, 0.0, 1.0};
    case CurveType::bandPass: return CurveParameters_BandPass{0.3, 0.3, 0.7, 0.3, 0.0, 1.0};
    case CurveType::custom: break;
    }
    return CurveParameters_Custom{};
}

// The curve is derived from the same parameters that are stored beside it, so the two start out in
// agreement.
LayerTransform newTransform(const CurveParameters &parameters) {
    LayerTransform t;
    t.curve = fromParameters(parameters);
    t.curveParameters = parameters;
    t.binding = Binding_EqLow{EqBindingOption::instant};
    t.target = Target::opacity;
    return t;
}

} // namespace gl::render
