// Crafted reply trees for decoder tests.
#pragma once

#include "engine/reply_value.h"

#include <QString>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace gl::test {

// Builds reply trees by hand, so a decoder can be tested without an engine to answer it. The
// one-letter helpers wrap single values and lists, and the larger ones nest them into positional
// lists, where an element's place says which field it fills. N() stands for an absent optional,
// and a union is a list whose first integer picks the case.
inline ReplyValue N() { return ReplyValue(); }
inline ReplyValue I(int64_t v) { return ReplyValue::fromInt(v); }
inline ReplyValue D(double v) { return ReplyValue::fromDouble(v); }
inline ReplyValue B(bool v) { return ReplyValue::fromBool(v); }
inline ReplyValue T(const QString &v) { return ReplyValue::fromText(v); }
inline ReplyValue L(std::initializer_list<ReplyValue> items) { return ReplyValue::fromList(std::vector<ReplyValue>(items)); }
inline ReplyValue Int32s(const std::vector<int32_t> &values) {
    TypedList t;
    t.kind = GL_TYPED_INT32;
    t.count = static_cast<int64_t>(values.size());
    // QByteArray copies the data, so the vector may be a temporary. {3, 7} gives a count of 2 and
    // 8 bytes.
    t.bytes = QByteArray(reinterpret_cast<const char *>(values.data()), static_cast<qsizetype>(values.size() * 4));
    return ReplyValue::fromTyped(t);
}

inline ReplyValue rgb(int64_t r, int64_t g, int64_t b) { return L({I(r), I(g), I(b)}); }
inline ReplyValue scheme(const QString &id, std::initializer_list<ReplyValue> roles) {
    return L({T(id), T(QStringLiteral("Scheme ") + id), ReplyValue::fromList(std::vector<ReplyValue>(roles))});
}
inline ReplyValue effectReply(const QString &id, std::initializer_list<ReplyValue> parameters) {
    return L({T(id), N(), T(QStringLiteral("Effect ") + id), I(0), T(QStringLiteral("fn main() {}")),
              ReplyValue::fromList(std::vector<ReplyValue>(parameters))});
}
// Holds two keys, linear at 0.0 and bezier at 1.0, then low pass parameters, an eqLow binding with
// option 2, and target 3.
inline ReplyValue transformReply() {
    return L({L({L({L({D(0.0), D(0.5), L({I(1)})}), L({D(1.0), D(1.0), L({I(4), D(0.75)})})})}),
              L({I(1), D(0.5), D(0.1), D(0.0), D(1.0)}), L({I(5), I(2)}), I(3)});
}
inline ReplyValue layerReply(const QString &name, ReplyValue effect) {
    return L({T(name), std::move(effect), L({transformReply()}), I(6)});
}
inline ReplyValue mixReply(const QString &id, std::initializer_list<ReplyValue> layers) {
    return L({T(id), T(QStringLiteral("Mix ") + id), ReplyValue::fromList(std::vector<ReplyValue>(layers)), N(), N()});
}
inline ReplyValue fixtureStateReply(ReplyValue mixId, double brightness, bool on) {
    return L({std::move(mixId), D(brightness), B(on)});
}

} // namespace gl::test
