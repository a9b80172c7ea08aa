/*
 * Carries colour values across the border between the app and the engine. Replies are decoded by
 * position into records, and values going out are copied into wire structs by the fill functions,
 * so the two halves must agree on field order and on the numbers of enums and union tags. Larger
 * types are built from the smaller ones: a scheme decodes its roles through decodeColorRole and
 * RgbColor::decode, and an effect colour hands its content to RgbColor or ColorReference. Methods
 * that need the engine pass the whole object to engineCalls() and hold no state here.
 */
#include "engine/api/effect_color.h"

#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

// --- ColorRole ---

namespace {
// Listed in the order of the ColorRole enumerators: strobe has the value 3 and its name sits at
// index 3. A new role needs a change here, in the enum and in kColorRoleCount.
const char *const kColorRoleNames[] = {"primary", "secondary", "tertiary", "strobe", "spot", "wash", "custom"};
} // namespace

QString toString(ColorRole value) { return enumText("ColorRole", kColorRoleNames, value); }
ColorRole decodeColorRole(const ReplyValue &value) {
    // The cast itself checks nothing. It relies on enumIndex, which is given the count 7, for a
    // number from 0 to 6.
    return static_cast<ColorRole>(decode::enumIndex(value, kColorRoleCount, "ColorRole"));
}

// --- RgbColor, ColorModifier ---

RgbColor RgbColor::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 3);
    // All three channels have the same type, so the compiler would not notice a swap; f[0], f[1]
    // and f[2] have to stay red, green and blue.
    return RgbColor{decode::int64(f[0]), decode::int64(f[1]), decode::int64(f[2])};
}

size_t ColorModifier::hash() const {
    const auto h = [](double v) { return hashNumber(v); };
    // The shifts keep fields with equal hashes from cancelling out. With field hashes 5, 5 and 0
    // the result is 5 ^ 10 ^ 0 = 15, while a plain XOR would give 0. They also make order count:
    // 1, 2, 0 gives 5, but 2, 1, 0 gives 0.
    return hashOptional(brightness, h) ^ (hashOptional(saturation, h) << 1) ^ (hashOptional(hue, h) << 2);
}

ColorModifier ColorModifier::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 3);
    return ColorModifier{decode::optional(f[0], decode::number), decode::optional(f[1], decode::number),
                         decode::optional(f[2], decode::number)};
}

// --- ColorReference ---

size_t ColorReference::hash() const {
    // Mixes in the same two fields that operator== compares. A field added to one must be added to
    // the other, or equal references could hash differently.
    return hashCombine(hashCombine(0x436f6c52, hashEnum(role_)),
                       hashOptional(modifier_, [](const ColorModifier &m) { return m.hash(); }));
}

QString ColorReference::toString() const {
    // A modifier appears by its type name without its values, so references that differ just in
    // hue give the same text. The gl:: prefix is needed because the member toString hides the free
    // function of that name.
    return recordText(QStringLiteral("ColorReference"),
                      {{QStringLiteral("role"), gl::toString(role_)},
                       {QStringLiteral("modifier"),
                        optionalText(modifier_, [](const ColorModifier &) { return plainRecordText("ColorModifier"); })}});
}

ColorReference ColorReference::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 2);
    return ColorReference(decodeColorRole(f[0]), decode::optional(f[1], ColorModifier::decode));
}

// --- EffectColor ---

QString toString(const EffectColor &value) {
    if (std::holds_alternative<EffectColor_RgbColor>(value))
        return recordText(QStringLiteral("EffectColor.rgbColor"), {{QStringLiteral("field0"), plainRecordText("RgbColor")}});
    // With two alternatives, whatever is not a fixed colour must be a reference. A third
    // alternative would reach this line and make std::get throw.
    return recordText(QStringLiteral("EffectColor.colorReference"),
                      {{QStringLiteral("field0"), std::get<EffectColor_ColorReference>(value).field0.toString()}});
}

size_t hashValue(const EffectColor &value) {
    // The index goes in before the content, so a fixed colour and a reference start from different
    // inputs even if their contents happen to hash alike.
    const size_t h = hashCombine(0x45436f6c, value.index());
    if (const auto *c = std::get_if<EffectColor_RgbColor>(&value)) return hashCombine(h, c->field0.hash());
    return hashCombine(h, std::get<EffectColor_ColorReference>(value).field0.hash());
}

EffectColor decodeEffectColor(const ReplyValue &value) {
    // Tags 0 and 1 match the order of the alternatives in the variant. The encoder sends index()
    // as the tag, so reordering the variant would change what is sent but not what is read here.
    switch (decode::unionTag(value)) {
    case 0: return EffectColor_RgbColor{RgbColor::decode(decode::unionField(value, 0))};
    case 1: return EffectColor_ColorReference{ColorReference::decode(decode::unionField(value, 0))};
    // No return follows, so this call must not come back to the function.
    default: decode::unreachable();
    }
}

QCoro::Task<EffectColor> EffectColor::fromRgb(int64_t red, int64_t green, int64_t blue) {
    return engineCalls().apiEffectColorEffectColorFromRgb(red, green, blue);
}

// --- EffectColorScheme ---

bool operator==(const EffectColorScheme &a, const EffectColorScheme &b) {
    // Compares the two short texts first; the role map is walked through equals just when both
    // match.
    return a.id_ == b.id_ && a.name_ == b.name_ &&
           a.roles_.equals(b.roles_, [](const RgbColor &x, const RgbColor &y) { return x == y; });
}

