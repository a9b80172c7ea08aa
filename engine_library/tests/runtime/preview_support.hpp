// Preview objects as the host drives them, through the entry points alone: argument
// structs, a counted handle, frames. Shared by the runtime tests and the JavaScript tests
// that run against the engine library itself.
#pragma once

#include "../wire/arguments_builder.hpp"
#include "../wire/reply_capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace gltest::preview {

using gltest::Node;
using gltest::callAndWait;
using gltest::args::text;

// The effect-error stream's tags.
inline constexpr int64_t kErrorCompile = 0, kErrorRuntime = 1, kErrorInternal = 2, kErrorExceeded = 3, kErrorParked = 4;

// One item of the effect-error stream, or the payload of a failed run: [tag, effectId, message?, lines?].
struct EffectErrorItem {
    int64_t tag = -1;
    std::string effectId, message;
    std::vector<int32_t> lines;
};

inline EffectErrorItem effectErrorOf(const Node &payload) {
    EffectErrorItem e;
    e.tag = payload.items.at(0).integer;
    e.effectId = payload.items.at(1).text;
    if (payload.items.size() > 2) e.message = payload.items[2].text;
    if (payload.items.size() > 3) {
        const Node &lines = payload.items[3];
        e.lines.resize(lines.bytes.size() / 4);
        if (!e.lines.empty()) std::memcpy(e.lines.data(), lines.bytes.data(), lines.bytes.size());
    }
    return e;
}

// The items as a failure message shows them.
inline std::string describe(const std::vector<EffectErrorItem> &items) {
    std::string out;
    for (const auto &i : items) out += "[" + std::to_string(i.tag) + " " + i.effectId + " " + i.message + "] ";
    return out;
}

// runtime: 0 WGSL, 1 JavaScript.
inline gl_effect *effectArg(const std::string &source, const std::string &id = "fx", int32_t runtime = 1) {
    auto *e = engine_cst_new_box_autoadd_effect();
    e->id = text(id);
    e->name = text("Test");
    e->runtime = runtime;
    e->source = text(source);
    return e;
}

inline gl_effect_mix *mixArg(const std::string &source) {
    auto *m = engine_cst_new_box_autoadd_effect_mix();
    m->id = text("mix");
    m->name = text("Mix");
    m->layers = engine_cst_new_list_layer(2);
    m->layers->ptr[0].name = text("empty");
    m->layers->ptr[1].name = text("L");
    m->layers->ptr[1].effect = effectArg(source);
    return m;
}

inline gl_effect_color_scheme *schemeArg(gl_rgb_color primary) {
    auto *s = engine_cst_new_box_autoadd_effect_color_scheme();
    s->id = text("s");
    s->name = text("S");
    s->roles = engine_cst_new_list_record_color_role_rgb_color(1);
    s->roles->ptr[0] = gl_record_color_role_rgb_color{0, primary};
    return s;
}

