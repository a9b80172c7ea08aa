/*
 * Handles a named effect parameter that is one of five kinds: colour, palette, float, integer or
 * boolean. The position of the kind in the variant drives everything: text, hash and encoder
 * switch on index(), and the decoder switches on a tag with the same numbers, 0 to 4 in that
 * order. Reordering or inserting a kind therefore means changing all four switches, and the
 * engine's side of the wire with them. The name is common to the five kinds and is reached through
 * std::visit, while colours are passed on to the functions for EffectColor.
 */
#include "engine/api/effect_parameter.h"

#include "engine/api/value_support.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"

namespace gl {

// Compares the names first, then the colours through sameList.
bool operator==(const EffectParameter_Palette &a, const EffectParameter_Palette &b) {
    return a.name == b.name && sameList(a.colors, b.colors);
}

const QString &EffectParameter::name() const {
    // The explicit return type matters: without it the lambda would return a copy, and name()
    // would hand out a reference to a dead temporary. The reference points into this object and
    // lasts no longer than the alternative it holds. The cast names the variant base because not
    // every standard library lets std::visit take a class derived from std::variant.
    return std::visit([](const auto &c) -> const QString & { return c.name; },
                      static_cast<const EffectParameter::variant &>(*this));
}

EffectParameter EffectParameter::copyWith(std::optional<QString> name) const {
    // Each kind copies itself with its own copyWith. The stated return type turns the results into
    // one type, which std::visit requires of all branches.
    return std::visit([&](const auto &c) -> EffectParameter { return c.copyWith(name); },
                      static_cast<const EffectParameter::variant &>(*this));
}

QString toString(const EffectParameter &value) {
    const QString name = QStringLiteral("name");
    const QString v = QStringLiteral("value");
    // A float and an integer parameter: a value between bounds.
    const auto numeric = [&](const QString &caseName, const auto &c, auto text) {
        return recordText(caseName, {{name, c.name},
                                     {v, text(c.value)},
                                     {QStringLiteral("min"), text(c.min)},
                                     {QStringLiteral("max"), text(c.max)}});
    };
    switch (value.index()) {
    case 0: {
        // The colour text comes from toString(EffectColor), so a fixed colour appears without its
        // channels.
        const auto &c = std::get<EffectParameter_Color>(value);
        return recordText(QStringLiteral("EffectParameter.color"), {{name, c.name}, {v, toString(c.value)}});
    }
    case 1: {
        const auto &c = std::get<EffectParameter_Palette>(value);
        return recordText(QStringLiteral("EffectParameter.palette"),
                          {{name, c.name},
                           {QStringLiteral("colors"),
                            listText(c.colors, [](const EffectColor &e) { return toString(e); })}});
    }
    case 2:
        return numeric(QStringLiteral("EffectParameter.float"), std::get<EffectParameter_Float>(value), formatDouble);
    case 3:
        return numeric(QStringLiteral("EffectParameter.integer"), std::get<EffectParameter_Integer>(value), intText);
    // Stands for index 4. Should a sixth kind be added without a case of its own, std::get would
    // throw here.
    default: {
        const auto &c = std::get<EffectParameter_Boolean>(value);
        return recordText(QStringLiteral("EffectParameter.boolean"), {{name, c.name}, {v, formatBool(c.value)}});
    }
    }
}

size_t hashValue(const EffectParameter &value) {
    // Kind and name are mixed in before the switch, so each case adds just its content. A float
    // and an integer parameter with the same name and numbers still start from different inputs, 2
    // and 3.
    size_t h = hashCombine(hashCombine(0x45506172, value.index()), hashText(value.name()));
    const auto numeric = [&](const auto &c, auto hash) {
        // Works from the inside out: for a value of 5 between 0 and 10 it mixes in 5, then 0, then
        // 10.
        return hashCombine(hashCombine(hashCombine(h, hash(c.value)), hash(c.min)), hash(c.max));
    };
    switch (value.index()) {
    case 0: return hashCombine(h, hashValue(std::get<EffectParameter_Color>(value).value));
    case 1:
        return hashCombine(h, hashList(std::get<EffectParameter_Palette>(value).colors,
                                       [](const EffectColor &e) { return hashValue(e); }));
    case 2: return numeric(std::get<EffectParameter_Float>(value), hashNumber);
    case 3: return numeric(std::get<EffectParameter_Integer>(value), hashInt);
    default: return hashCombine(h, hashBool(std::get<EffectParameter_Boolean>(value).value));
    }
}

EffectParameter decodeEffectParameter(const ReplyValue &value) {
    // Field 0 is the name in all five cases, and the content starts at field 1. For the two
    // numeric kinds, fields 1 to 3 are value, min and max, taken as received.
    const auto field = [&](size_t i) -> const ReplyValue & { return decode::unionField(value, i); };
    switch (decode::unionTag(value)) {
    case 0: return EffectParameter_Color{decode::text(field(0)), decodeEffectColor(field(1))};
    case 1: return EffectParameter_Palette{decode::text(field(0)), decode::readOnlyList(field(1), decodeEffectColor)};
    case 2:
        return EffectParameter_Float{decode::text(field(0)), decode::number(field(1)), decode::number(field(2)),
                                     decode::number(field(3))};
    case 3:
        return EffectParameter_Integer{decode::text(field(0)), decode::int64(field(1)), decode::int64(field(2)),
                                       decode::int64(field(3))};
    case 4: return EffectParameter_Boolean{decode::text(field(0)), decode::boolean(field(1))};
    default: decode::unreachable();
    }
}

void EngineApiImplPlatform::cst_api_fill_to_wire_effect_parameter(const EffectParameter &value,
                                                                 gl_effect_parameter *wire) {
    // Tag and name sit outside the payload and are set for all kinds. The payload member filled
    // below must be the one the tag announces, since the tag is what tells them apart.
    wire->tag = static_cast<int32_t>(value.index());
    wire->name = cst_encode_String(value.name());
    switch (value.index()) {
    case 0: wire->payload.color = cst_encode_box_autoadd_effect_color(std::get<EffectParameter_Color>(value).value); break;
    case 1: wire->payload.palette = cst_encode_list_effect_color(std::get<EffectParameter_Palette>(value).colors); break;
    case 2: {
        const auto &c = std::get<EffectParameter_Float>(value);
        wire->payload.float_.value = cst_encode_f_32(c.value);
        wire->payload.float_.min = cst_encode_f_32(c.min);
        wire->payload.float_.max = cst_encode_f_32(c.max);
        break;
    }
    case 3: {
        const auto &c = std::get<EffectParameter_Integer>(value);
        // The three numbers were decoded with int64 but leave through the i_32 encoder, whose 32
        // bits span -2147483648 to 2147483647.
        wire->payload.integer.value = cst_encode_i_32(c.value);
        wire->payload.integer.min = cst_encode_i_32(c.min);
        wire->payload.integer.max = cst_encode_i_32(c.max);
        break;
    }
    // Index 4 again. The boolean is written as the number 1 or 0.
    default: wire->payload.boolean = std::get<EffectParameter_Boolean>(value).value ? 1 : 0; break;
    }
}

} // namespace gl
