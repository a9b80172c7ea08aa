/*
 * Gives interpolations, curve parameters, bindings and layer transforms their text, hash, decoding
 * and wire form, and passes the curve calculations to the engine. The unions are variants whose
 * index doubles as the tag on the wire: decoding switches on the tag to build an alternative, and
 * encoding sends index() back. The order of the alternatives, the case numbers and the name tables
 * therefore have to stay in step. Two helpers, curveNumbers and eqBindingOption, pull the payload
 * out of a variant, and text, hash and encoder share them. LayerTransform is built on top and
 * delegates to its parts.
 */
#include "engine/api/transform.h"

#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

namespace {

// A name's position in its table stands for the enum's value, so a new enumerator needs its name
// at the matching place.
const char *const kTargetNames[] = {"opacity", "brightness", "saturation", "hue"};
const char *const kOptionNames[] = {"instant", "average1", "average2", "average3", "average4", "average5"};
const char *const kCurveTypeNames[] = {"lowPass", "highPass", "bandPass", "custom"};

QString numberField(double v) { return formatDouble(v); }

} // namespace

QString toString(Target value) { return enumText("Target", kTargetNames, value); }
QString toString(EqBindingOption value) { return enumText("EqBindingOption", kOptionNames, value); }
QString toString(CurveType value) { return enumText("CurveType", kCurveTypeNames, value); }

Target decodeTarget(const ReplyValue &value) {
    // The cast checks nothing itself. The range rests on enumIndex and the count given to it, so
    // the count has to grow with the enum.
    return static_cast<Target>(decode::enumIndex(value, kTargetCount, "Target"));
}
EqBindingOption decodeEqBindingOption(const ReplyValue &value) {
    return static_cast<EqBindingOption>(decode::enumIndex(value, kEqBindingOptionCount, "EqBindingOption"));
}
CurveType decodeCurveType(const ReplyValue &value) {
    return static_cast<CurveType>(decode::enumIndex(value, kCurveTypeCount, "CurveType"));
}

// --- Interpolation ---

QString toString(const Interpolation &value) {
    const QString f0 = QStringLiteral("field0");
    switch (value.index()) {
    case 0: return recordText(QStringLiteral("Interpolation.step"), {{f0, numberField(std::get<0>(value).field0)}});
    case 1: return QStringLiteral("Interpolation.linear()");
    case 2: return QStringLiteral("Interpolation.cosine()");
    case 3: return QStringLiteral("Interpolation.catmullRom()");
    case 4: return recordText(QStringLiteral("Interpolation.bezier"), {{f0, numberField(std::get<4>(value).field0)}});
    // Only index 5 belongs here. For any other alternative std::get throws
    // std::bad_variant_access, so a newly added one cannot be printed as a stroke bezier by
    // mistake.
    default: {
        const auto &c = std::get<Interpolation_StrokeBezier>(value);
        return recordText(QStringLiteral("Interpolation.strokeBezier"),
                          {{f0, numberField(c.field0)}, {QStringLiteral("field1"), numberField(c.field1)}});
    }
    }
}

size_t hashValue(const Interpolation &value) {
    // The index goes in first because payloads can coincide: step(0.5) and bezier(0.5) both carry
    // one number, but start from 0 and 4.
    const size_t h = hashCombine(0x496e7470, value.index());
    switch (value.index()) {
    case 0: return hashCombine(h, hashNumber(std::get<0>(value).field0));
    case 4: return hashCombine(h, hashNumber(std::get<4>(value).field0));
    case 5: {
        const auto &c = std::get<Interpolation_StrokeBezier>(value);
        return hashCombine(hashCombine(h, hashNumber(c.field0)), hashNumber(c.field1));
    }
    default: return h;
    }
}

Interpolation decodeInterpolation(const ReplyValue &value) {
    const auto number = [&](size_t i) { return decode::number(decode::unionField(value, i)); };
    // The case numbers equal the variant indexes. Tag 4 becomes Interpolation_Bezier, whose
    // index() is 4, and the encoder writes 4 again.
    switch (decode::unionTag(value)) {
    case 0: return Interpolation_Step{number(0)};
    case 1: return Interpolation_Linear{};
    case 2: return Interpolation_Cosine{};
    case 3: return Interpolation_CatmullRom{};
    case 4: return Interpolation_Bezier{number(0)};
    case 5: {
        const double field0 = number(0);
        return Interpolation_StrokeBezier{field0, number(1)};
    }
    default: decode::unreachable();
    }
}

