// The reply tree: what a reply object posted or returned by the engine becomes
// once it is copied into application memory. Conversion runs on engine threads;
// the tree is then handed to the UI thread.
#pragma once

#include "glimmerloom_engine.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

namespace gl {

struct TypedList {
    int32_t kind = GL_TYPED_BYTES;
    int64_t count = 0;
    QByteArray bytes; // count elements, contiguous

    template <typename T>
    std::vector<T> values() const {
        std::vector<T> out(static_cast<size_t>(bytes.size()) / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(T));
        return out;
    }
};

class ReplyValue {
public:
    enum class Kind { Null, Bool, Integer, Double, Text, List, Typed };

    ReplyValue() = default;
    static ReplyValue fromBool(bool v) { return ReplyValue(Storage(std::in_place_index<1>, v)); }
    static ReplyValue fromInt(int64_t v) { return ReplyValue(Storage(std::in_place_index<2>, v)); }
    static ReplyValue fromDouble(double v) { return ReplyValue(Storage(std::in_place_index<3>, v)); }
    static ReplyValue fromText(QString v) { return ReplyValue(Storage(std::in_place_index<4>, std::move(v))); }
    static ReplyValue fromList(std::vector<ReplyValue> v) { return ReplyValue(Storage(std::in_place_index<5>, std::move(v))); }
    static ReplyValue fromTyped(TypedList v) { return ReplyValue(Storage(std::in_place_index<6>, std::move(v))); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return value_.index() == 0; }
    // A value of another kind reads as that kind's empty value.
    bool boolValue() const { return get<1>(false); }
    int64_t intValue() const { return get<2>(int64_t(0)); }
    double doubleValue() const { return get<3>(0.0); }
    const QString &text() const;
    const std::vector<ReplyValue> &list() const;
    const TypedList &typed() const;

    // A readable rendering for error messages: [1, oops], null, 2.5 ...
    QString toDebugString() const;

private:
    friend class ReplyValueWriter;

    // One alternative per Kind, in the same order: replies are converted on engine
    // threads and moved through the port queues, so the value is kept small.
    using Storage = std::variant<std::monostate, bool, int64_t, double, QString, std::vector<ReplyValue>, TypedList>;
    explicit ReplyValue(Storage value) : value_(std::move(value)) {}
    template <size_t I, typename T>
    T get(T fallback) const {
        const auto *v = std::get_if<I>(&value_);
        return v ? *v : fallback;
    }

    Storage value_;
};

// How deep a reply may nest. The deepest real reply (a scene with its mixes, layers,
// transforms, curves, keys and their interpolations) stays below 24 levels; anything far
// deeper is a faulty engine, and refusing it early bounds the work a bad reply can cause.
inline constexpr int kMaxReplyDepth = 64;

// Converts a reply object tree. External typed data is copied and then released
// through its callback, exactly once, also when conversion fails elsewhere in the
// tree. Throws EngineDecodeError for an invalid tree (unknown kind, NULL pointer,
// negative count, malformed UTF-8, nesting deeper than kMaxReplyDepth).
ReplyValue convertReplyObject(const gl_reply_object *object);

// The same into a tree used before: its lists keep their storage where the new tree
// has a list at the same place, so a stream of replies of one shape allocates nothing.
// On failure out is left empty.
void convertReplyObjectInto(ReplyValue &out, const gl_reply_object *object);

// Whether a tree is small enough to be kept for convertReplyObjectInto (a few
// dozen nodes): a recycled giant would hold its memory indefinitely.
bool isWorthRecycling(const ReplyValue &value) noexcept;

// Releases every external typed data block in a tree without converting it
// (used when conversion fails part-way, so nothing leaks).
void releaseExternalData(const gl_reply_object *object) noexcept;

bool isValidUtf8(const char *data, size_t length) noexcept;

} // namespace gl
