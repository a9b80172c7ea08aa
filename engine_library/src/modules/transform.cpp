// Layer transforms and curves: sampling, pass shapes and their defaults. The sync
// calls compute their answer on the caller's thread and never wait for the worker.
#include "core/engine.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "render/curves.hpp"

using gl::wire::Reply;
namespace model = gl::model;

extern "C" {

// Converts curve arguments from the host into model values, passes them to the render functions
// and wraps the result as a reply. Creating a transform and sampling a curve run as jobs that
// answer on a port; the other three calls return a reply object directly, which the host gives
// back through engine_free_sync_reply. No state is kept between calls.
void engine_wire__transform__layer_transform_create(int64_t port, gl_curve_parameters *parameters) {
    gl::entry(port, [&] {
        auto p = model::takeCurveParameters(parameters);
        gl::runAsync(port, [p] { return Reply::success(model::toReply(gl::render::newTransform(p))); });
    });
}

void engine_wire__transform__curve_interpolate(int64_t port, gl_curve *curve, double start, double end,
                                               uint32_t count) {
    gl::entry(port, [&] {
        auto c = model::takeCurve(curve);
        gl::runAsync(port, [c, start, end, count] {
            std::vector<Reply> samples;
            // The count is capped so that one call cannot ask for an unbounded list: 250000
            // becomes 100000, while 50 stays 50.
            for (const auto &s : gl::render::sample(c, start, end, std::min<uint32_t>(count, 100000)))
                samples.push_back(model::toReply(s));
            return Reply::success(Reply::list(std::move(samples)));
        });
    });
}

gl_reply_object *engine_wire__transform__curve_from_parameters(gl_curve_parameters *parameters) {
    return gl::runSync([&] {
        return Reply::success(model::toReply(gl::render::fromParameters(model::takeCurveParameters(parameters))));
    });
}

gl_reply_object *engine_wire__transform__curve_parameters_curve_type(gl_curve_parameters *parameters) {
    return gl::runSync([&] {
        return Reply::success(model::toReply(gl::render::curveType(model::takeCurveParameters(parameters))));
    });
}

// The type is the sole input, so going from parameters to type and back yields the defaults, not
// the earlier values.
gl_reply_object *engine_wire__transform__curve_parameters_from_type(int32_t curveType) {
    return gl::runSync([&] {
        const auto type = model::readEnum<model::CurveType>(curveType);
        return Reply::success(model::toReply(gl::render::defaultParameters(type)));
    });
}

} // extern "C"