// --- CurveParameters ---

namespace {

// The case's numbers in field order, as they travel.
std::vector<double> curveNumbers(const CurveParameters &value) {
    switch (value.index()) {
    case 1: {
        const auto &c = std::get<CurveParameters_LowPass>(value);
        return {c.frequency, c.width, c.min, c.max};
    }
    case 2: {
        const auto &c = std::get<CurveParameters_HighPass>(value);
        return {c.frequency, c.width, c.min, c.max};
    }
    // Two frequency and width pairs come first here, which puts min and max at 4 and 5 instead of
    // 2 and 3. Code that indexes the result has to know the case.
    case 3: {
        const auto &c = std::get<CurveParameters_BandPass>(value);
        return {c.frequencyA, c.widthA, c.frequencyB, c.widthB, c.min, c.max};
    }
    // Custom, index 0, has no numbers. The empty list makes the loops in the hash and the encoder
    // do nothing for it.
    default: return {};
    }
}

} // namespace

QString toString(const CurveParameters &value) {
    const std::vector<double> n = curveNumbers(value);
    // Reads n[0] to n[3], so it may be called only for lowPass and highPass, which yield exactly
    // these four numbers in this order.
    const auto pass = [&](const char *name) {
        return recordText(QLatin1String(name), {{QStringLiteral("frequency"), numberField(n[0])},
                                                {QStringLiteral("width"), numberField(n[1])},
                                                {QStringLiteral("min"), numberField(n[2])},
                                                {QStringLiteral("max"), numberField(n[3])}});
    };
    switch (value.index()) {
    case 0: return QStringLiteral("CurveParameters.custom()");
    case 1: return pass("CurveParameters.lowPass");
    case 2: return pass("CurveParameters.highPass");
    // Stands for bandPass alone, the case with six numbers. A new alternative needs its own case
    // above, because curveNumbers returns an empty list for one it does not know and n[0] would
    // then be out of bounds.
    default:
        return recordText(QStringLiteral("CurveParameters.bandPass"), {{QStringLiteral("frequencyA"), numberField(n[0])},
                                                                       {QStringLiteral("widthA"), numberField(n[1])},
                                                                       {QStringLiteral("frequencyB"), numberField(n[2])},
                                                                       {QStringLiteral("widthB"), numberField(n[3])},
                                                                       {QStringLiteral("min"), numberField(n[4])},
                                                                       {QStringLiteral("max"), numberField(n[5])}});
    }
}

size_t hashValue(const CurveParameters &value) {
    // Without the index, a lowPass and a highPass with the same four numbers would hash alike.
    size_t h = hashCombine(0x43757276, value.index());
    for (double v : curveNumbers(value)) h = hashCombine(h, hashNumber(v));
    return h;
}

CurveParameters decodeCurveParameters(const ReplyValue &value) {
    const auto number = [&](size_t i) { return decode::number(decode::unionField(value, i)); };
    // Reads the first count fields in order. This is the order curveNumbers produces, so a decoded
    // value goes back to the engine with each number in its old slot.
    const auto numbers = [&](size_t count) {
        std::vector<double> out;
        for (size_t i = 0; i < count; ++i) out.push_back(number(i));
        return out;
    };
    switch (decode::unionTag(value)) {
    case 0: return CurveParameters_Custom{};
    case 1: {
        const auto n = numbers(4);
        return CurveParameters_LowPass{n[0], n[1], n[2], n[3]};
    }
    case 2: {
        const auto n = numbers(4);
        return CurveParameters_HighPass{n[0], n[1], n[2], n[3]};
    }
    case 3: {
        const auto n = numbers(6);
        return CurveParameters_BandPass{n[0], n[1], n[2], n[3], n[4], n[5]};
    }
    default: decode::unreachable();
    }
}

CurveType CurveParameters::curveType() const {
    // CurveType and the variant index number the cases differently, so neither can be cast to the
    // other: lowPass is 0 in the name table above but index 1 here, and custom is 3 there but 0
    // here.
    return engineCalls().apiTransformCurveParametersCurveType(*this);
}

