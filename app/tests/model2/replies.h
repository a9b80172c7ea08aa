// Crafted reply trees for the audio, MIDI and fixture records.
#pragma once

#include "engine/reply_value.h"

#include <QString>

#include <initializer_list>
#include <vector>

namespace gl::model2 {

// Wraps plain C++ values as ReplyValue nodes and combines them into the nested lists that a
// record's decoder reads by position. The short helpers make single nodes, and the named ones
// below put them in a fixed order, so the order of the items matters.
inline ReplyValue N() { return ReplyValue(); }
inline ReplyValue I(int64_t v) { return ReplyValue::fromInt(v); }
inline ReplyValue D(double v) { return ReplyValue::fromDouble(v); }
inline ReplyValue B(bool v) { return ReplyValue::fromBool(v); }
inline ReplyValue T(const char *v) { return ReplyValue::fromText(QString::fromUtf8(v)); }
inline ReplyValue L(std::initializer_list<ReplyValue> items) { return ReplyValue::fromList(std::vector<ReplyValue>(items)); }

// Copies the values as raw bytes in the machine's own byte order. The count is in elements, not
// bytes: three floats give count 3 and 12 bytes. The kind must fit E, as nothing here checks it.
template <typename E>
ReplyValue typed(int32_t kind, const std::vector<E> &values) {
    TypedList t;
    t.kind = kind;
    t.count = static_cast<int64_t>(values.size());
    t.bytes = QByteArray(reinterpret_cast<const char *>(values.data()), static_cast<qsizetype>(values.size() * sizeof(E)));
    return ReplyValue::fromTyped(t);
}
inline ReplyValue F32(const std::vector<float> &v) { return typed(GL_TYPED_FLOAT32, v); }
inline ReplyValue U64(const std::vector<uint64_t> &v) { return typed(GL_TYPED_UINT64, v); }

inline ReplyValue eq(double h, double mh, double ml, double l) { return L({D(h), D(mh), D(ml), D(l)}); }
inline ReplyValue portReply(const char *name, ReplyValue uniqueId) { return L({T(name), std::move(uniqueId)}); }
inline ReplyValue eventReply(ReplyValue port, int64_t channel, int64_t note) { return L({std::move(port), I(channel), I(note)}); }
inline ReplyValue segmentReply(const char *name, int64_t start, int64_t end, const char *id = "0") {
    return L({T(name), I(start), I(end), T(id)});
}
// Health and segments come from the caller, so a test can vary or break them while the other six
// items stay fixed.
inline ReplyValue deviceReply(ReplyValue health, ReplyValue segments) {
    return L({T("dev-1"), T("Panels"), T("Shapes"), I(30), I(60), std::move(health), T("extra"), std::move(segments)});
}
inline ReplyValue addressReply(int64_t port) { return L({T("first"), T("Hall light"), T("third"), T("10.0.0.7"), I(port)}); }

} // namespace gl::model2
