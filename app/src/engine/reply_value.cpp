/*
 * Turns reply trees from the engine into ReplyValue trees that own copies of their strings and
 * bytes. Conversion recurses from the root, writes into the tree the caller passes in and throws
 * EngineDecodeError on malformed input. External typed data is handed back through its callback as
 * soon as it is copied; when conversion fails, a second walk without recursion hands back the
 * blocks it had not reached. A separate check then tells whether a used tree is small enough to be
 * converted into again.
 */
#include "engine/reply_value.h"

#include "engine/engine_errors.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace gl {

// Writes a converted tree in place, keeping the list storage it already has.
class ReplyValueWriter {
public:
    // Resizing instead of clearing keeps the first elements, so nested lists keep their storage
    // too. Those elements still hold their old values until the caller overwrites each one.
    // Shrinking from 5 items to 2 destroys three but keeps the capacity.
    static std::vector<ReplyValue> &list(ReplyValue &target, size_t size) {
        auto *items = std::get_if<5>(&target.value_);
        if (!items) items = &target.value_.emplace<5>();
        items->resize(size);
        return *items;
    }
    // Alternative I of the value, set in place (no temporary value to move from).
    template <size_t I, typename... Args>
    static void set(ReplyValue &target, Args &&...args) {
        // Destroys whatever the target held, so a slot that changes from a list to a number gives
        // up its list storage.
        target.value_.template emplace<I>(std::forward<Args>(args)...);
    }
    static size_t capacity(const ReplyValue &value) {
        const auto *items = std::get_if<5>(&value.value_);
        return items ? items->capacity() : 0;
    }
};

// A value of another kind yields a shared empty string instead of throwing, so check kind() where
// the difference matters. The reference is good only until the value is changed.
const QString &ReplyValue::text() const {
    static const QString kEmpty;
    const auto *v = std::get_if<4>(&value_);
    return v ? *v : kEmpty;
}

const std::vector<ReplyValue> &ReplyValue::list() const {
    static const std::vector<ReplyValue> kEmpty;
    const auto *v = std::get_if<5>(&value_);
    return v ? *v : kEmpty;
}

const TypedList &ReplyValue::typed() const {
    static const TypedList kEmpty;
    const auto *v = std::get_if<6>(&value_);
    return v ? *v : kEmpty;
}