CurveParameters CurveParameters::fromType(CurveType type) {
    return engineCalls().apiTransformCurveParametersFromType(type);
}

// --- Binding ---

std::optional<EqBindingOption> eqBindingOption(const Binding &value) {
    // The four EQ alternatives are separate types with a field0 of the same kind, so each is tried
    // in turn. An empty result means the binding has no option, and callers use it to tell the two
    // kinds apart.
    if (const auto *c = std::get_if<Binding_EqHigh>(&value)) return c->field0;
    if (const auto *c = std::get_if<Binding_EqMidHigh>(&value)) return c->field0;
    if (const auto *c = std::get_if<Binding_EqMidLow>(&value)) return c->field0;
    if (const auto *c = std::get_if<Binding_EqLow>(&value)) return c->field0;
    return std::nullopt;
}

QString toString(const Binding &value) {
    // Indexed directly by the variant index, so the order has to match the alternatives and the
    // tags in decodeBinding. Index 3, for example, is eqMidHigh.
    static const char *const names[] = {"beat",     "downbeat", "eqHigh",   "eqMidHigh", "eqMidLow",
                                        "eqLow",    "highs",    "midHighs", "midLows",   "lows"};
    const QString name = QStringLiteral("Binding.") + QLatin1String(names[value.index()]);
    if (const auto option = eqBindingOption(value)) return recordText(name, {{QStringLiteral("field0"), toString(*option)}});
    return name + QStringLiteral("()");
}

size_t hashValue(const Binding &value) {
    // Keeps eqHigh and eqLow with the same option apart, as they start from 2 and 5.
    const size_t h = hashCombine(0x42696e64, value.index());
    if (const auto option = eqBindingOption(value)) return hashCombine(h, hashEnum(*option));
    return h;
}

Binding decodeBinding(const ReplyValue &value) {
    // A lambda, so that field 0 is read only in the EQ cases; the other bindings carry no field.
    const auto option = [&] { return decodeEqBindingOption(decode::unionField(value, 0)); };
    switch (decode::unionTag(value)) {
    case 0: return Binding_Beat{};
    case 1: return Binding_Downbeat{};
    case 2: return Binding_EqHigh{option()};
    case 3: return Binding_EqMidHigh{option()};
    case 4: return Binding_EqMidLow{option()};
    case 5: return Binding_EqLow{option()};
    case 6: return Binding_Highs{};
    case 7: return Binding_MidHighs{};
    case 8: return Binding_MidLows{};
    case 9: return Binding_Lows{};
    default: decode::unreachable();
    }
}

// --- Key, Sample, Curve, LayerTransform ---

Key Key::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 3);
    return Key{decode::number(f[0]), decode::number(f[1]), decodeInterpolation(f[2])};
}

Sample Sample::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 2);
    return Sample{decode::number(f[0]), decode::number(f[1])};
}

size_t Curve::hash() const {
    return hashCombine(0x43727665, hashList(field0_, [](const Key &k) { return k.hash(); }));
}

// Keys are printed by type name only, without their numbers. Curves with equally many keys give
// the same text, so it cannot serve to compare them.
QString Curve::toString() const {
    return recordText(QStringLiteral("Curve"),
                      {{QStringLiteral("field0"), listText(field0_, [](const Key &) { return plainRecordText("Key"); })}});
}

Curve Curve::decode(const ReplyValue &value) {
    // The curve is a record of one field wrapped around the key list, not the bare list.
    const auto &f = decode::record(value, 1);
    return Curve(decode::readOnlyList(f[0], Key::decode));
}

QCoro::Task<std::vector<Sample>> Curve::interpolate() const {
    // The range and count are constants, so every curve is requested over the same span and with
    // the same number of samples.
    return engineCalls().apiTransformCurveInterpolate(*this, kSampleStart, kSampleEnd, kSampleCount);
}

Curve Curve::fromParameters(const CurveParameters &parameters) {
    return engineCalls().apiTransformCurveFromParameters(parameters);
}

size_t LayerTransform::hash() const {
    size_t h = hashCombine(0x4c617954, curve_.hash());
    h = hashCombine(h, hashValue(curveParameters_));
    h = hashCombine(h, hashValue(binding_));
    return hashCombine(h, hashEnum(target_));
}

