// Shared by the runtime tests: effects from source text, one rendered frame, and a
// subscriber of the effect-error stream.
#pragma once

#include "preview_support.hpp"
#include "model/types.hpp"
#include "render/effect_runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace gltest::runtime {

using namespace gl::model;

inline Effect js(std::string source, std::vector<EffectParameter> parameters = {}, std::string id = "fx") {
    return Effect{std::move(id), std::nullopt, "Test", EffectRuntime::javascript, std::move(source), std::move(parameters)};
}

inline Effect wgsl(std::string source, std::vector<EffectParameter> parameters = {}, std::string id = "fx") {
    return Effect{std::move(id), std::nullopt, "Test", EffectRuntime::wgsl, std::move(source), std::move(parameters)};
}

// Limits a loaded machine never reaches: for tests of what a program does, not of its budgets (a
// start or a frame left without a processor for long is not stopped at a wall-time cap).
inline gl::render::RuntimeLimits patientLimits() {
    gl::render::RuntimeLimits limits;
    limits.frameBudget = std::chrono::seconds(20);
    limits.frameWaitLimit = std::chrono::seconds(20);
    limits.loadBudget = std::chrono::seconds(20);
    limits.loadWaitLimit = std::chrono::seconds(20);
    return limits;
}

inline std::vector<RgbColor> frameOf(gl::render::EffectInstance &effect, size_t count, double now = 0,
                                     gl::render::AudioInput audio = {}) {
    std::vector<gl::render::Rgb> out;
    effect.render(gl::render::FrameInput{now, count, audio}, out);
    std::vector<RgbColor> colors;
    for (const auto &c : out) colors.push_back(gl::render::toRgbColor(c));
    return colors;
}

inline EffectColorScheme scheme() {
    return EffectColorScheme{"s", "Scheme",
                             {{ColorRole::primary, {200, 10, 20}}, {ColorRole::secondary, {0, 0, 255}}}};
}

// One decoded item of the effect-error stream.
using ErrorItem = gltest::preview::EffectErrorItem;
inline ErrorItem toItem(const Node &message) { return gltest::preview::effectErrorOf(message.payload()); }

// Subscribes to the effect-error stream for the lifetime of the object.
class ErrorStream {
public:
    ErrorStream() : sink_(openPort()) {
        const std::string text = std::to_string(sink_);
        const Node reply = callAndWait([&](int64_t port) {
            auto *t = engine_cst_new_list_prim_u_8_strict(static_cast<int32_t>(text.size()));
            std::memcpy(t->ptr, text.data(), text.size());
            engine_wire__effect__create_effect_error_stream(port, t);
        });
        EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
    }
    ~ErrorStream() { closePort(sink_); }
    ErrorStream(const ErrorStream &) = delete;
    ErrorStream &operator=(const ErrorStream &) = delete;

    // What came, once at least `atLeast` items have (the time-out only guards against a hang).
    std::vector<ErrorItem> items(size_t atLeast = 0, std::chrono::milliseconds guard = kHangGuard) {
        std::vector<ErrorItem> out;
        for (const Node &n : atLeast ? waitFor(sink_, atLeast, guard) : received(sink_)) out.push_back(toItem(n));
        return out;
    }

    // The items since the last marker, up to a new one's error: a marker is an effect that throws in its
    // one frame, rendered now, after the frames under test on the same host, so that its error follows
    // theirs on the host's channel. Nothing else came when this is empty.
    std::vector<ErrorItem> beforeMarker() {
        const std::string id = "marker-" + std::to_string(++markers_);
        auto marker = gl::render::startEffect(js("function render(f) { throw new Error('marker'); }", {}, id), scheme());
        EXPECT_TRUE(marker.instance);
        if (!marker.instance) return items();
        frameOf(*marker.instance, 1);
        const size_t from = seen_;
        const auto nodes = waitUntil(sink_, [&](const std::vector<Node> &all) {
            return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(),
                               [&](const Node &n) { return toItem(n).effectId == id; });
        });
        std::vector<ErrorItem> out;
        for (size_t i = from; i < nodes.size(); ++i) {
            seen_ = i + 1;
            if (toItem(nodes[i]).effectId == id) break;
            out.push_back(toItem(nodes[i]));
        }
        return out;
    }

private:
    int64_t sink_;
    size_t seen_ = 0; // items up to the last marker
    int markers_ = 0;
};

} // namespace gltest::runtime
