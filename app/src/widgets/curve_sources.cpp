/*
 * Fetches samples from the engine asynchronously and repairs curve data. Each request runs as a
 * detached coroutine that hands its samples to the receiver only if the view still lives and no
 * newer request has begun. The repair functions are pure and return a corrected copy.
 */
#include "widgets/curve_sources.h"
#include "core/log.h"

#include "core/async.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace gl {

CurveSampler::CurveSampler(const QObject *view, QString what, Receiver receiver)
    : view_(view), what_(std::move(what)), receiver_(std::move(receiver)) {}

void CurveSampler::request(const Curve &curve) { detach(run(curve), what_); }

// Takes the curve by value, since the coroutine can outlast the caller's reference.
QCoro::Task<void> CurveSampler::run(Curve curve) {
    LifetimeGuard guard(view_); // the sampler lives and dies with its view
    const auto ticket = latest_.begin();
    std::vector<Sample> samples;
    try {
        samples = co_await curve.interpolate();
    } catch (const std::exception &e) {
        // The guard comes first because what_ goes away with the view. The receiver is not called,
        // so the old samples stay.
        if (guard) logWarning(what_ + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!guard || !ticket) co_return;
    receiver_(std::move(samples));
}

double CurveValues::clamp01(double value) {
    // Tested first, as every comparison with NaN is false and clamp would hand it back.
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

namespace {

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

Interpolation sanitizedInterpolation(const Interpolation &how, double value) {
    if (const auto *s = std::get_if<Interpolation_Step>(&how)) return Interpolation_Step{finiteOr(s->field0, 0.5)};
    if (const auto *b = std::get_if<Interpolation_Bezier>(&how)) return Interpolation_Bezier{finiteOr(b->field0, value)};
    if (const auto *b = std::get_if<Interpolation_StrokeBezier>(&how))
        return Interpolation_StrokeBezier{finiteOr(b->field0, value), finiteOr(b->field1, value)};
    return how;
}

} // namespace

// Clamps before sorting: positions 0.8, 1.5, 0.3 become 0.8, 1, 0.3 and then 0.3, 0.8, 1. Keys at
// 1.5 and 1.2 both end at 1 and keep their list order. The result is empty when no key is finite.
Curve CurveValues::sanitized(const Curve &curve) {
    std::vector<Key> keys;
    keys.reserve(curve.field0().size());
    bool changed = false;
    for (const Key &k : curve.field0()) {
        if (!std::isfinite(k.t) || !std::isfinite(k.value)) {
            changed = true;
            continue;
        }
        const double value = clamp01(k.value);
        Key key{clamp01(k.t), value, sanitizedInterpolation(k.interpolation, value)};
        changed = changed || !(key == k);
        keys.push_back(std::move(key));
    }
    if (!std::is_sorted(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.t < b.t; })) {
        std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.t < b.t; });
        changed = true;
    }
    return changed ? Curve(ReadOnlyList<Key>(std::move(keys))) : curve;
}

CurveParameters CurveValues::sanitized(const CurveParameters &parameters) {
    return std::visit(
        [](const auto &p) -> CurveParameters {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, CurveParameters_Custom>) {
                return p;
            } else if constexpr (std::is_same_v<T, CurveParameters_BandPass>) {
                return T{clamp01(p.frequencyA), clamp01(p.widthA), clamp01(p.frequencyB),
                         clamp01(p.widthB),     clamp01(p.min),    clamp01(p.max)};
            } else {
                // Serves every remaining case, so each must have exactly these four fields in this
                // order. min and max are clamped separately and not compared.
                return T{clamp01(p.frequency), clamp01(p.width), clamp01(p.min), clamp01(p.max)};
            }
        },
        static_cast<const CurveParameters::variant &>(parameters));
}

} // namespace gl
