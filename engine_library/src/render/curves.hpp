// Curve maths: evaluating a curve, sampling it for drawing, and the curves and
// defaults of the pass shapes.
#pragma once

#include "model/types.hpp"

#include <vector>

namespace gl::render {

// The curve's value at x (clamped to 0..1). Keys are taken in order of t whatever
// order they arrive in; an empty curve passes x through, a single key is constant.
double evaluate(const model::Curve &curve, double x);

// count samples from start to end with increasing t (0 → none, 1 → start only).
std::vector<model::Sample> sample(const model::Curve &curve, double start, double end, uint32_t count);

model::Curve fromParameters(const model::CurveParameters &parameters);
model::CurveType curveType(const model::CurveParameters &parameters);
model::CurveParameters defaultParameters(model::CurveType type);
model::LayerTransform newTransform(const model::CurveParameters &parameters);

// Evaluates one curve many times: keys sorted once.
class CurveEvaluator {
public:
    explicit CurveEvaluator(const model::Curve &curve);
    double operator()(double x) const;

private:
    std::vector<model::Key> keys_;
};

} // namespace gl::render