size_t EffectColorScheme::hash() const {
    size_t h = hashCombine(0x45435363, hashText(id_));
    h = hashCombine(h, hashText(name_));
    // Takes in the roles as well as id and name, because operator== does. If equals and this hash
    // treated the order of roles differently, equal schemes could get different hashes.
    return hashCombine(h, roles_.hash([](ColorRole r) { return hashEnum(r); }, [](const RgbColor &c) { return c.hash(); }));
}

QString EffectColorScheme::toString() const {
    // Role names are written out but their colours are not, so two schemes that differ in colours
    // alone read the same in a log.
    return recordText(QStringLiteral("EffectColorScheme"),
                      {{QStringLiteral("id"), id_},
                       {QStringLiteral("name"), name_},
                       {QStringLiteral("roles"),
                        mapText(roles_, [](ColorRole r) { return gl::toString(r); },
                                [](const RgbColor &) { return plainRecordText("RgbColor"); })}});
}

EffectColorScheme EffectColorScheme::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 3);
    return EffectColorScheme(decode::text(f[0]), decode::text(f[1]),
                             decode::orderedMap(f[2], decodeColorRole, RgbColor::decode));
}

RgbColor EffectColorScheme::getColor(const ColorReference &reference) const {
    return engineCalls().apiEffectColorEffectColorSchemeGetColor(*this, reference);
}

QCoro::Task<std::vector<EffectColorScheme>> EffectColorScheme::readAll() {
    return engineCalls().apiEffectColorEffectColorSchemeReadAll();
}

// C++ reserves the word delete, hence a method name that differs from the engine call it ends in.
QCoro::Task<void> EffectColorScheme::remove() const {
    return engineCalls().apiEffectColorEffectColorSchemeDelete(*this);
}

QCoro::Task<void> EffectColorScheme::write() const {
    return engineCalls().apiEffectColorEffectColorSchemeWrite(*this);
}

EffectColorScheme EffectColorScheme::create() { return engineCalls().apiEffectColorEffectColorSchemeCreate(); }

// --- encoders ---

void EngineApiImplPlatform::cst_api_fill_to_wire_rgb_color(const RgbColor &value, gl_rgb_color *wire) {
    // Eight bits hold 0 to 255, while the record can hold any int64 value. What becomes of a
    // channel such as 300 is decided in cst_encode_u_8.
    wire->r = cst_encode_u_8(value.r);
    wire->g = cst_encode_u_8(value.g);
    wire->b = cst_encode_u_8(value.b);
}

gl_color_modifier *EngineApiImplPlatform::cst_encode_opt_box_autoadd_color_modifier(
    const std::optional<ColorModifier> &value) {
    // An absent modifier travels as a null pointer. The test has to come before *value, since
    // dereferencing an empty optional is undefined.
    return value ? cst_encode_box_autoadd_color_modifier(*value) : nullptr;
}

void EngineApiImplPlatform::cst_api_fill_to_wire_color_modifier(const ColorModifier &value, gl_color_modifier *wire) {
    wire->brightness = cst_encode_opt_box_autoadd_f_32(value.brightness);
    wire->saturation = cst_encode_opt_box_autoadd_f_32(value.saturation);
    wire->hue = cst_encode_opt_box_autoadd_f_32(value.hue);
}

void EngineApiImplPlatform::cst_api_fill_to_wire_color_reference(const ColorReference &value, gl_color_reference *wire) {
    wire->role = cst_encode_enum(value.role());
    wire->modifier = cst_encode_opt_box_autoadd_color_modifier(value.modifier());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_effect_color(const EffectColor &value, gl_effect_color *wire) {
    // The tag tells the reader which member of field0 was filled: 0 for rgb_color, 1 for
    // color_reference. The branch below must follow the same index.
    wire->tag = static_cast<int32_t>(value.index());
    if (const auto *c = std::get_if<EffectColor_RgbColor>(&value))
        wire->field0.rgb_color = cst_encode_box_autoadd_rgb_color(c->field0);
    else
        wire->field0.color_reference =
            cst_encode_box_autoadd_color_reference(std::get<EffectColor_ColorReference>(value).field0);
}

void EngineApiImplPlatform::cst_api_fill_to_wire_effect_color_scheme(const EffectColorScheme &value,
                                                                    gl_effect_color_scheme *wire) {
    wire->id = cst_encode_String(value.id());
    wire->name = cst_encode_String(value.name());
    // The map leaves as a list of role and colour pairs.
    wire->roles = cst_encode_list_record_color_role_rgb_color(value.roles());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_record_color_role_rgb_color(const std::pair<ColorRole, RgbColor> &value,
                                                                            gl_record_color_role_rgb_color *wire) {
    wire->role = cst_encode_enum(value.first);
    // The colour lies inside the pair struct itself, so it is filled in place through its address
    // instead of being boxed as in an effect colour.
    cst_api_fill_to_wire_rgb_color(value.second, &wire->color);
}

// --- calls ---

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/effect_color.calls.inc"
#undef GL_API_METHOD

QCoro::Task<EffectColor> EngineApiImpl::apiEffectColorEffectColorFromRgb(int64_t red, int64_t green, int64_t blue) {
    // The codec names decodeEffectColor as the reader of the reply, and the channels are narrowed
    // here, before the wire function gets them.
    return callAsync(
        codecOf<EffectColor>(decodeEffectColor), &EngineWire::engine_wire__effect_color__effect_color_from_rgb,
        cst_encode_u_8(red), cst_encode_u_8(green), cst_encode_u_8(blue));
}

} // namespace gl
