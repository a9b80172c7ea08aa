/*
 * Checks the shape of a ReplyValue before its contents are used, and throws EngineDecodeError when
 * it does not fit. The record, pair and union readers all go through array(), so a value that is
 * not a list fails there first. What they return are references into the value passed in, which
 * must stay alive while they are used.
 */
#include "engine/decoders.h"

namespace gl::decode {

namespace {

const char *kindName(ReplyValue::Kind kind) {
    switch (kind) {
    case ReplyValue::Kind::Null: return "Null";
    case ReplyValue::Kind::Bool: return "bool";
    case ReplyValue::Kind::Integer: return "int";
    case ReplyValue::Kind::Double: return "double";
    case ReplyValue::Kind::Text: return "String";
    case ReplyValue::Kind::List: return "List";
    case ReplyValue::Kind::Typed: return "TypedData";
    }
    return "?";
}

} // namespace

// Must not return: typedList() reads the value as typed data right after this call.
void typeError(const ReplyValue &value, const char *expected) {
    throw EngineDecodeError(QStringLiteral("type '%1' is not a subtype of type '%2'")
                                .arg(QLatin1String(kindName(value.kind())), QLatin1String(expected)));
}

const std::vector<ReplyValue> &array(const ReplyValue &v) {
    return ofKind(v, ReplyValue::Kind::List, "List").list();
}

const std::vector<ReplyValue> &record(const ReplyValue &v, size_t fields) {
    const auto &items = array(v);
    if (items.size() != fields)
        throw EngineDecodeError(QStringLiteral("unexpected arr length: expect %1 but see %2").arg(fields).arg(items.size()));
    return items;
}

const std::vector<ReplyValue> &pair(const ReplyValue &v) {
    const auto &items = array(v);
    if (items.size() != 2) throw EngineDecodeError(QStringLiteral("Expected 2 elements, got %1").arg(items.size()));
    return items;
}

int64_t unionTag(const ReplyValue &v) {
    const auto &items = array(v);
    if (items.empty()) throw EngineDecodeError(QStringLiteral("RangeError (index): Invalid value: valid value range is empty: 0"));
    return int64(items[0]);
}

const ReplyValue &unionField(const ReplyValue &v, size_t index) {
    const auto &items = array(v);
    // The tag sits at position 0, so field 0 is item 1. For [3, 0.5], index 0 gives 0.5, while
    // index 1 asks for item 2 of 2 and throws. Adding to the index instead of subtracting from the
    // size keeps an empty list from wrapping around.
    if (index + 1 >= items.size())
        throw EngineDecodeError(QStringLiteral("RangeError (index): Invalid value: Not in inclusive range 0..%1: %2")
                                    .arg(static_cast<qsizetype>(items.size()) - 1)
                                    .arg(index + 1));
    return items[index + 1];
}

void unreachable() { throw EngineDecodeError(QStringLiteral("unreachable")); }

int64_t enumIndex(const ReplyValue &v, int64_t count, const char *enumName) {
    const int64_t index = int64(v);
    // The index is signed, so negatives need their own test. A count of 4 lets 0 to 3 through.
    if (index < 0 || index >= count)
        throw EngineDecodeError(QStringLiteral("RangeError (index): Invalid value: Not in inclusive range 0..%1: %2 (%3)")
                                    .arg(count - 1)
                                    .arg(index)
                                    .arg(QLatin1String(enumName)));
    return index;
}

const TypedList &typedList(const ReplyValue &v, int32_t kind, const char *expected) {
    // The value's kind is tested first, so typed() is asked only of typed data.
    if (v.kind() != ReplyValue::Kind::Typed || v.typed().kind != kind) typeError(v, expected);
    return v.typed();
}

} // namespace gl::decode
