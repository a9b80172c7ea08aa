// The reply tree: what a reply object posted or returned by the engine becomes
// once it is copied into application memory. Conversion runs on engine threads;
// the tree is then handed to the UI thread.
#pragma once

#include "glimmerloom_engine.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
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
    static ReplyValue fromBool(bool v);
    static ReplyValue fromInt(int64_t v);
    static ReplyValue fromDouble(double v);
    static ReplyValue fromText(QString v);
    static ReplyValue fromList(std::vector<ReplyValue> v);
    static ReplyValue fromTyped(TypedList v);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool boolValue() const { return bool_; }
    int64_t intValue() const { return int_; }
    double doubleValue() const { return double_; }
    const QString &text() const { return text_; }
    const std::vector<ReplyValue> &list() const { return list_; }
    std::vector<ReplyValue> &list() { return list_; }
    const TypedList &typed() const { return typed_; }

    // A readable rendering for error messages: [1, oops], null, 2.5 ...
    QString toDebugString() const;

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    int64_t int_ = 0;
    double double_ = 0;
    QString text_;
    std::vector<ReplyValue> list_;
    TypedList typed_;
};

// Converts a reply object tree. External typed data is copied and then released
// through its callback, exactly once, also when conversion fails elsewhere in the
// tree. Throws EngineDecodeError for an invalid tree (unknown kind, NULL pointer,
// negative count, malformed UTF-8).
ReplyValue convertReplyObject(const gl_reply_object *object);

// Releases every external typed data block in a tree without converting it
// (used when conversion fails part-way, so nothing leaks).
void releaseExternalData(const gl_reply_object *object) noexcept;

bool isValidUtf8(const char *data, size_t length) noexcept;

} // namespace gl