// The gl:: prefix is needed: inside this member function a plain toString would find only the
// member of that name, which hides the free overloads.
QString LayerTransform::toString() const {
    return recordText(QStringLiteral("LayerTransform"), {{QStringLiteral("curve"), curve_.toString()},
                                                          {QStringLiteral("curveParameters"), gl::toString(curveParameters_)},
                                                          {QStringLiteral("binding"), gl::toString(binding_)},
                                                          {QStringLiteral("target"), gl::toString(target_)}});
}

LayerTransform LayerTransform::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 4);
    // Decoded into locals to keep field order 0 to 2, with the target, field 3, last.
    Curve curve = Curve::decode(f[0]);
    CurveParameters parameters = decodeCurveParameters(f[1]);
    Binding binding = decodeBinding(f[2]);
    return LayerTransform(std::move(curve), std::move(parameters), std::move(binding), decodeTarget(f[3]));
}

// The caller chooses only the parameters; the rest of the transform comes back from the engine.
QCoro::Task<LayerTransform> LayerTransform::create(const CurveParameters &curveParameters) {
    return engineCalls().apiTransformLayerTransformCreate(curveParameters);
}

// --- encoders ---

void EngineApiImplPlatform::cst_api_fill_to_wire_interpolation(const Interpolation &value, gl_interpolation *wire) {
    wire->tag = static_cast<int32_t>(value.index());
    // Writes only the fields the alternative has. For linear, cosine and catmullRom the tag says
    // everything, and field0 and field1 keep what they held before.
    if (const auto *c = std::get_if<Interpolation_Step>(&value)) wire->field0 = c->field0;
    else if (const auto *b = std::get_if<Interpolation_Bezier>(&value)) wire->field0 = b->field0;
    else if (const auto *s = std::get_if<Interpolation_StrokeBezier>(&value)) {
        wire->field0 = s->field0;
        wire->field1 = s->field1;
    }
}

void EngineApiImplPlatform::cst_api_fill_to_wire_key(const Key &value, gl_key *wire) {
    wire->t = value.t;
    wire->value = value.value;
    cst_api_fill_to_wire_interpolation(value.interpolation, &wire->interpolation);
}

void EngineApiImplPlatform::cst_api_fill_to_wire_curve(const Curve &value, gl_curve *wire) {
    wire->field0 = cst_encode_list_key(value.field0());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_curve_parameters(const CurveParameters &value,
                                                                 gl_curve_parameters *wire) {
    wire->tag = static_cast<int32_t>(value.index());
    const std::vector<double> numbers = curveNumbers(value);
    // Slots beyond the count are left untouched, so a reader has to go by the tag. For bandPass
    // the loop fills fields[0] to fields[5], so the array needs room for six.
    for (size_t i = 0; i < numbers.size(); ++i) wire->fields[i] = numbers[i];
}

void EngineApiImplPlatform::cst_api_fill_to_wire_binding(const Binding &value, gl_binding *wire) {
    wire->tag = static_cast<int32_t>(value.index());
    // Bindings without an option leave this member as it was; only tags 2 to 5 give it a meaning.
    if (const auto option = eqBindingOption(value)) wire->option = cst_encode_enum(*option);
}

void EngineApiImplPlatform::cst_api_fill_to_wire_layer_transform(const LayerTransform &value, gl_layer_transform *wire) {
    // Curve, parameters and binding are embedded in gl_layer_transform and filled in place, each
    // by the encoder for its own type.
    cst_api_fill_to_wire_curve(value.curve(), &wire->curve);
    cst_api_fill_to_wire_curve_parameters(value.curveParameters(), &wire->curve_parameters);
    cst_api_fill_to_wire_binding(value.binding(), &wire->binding);
    wire->target = cst_encode_enum(value.target());
}

// --- calls ---

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/transform.calls.inc"
#undef GL_API_METHOD

// Written out by hand, next to the calls that the list defines. The enum is sent in its encoded
// form, the result is returned directly instead of as a task, and this codec is given only a reply
// decoder, with no error decoder beside it.
CurveParameters EngineApiImpl::apiTransformCurveParametersFromType(CurveType type) {
    return callSync(codecOf<CurveParameters>(decodeCurveParameters),
                    &EngineWire::engine_wire__transform__curve_parameters_from_type, cst_encode_enum(type));
}

} // namespace gl
