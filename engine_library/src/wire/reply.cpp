/*
 * Builds replies as values and converts them to C trees for the host. The factories set a kind and
 * the one member that belongs to it; the message factories wrap a payload in a list headed by an
 * action code. toWire then walks the value recursively and allocates a separate node for each
 * Reply, and freeReplyObject walks the result the same way to release it. The kind stored in a
 * node decides which union member is read, so both walks must agree on it.
 */
#include "wire/reply.hpp"

#include "core/log.hpp"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace gl::wire {

Reply Reply::boolean(bool v) {
    Reply r;
    r.kind_ = Kind::Bool;
    r.bool_ = v;
    return r;
}

Reply Reply::int64(int64_t v) {
    Reply r;
    r.kind_ = Kind::Int64;
    r.int_ = v;
    return r;
}

Reply Reply::number(double v) {
    Reply r;
    r.kind_ = Kind::Double;
    r.double_ = v;
    return r;
}

Reply Reply::text(std::string v) {
    Reply r;
    r.kind_ = Kind::String;
    r.text_ = std::move(v);
    return r;
}

Reply Reply::list(std::vector<Reply> items) {
    Reply r;
    r.kind_ = Kind::List;
    r.items_ = std::move(items);
    return r;
}

Reply Reply::typed(gl_typed_data_kind kind, std::vector<uint8_t> bytes) {
    const size_t size = gl_typed_element_size(kind);
    // The size is tested first so that the remainder never divides by zero. With 4-byte elements,
    // 10 bytes leave a remainder of 2 and are refused. toWire relies on this when it divides by
    // the same size.
    GL_CHECK(size != 0 && bytes.size() % size == 0, throw std::invalid_argument("typed data of no kind or a cut element"));
    Reply r;
    r.kind_ = Kind::Typed;
    r.typedKind_ = kind;
    r.bytes_ = std::move(bytes);
    return r;
}

namespace {
// An initializer list can only be copied from: build the message so the payload is moved.
Reply replyMessage(gl_reply_action action, Reply payload) {
    std::vector<Reply> items;
    items.reserve(2);
    items.push_back(Reply::int64(action));
    items.push_back(std::move(payload));
    return Reply::list(std::move(items));
}
} // namespace

Reply Reply::success(Reply payload) { return replyMessage(GL_ACTION_SUCCESS, std::move(payload)); }
Reply Reply::error(std::string message) { return replyMessage(GL_ACTION_ERROR, text(std::move(message))); }
// The one message without a payload slot: its list has length 1, where the others have 2.
Reply Reply::closeStream() { return list({int64(GL_ACTION_CLOSE_STREAM)}); }
Reply Reply::panic(std::string message) { return replyMessage(GL_ACTION_PANIC, text(std::move(message))); }

namespace {

// Zeroed memory is what makes a half-built node safe to free: its pointers are null and its length
// is 0. A request for 0 bytes becomes 1, because calloc may answer 0 with null, which would look
// like a failed allocation.
void *mustAlloc(size_t n) {
    void *p = std::calloc(1, n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

gl_reply_object *Reply::toWire() const {
    auto *o = static_cast<gl_reply_object *>(mustAlloc(sizeof(gl_reply_object)));
    try {
        switch (kind_) {
        case Kind::Null: o->kind = GL_REPLY_NULL; break;
        case Kind::Bool:
            o->kind = GL_REPLY_BOOL;
            o->value.as_bool = bool_ ? 1 : 0;
            break;
        case Kind::Int64:
            o->kind = GL_REPLY_INT64;
            o->value.as_int64 = int_;
            break;
        case Kind::Double:
            o->kind = GL_REPLY_DOUBLE;
            o->value.as_double = double_;
            break;
        case Kind::String: {
            o->kind = GL_REPLY_STRING;
            // The extra byte stays zero from calloc and ends the string.
            auto *s = static_cast<char *>(mustAlloc(text_.size() + 1));
            std::memcpy(s, text_.data(), text_.size());
            o->value.as_string = s;
            break;
        }
        case Kind::List: {
            o->kind = GL_REPLY_ARRAY;
            auto **values = static_cast<gl_reply_object **>(mustAlloc(items_.size() * sizeof(gl_reply_object *)));
            o->value.as_array.values = values;
            for (size_t i = 0; i < items_.size(); ++i) {
                values[i] = items_[i].toWire();
                // The length grows only after a child is complete. If the third of three children
                // throws, the length is 2 and the cleanup frees exactly the two that exist.
                o->value.as_array.length = static_cast<int64_t>(i + 1);
            }
            break;
        }
        case Kind::Typed: {
            o->kind = GL_REPLY_TYPED_DATA;
            o->value.as_typed_data.type = typedKind_;
            auto *data = static_cast<uint8_t *>(mustAlloc(bytes_.size()));
            // An empty vector may have a null data pointer, which memcpy must not be given.
            if (!bytes_.empty()) std::memcpy(data, bytes_.data(), bytes_.size());
            o->value.as_typed_data.values = data;
            o->value.as_typed_data.length = static_cast<int64_t>(bytes_.size() / gl_typed_element_size(typedKind_));
            break;
        }
        }
    } catch (...) {
        // A child that throws has already freed itself, so each level releases only its own node
        // and finished children before passing the exception up.
        freeReplyObject(o);
        throw;
    }
    return o;
}

void freeReplyObject(gl_reply_object *o) noexcept {
    if (!o) return;
    switch (o->kind) {
    case GL_REPLY_STRING: std::free(o->value.as_string); break;
    case GL_REPLY_ARRAY:
        // Children go before the values array that holds their pointers.
        for (int64_t i = 0; i < o->value.as_array.length; ++i) freeReplyObject(o->value.as_array.values[i]);
        std::free(o->value.as_array.values);
        break;
    case GL_REPLY_TYPED_DATA: std::free(o->value.as_typed_data.values); break;
    default: break;
    }
    std::free(o);
}

} // namespace gl::wire