QString ReplyValue::toDebugString() const {
    switch (kind()) {
    case Kind::Null: return QStringLiteral("null");
    case Kind::Bool: return boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Integer: return QString::number(intValue());
    // 17 significant digits are enough to tell any two doubles apart.
    case Kind::Double: return QString::number(doubleValue(), 'g', 17);
    case Kind::Text: return text();
    case Kind::List: {
        QStringList parts;
        for (const auto &item : list()) parts << item.toDebugString();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Kind::Typed:
        return QStringLiteral("TypedList(kind: %1, length: %2)").arg(typed().kind).arg(typed().count);
    }
    return {};
}

// Strict check made before QString::fromUtf8, which would replace bad bytes instead of reporting
// them.
bool isValidUtf8(const char *data, size_t length) noexcept {
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n counts the continuation bytes that follow the lead byte; cp starts with the lead
        // byte's payload bits.
        size_t n;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // For E2 82 at the end of the data, length - i is 2 and n is 2, so the third byte is
        // missing. The subtraction cannot wrap, since i < length here.
        if (length - i <= n) return false; // truncated sequence
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with cp = 3 and ends with (3 <<
            // 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point that needs n continuation bytes. C0 80 decodes to 0, below 0x80, and
        // is refused as overlong; surrogates and values past 0x10FFFF are refused as well.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

namespace {

[[noreturn]] void fail(const QString &message) { throw EngineDecodeError(message); }

// Checks everything before it allocates or reads, and returns a deep copy, so the source may be
// released right afterwards.
TypedList copyTyped(int32_t kind, int64_t length, const uint8_t *data) {
    const size_t size = gl_typed_element_size(kind);
    if (size == 0) fail(QStringLiteral("Can't read invalid typed data type %1").arg(kind));
    if (length < 0) fail(QStringLiteral("Can't read typed data of negative length %1").arg(length));
    // Dividing the limit avoids an overflow in length * size: with 8-byte elements at most
    // 268435455 are accepted.
    if (static_cast<uint64_t>(length) > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) / size)
        fail(QStringLiteral("Can't read typed data of length %1: too long").arg(length));
    if (length > 0 && !data) fail(QStringLiteral("Can't read typed data: its element pointer is null"));
    TypedList out;
    out.kind = kind;
    out.count = length;
    out.bytes = QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(length * size));
    return out;
}

// State of one conversion. Use a fresh one for each tree, because released holds node addresses
// that mean nothing once that tree is gone.
struct Converter {
    std::unordered_set<const gl_reply_object *> released;
    std::unordered_set<const gl_reply_object *> walked;

    // May throw with out half written; convertReplyObjectInto cleans up. The root has depth 0, so
    // a node at exactly kMaxReplyDepth is still converted.
    void convert(ReplyValue &out, const gl_reply_object *o, int depth) {
        if (!o) fail(QStringLiteral("Can't read a null reply object"));
        if (depth > kMaxReplyDepth) fail(QStringLiteral("Can't read a reply nested deeper than %1").arg(kMaxReplyDepth));
        switch (o->kind) {
        case GL_REPLY_NULL: ReplyValueWriter::set<0>(out); return;
        case GL_REPLY_BOOL: ReplyValueWriter::set<1>(out, o->value.as_bool != 0); return;
        case GL_REPLY_INT32: ReplyValueWriter::set<2>(out, int64_t(o->value.as_int32)); return;
        case GL_REPLY_INT64: ReplyValueWriter::set<2>(out, int64_t(o->value.as_int64)); return;
        case GL_REPLY_DOUBLE: ReplyValueWriter::set<3>(out, o->value.as_double); return;
        case GL_REPLY_STRING: {
            const char *s = o->value.as_string;
            if (!s) fail(QStringLiteral("Can't read a string reply whose pointer is null"));
            const size_t n = std::strlen(s);
            if (!isValidUtf8(s, n)) fail(QStringLiteral("FormatException: Invalid UTF-8 byte in a string reply"));
            ReplyValueWriter::set<4>(out, QString::fromUtf8(s, static_cast<qsizetype>(n)));
            return;
        }
        case GL_REPLY_ARRAY: {
            const int64_t n = o->value.as_array.length;
            if (n < 0) fail(QStringLiteral("Can't read an array reply of negative length %1").arg(n));
            if (n > 0 && !o->value.as_array.values) fail(QStringLiteral("Can't read an array reply whose pointer is null"));
            if (n > std::numeric_limits<int32_t>::max()) fail(QStringLiteral("Can't read an array reply of length %1").arg(n));
            // Sized only after the length checks, so a refused count allocates nothing. The
            // reference stays valid through the loop because the recursive calls write into the
            // elements and never resize this list.
            auto &items = ReplyValueWriter::list(out, static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) convert(items[static_cast<size_t>(i)], o->value.as_array.values[i], depth + 1);
            return;
        }
        case GL_REPLY_TYPED_DATA:
            ReplyValueWriter::set<6>(out,
                copyTyped(o->value.as_typed_data.type, o->value.as_typed_data.length, o->value.as_typed_data.values));
            return;
        case GL_REPLY_EXTERNAL_TYPED_DATA: {
            const auto &ext = o->value.as_external_typed_data;
            // Copying into a local first lets both outcomes release the block: a failed copy
            // releases it and rethrows, a good one releases it before the value is stored.
            TypedList copied;
            try {
                copied = copyTyped(ext.type, ext.length, ext.data);
            } catch (...) {
                release(o);
                throw;
            }
            release(o);
            ReplyValueWriter::set<6>(out, std::move(copied));
            return;
        }
        default: fail(QStringLiteral("Can't read invalid data type %1").arg(o->kind));
        }
    }

    // Records the node before running its callback, so that releaseRest passes over it if a later
    // sibling fails. The block's data must not be read after this.
    void release(const gl_reply_object *o) noexcept {
        try {
            released.insert(o);
        } catch (...) {
            // Out of memory: released all the same, though a releaseRest after a later failure cannot know it.
        }
        const auto &ext = o->value.as_external_typed_data;
        if (ext.callback) ext.callback(static_cast<intptr_t>(ext.length), ext.peer);
    }

    // After a failure: release what conversion did not reach. Iterative and without a
    // depth limit, so blocks below the nesting conversion gives up at are released too;
    // a node reached twice (a malformed, cyclic tree) is visited once.
    void releaseRest(const gl_reply_object *root) noexcept {
        try {
            std::vector<const gl_reply_object *> pending{root};
            std::unordered_set<const gl_reply_object *> seen;
            while (!pending.empty()) {
                // Taken from the back, while children are pushed last to first, so an array's
                // elements are visited in their own order.
                const gl_reply_object *o = pending.back();
                pending.pop_back();
                if (!o || !seen.insert(o).second) continue;
                if (o->kind == GL_REPLY_EXTERNAL_TYPED_DATA) {
                    if (!released.count(o)) release(o);
                } else if (o->kind == GL_REPLY_ARRAY && o->value.as_array.values && o->value.as_array.length > 0 &&
                           o->value.as_array.length <= std::numeric_limits<int32_t>::max()) {
                    // Only counts conversion accepts: a rejected one says nothing about the elements there.
                    for (int64_t i = o->value.as_array.length; i-- > 0;) pending.push_back(o->value.as_array.values[i]);
                }
            }
        } catch (...) {
            // Out of memory while cleaning up after a failure: nothing more can be done.
        }
    }
};

} // namespace

ReplyValue convertReplyObject(const gl_reply_object *object) {
    ReplyValue value;
    convertReplyObjectInto(value, object);
    return value;
}

// On success nothing of out's earlier content remains except reused list storage. On failure out
// is reset and the first exception goes on to the caller; the cleanup is noexcept and cannot
// replace it.
void convertReplyObjectInto(ReplyValue &out, const gl_reply_object *object) {
    Converter converter;
    try {
        converter.convert(out, object, 0);
    } catch (...) {
        out = {};
        converter.releaseRest(object);
        throw;
    }
}

// Counts list slots only, not the size of strings or typed data; a value that is no list passes
// with 0. A list of capacity 4 holding three lists of capacity 4 uses 4 + 12 = 16 and is kept, one
// more slot is too many.
bool isWorthRecycling(const ReplyValue &value) noexcept {
    constexpr size_t kMaxSlots = 16; // list slots, counting unused capacity
    size_t used = 0;
    // Depth-first with an explicit budget: no allocation, and a deep tree stops early.
    const ReplyValue *stack[16];
    size_t top = 0;
    stack[top++] = &value;
    while (top > 0) {
        const ReplyValue &v = *stack[--top];
        if (v.kind() != ReplyValue::Kind::List) continue;
        // Added before the items are looked at, so a wide list is turned down without walking it.
        used += ReplyValueWriter::capacity(v);
        if (used > kMaxSlots) return false;
        for (const auto &item : v.list()) {
            if (item.kind() != ReplyValue::Kind::List) continue;
            // Keeps the push below inside the fixed array.
            if (top == std::size(stack)) return false;
            stack[top++] = &item;
        }
    }
    return true;
}

// For a tree that is not going to be converted: with nothing recorded as released, the walk
// releases every external block it reaches. Calling it after a conversion would run those
// callbacks a second time.
void releaseExternalData(const gl_reply_object *object) noexcept {
    Converter converter;
    converter.releaseRest(object);
}

} // namespace gl