// A preview handle as the host holds it: one count, plus one added before each call.
class Handle {
public:
    explicit Handle(uint32_t lights) {
        const Node reply = callAndWait([&](int64_t port) { engine_wire__fixture_preview__FixturePreview_create(port, lights); });
        EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
        address_ = static_cast<uintptr_t>(reply.payload().items.at(0).integer);
        EXPECT_GT(reply.payload().items.at(1).integer, 0);
    }
    ~Handle() { dispose(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    uintptr_t address() const { return address_; }
    uintptr_t pass() const {
        engine_arc_increment_strong_count_FixturePreview(reinterpret_cast<const void *>(address_));
        return address_;
    }
    void dispose() {
        if (!address_) return;
        engine_arc_decrement_strong_count_FixturePreview(reinterpret_cast<const void *>(address_));
        address_ = 0;
    }

    Node runEffect(const std::string &source, const std::string &id = "fx", int32_t runtime = 1) const {
        return callAndWait([&](int64_t port) {
            engine_wire__fixture_preview__FixturePreview_run_effect(port, pass(), effectArg(source, id, runtime));
        });
    }
    Node runMix(const std::string &source) const {
        return callAndWait([&](int64_t port) { engine_wire__fixture_preview__FixturePreview_run_effect_mix(port, pass(), mixArg(source)); });
    }
    Node setScheme(gl_rgb_color primary) const {
        return callAndWait([&](int64_t port) {
            engine_wire__fixture_preview__FixturePreview_set_color_scheme(port, pass(), schemeArg(primary));
        });
    }
    Node remove() const {
        return callAndWait([&](int64_t port) { engine_wire__fixture_preview__FixturePreview_delete(port, pass()); });
    }
    // Subscribes a fresh sink and returns its port.
    int64_t stream() const {
        const int64_t sink = gltest::openPort();
        const Node reply = callAndWait([&](int64_t port) {
            engine_wire__fixture_preview__FixturePreview_stream(port, pass(), text(std::to_string(sink)));
        });
        EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
        return sink;
    }

private:
    uintptr_t address_ = 0;
};

inline std::vector<std::array<int64_t, 3>> colorsOf(const Node &frame) {
    std::vector<std::array<int64_t, 3>> out;
    for (const Node &c : frame.payload().items.at(0).items)
        out.push_back({c.items.at(0).integer, c.items.at(1).integer, c.items.at(2).integer});
    return out;
}

// The latest frame once at least one more has arrived after `after` frames.
inline Node frameAfter(int64_t sink, size_t after) {
    auto frames = gltest::waitFor(sink, after + 1);
    EXPECT_GT(frames.size(), after);
    return frames.back();
}

// A frame rendered wholly after now (a call's answer): the render loop posts a round's frames once it
// has rendered every preview's, so the first one posted after an answer may have been rendered before
// it, with what was there before; the one after it cannot.
inline Node frameRenderedAfterNow(int64_t sink) { return frameAfter(sink, gltest::receivedCount(sink) + 1); }

// A subscription to the effect-error stream for the lifetime of the object.
class EffectErrors {
public:
    EffectErrors() : sink_(gltest::openPort()) {
        const Node reply = callAndWait([&](int64_t port) {
            engine_wire__effect__create_effect_error_stream(port, text(std::to_string(sink_)));
        });
        EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
    }
    ~EffectErrors() { gltest::closePort(sink_); }
    EffectErrors(const EffectErrors &) = delete;
    EffectErrors &operator=(const EffectErrors &) = delete;

    // The items once at least `count` have come (the time-out only guards against a hang).
    std::vector<EffectErrorItem> items(size_t count, std::chrono::milliseconds timeout = gltest::kHangGuard) const {
        std::vector<EffectErrorItem> out;
        for (const Node &n : gltest::waitFor(sink_, count, timeout))
            if (n.isMessage(GL_ACTION_SUCCESS)) out.push_back(effectErrorOf(n.payload()));
        return out;
    }
    // The items up to the first effectParked (or all that came before the hang guard's time).
    std::vector<EffectErrorItem> untilParked(std::chrono::milliseconds timeout = gltest::kHangGuard) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::vector<EffectErrorItem> out;
        for (size_t n = 1; std::chrono::steady_clock::now() < until; n = out.size() + 1) {
            out = items(n, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
            if (!out.empty() && out.back().tag == kErrorParked) break;
        }
        return out;
    }
    // The items since the last marker, up to a new one's first error: a preview of its own plays an effect
    // that throws, rendered after the frames under test on the same host, so that its error follows theirs
    // on the host's channel. Nothing else came when this is empty. Markers' own items are left out.
    std::vector<EffectErrorItem> beforeMarker() {
        const std::string id = "marker-" + std::to_string(++markers_);
        Handle marker(1);
        const int64_t frames = marker.stream();
        EXPECT_TRUE(marker.runEffect("function render(f) { throw new Error('marker'); }", id).isMessage(GL_ACTION_SUCCESS));
        const size_t from = seen_;
        const auto nodes = gltest::waitUntil(sink_, [&](const std::vector<Node> &all) {
            for (size_t i = from; i < all.size(); ++i)
                if (all[i].isMessage(GL_ACTION_SUCCESS) && effectErrorOf(all[i].payload()).effectId == id) return true;
            return false;
        });
        std::vector<EffectErrorItem> out;
        for (size_t i = from; i < nodes.size(); ++i) {
            if (!nodes[i].isMessage(GL_ACTION_SUCCESS)) continue;
            seen_ = i + 1;
            const auto item = effectErrorOf(nodes[i].payload());
            if (item.effectId == id) break;
            if (item.effectId.rfind("marker-", 0) != 0) out.push_back(item);
        }
        EXPECT_TRUE(marker.remove().isMessage(GL_ACTION_SUCCESS));
        gltest::closePort(frames);
        return out;
    }
    int64_t sink() const { return sink_; }

private:
    int64_t sink_;
    size_t seen_ = 0; // items up to the last marker
    int markers_ = 0;
};

} // namespace gltest::preview
