// The engine's curve calls as the curve views use them, with the checks that keep a bad
// answer from the engine (keys out of order, NaN or infinite numbers, widths or
// frequencies outside 0..1) on the screen only: what an edit reports is always finite,
// in 0..1 and, for keys, in order.
#pragma once

#include "core/latest_request.h"
#include "engine/api/transform.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace gl {

// Samples the curves of one view: only the newest request's answer is handed on, and none
// after the view is gone. A failed request leaves the previous samples as they were.
class CurveSampler {
public:
    using Receiver = std::function<void(std::vector<Sample>)>;
    CurveSampler(const QObject *view, QString what, Receiver receiver);
    void request(const Curve &curve);

private:
    QCoro::Task<void> run(Curve curve);

    const QObject *view_;
    QString what_;
    Receiver receiver_;
    LatestRequest latest_;
};

struct CurveValues {
    // 0..1; NaN gives 0, the infinities their end.
    static double clamp01(double value);
    // Finite keys only, positions and values in 0..1, in order of position (stable), and
    // finite interpolation parameters. A good curve comes back equal.
    static Curve sanitized(const Curve &curve);
    // Every number in 0..1 (NaN 0); the case stays.
    static CurveParameters sanitized(const CurveParameters &parameters);
};

} // namespace gl
