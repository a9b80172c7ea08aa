// Reply values built by the engine and turned into the reply-object trees that
// the host's post function reads.
#pragma once

#include "glimmerloom_engine.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gl::wire {

class Reply {
public:
    enum class Kind { Null, Bool, Int64, Double, String, List, Typed };

    Reply() = default;
    static Reply null() { return {}; }
    static Reply boolean(bool v);
    static Reply int64(int64_t v);
    static Reply number(double v);
    static Reply text(std::string v);
    static Reply list(std::vector<Reply> items);
    // A typed list of the given element kind; bytes holds the elements' raw bytes.
    static Reply typed(gl_typed_data_kind kind, std::vector<uint8_t> bytes);
    template <typename T>
    static Reply typedOf(gl_typed_data_kind kind, const std::vector<T> &values) {
        std::vector<uint8_t> bytes(values.size() * sizeof(T));
        if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
        return typed(kind, std::move(bytes));
    }

    // Reply messages [action, payload].
    static Reply success(Reply payload);
    // A success without a payload.
    static Reply unit() { return success(null()); }
    static Reply error(std::string message);
    static Reply closeStream();
    static Reply panic(std::string message);

    Kind kind() const { return kind_; }
    const std::vector<Reply> &items() const { return items_; }

    // Builds a malloc'ed reply-object tree; release it with freeReplyObject.
    gl_reply_object *toWire() const;

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    int64_t int_ = 0;
    double double_ = 0;
    std::string text_;
    std::vector<Reply> items_;
    gl_typed_data_kind typedKind_ = GL_TYPED_BYTES;
    std::vector<uint8_t> bytes_;
};

void freeReplyObject(gl_reply_object *object) noexcept;

} // namespace gl::wire
