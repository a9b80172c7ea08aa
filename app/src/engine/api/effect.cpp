/*
 * Converts effects, library rows and effect errors between engine data and application records,
 * and forwards effect calls to the engine. Replies are read by field position or union tag, while
 * the encoders copy records into wire structs. An error payload first becomes an EffectErrorCase,
 * which EffectError wraps so that the same value can be thrown or delivered as a stream item.
 */
#include "engine/api/effect.h"

#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

QString toString(EffectRuntime value) {
    // Every value other than wgsl takes the javascript text, so a third runtime would need its own
    // branch here.
    return value == EffectRuntime::wgsl ? QStringLiteral("EffectRuntime.wgsl") : QStringLiteral("EffectRuntime.javascript");
}

EffectRuntime decodeEffectRuntime(const ReplyValue &value) {
    // The count is the bound for the index: with 2 runtimes, 0 is wgsl and 1 is javascript. The
    // enumerator order must therefore match the engine's, and the count must grow with the enum.
    return static_cast<EffectRuntime>(decode::enumIndex(value, kEffectRuntimeCount, "EffectRuntime"));
}

// --- EffectItem ---

size_t EffectItem::hash() const {
    // The differing shifts make a field's position matter and stop equal fields from cancelling:
    // if id and name both hash to 5, then 5 ^ 10 gives 15, where an unshifted XOR would give 0.
    return hashText(id) ^ (hashText(name) << 1) ^ (hashBool(flag) << 2) ^ (hashInt(firstTime.microsecondsSinceEpoch) << 3) ^
           (hashInt(secondTime.microsecondsSinceEpoch) << 4);
}

EffectItem EffectItem::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 5);
    return EffectItem{decode::text(f[0]), decode::text(f[1]), decode::boolean(f[2]), decode::time(f[3]),
                      decode::time(f[4])};
}

QCoro::Task<QString> EffectItem::toJson() const { return engineCalls().apiEffectEffectItemToJson(*this); }

// --- Effect ---

bool operator==(const Effect &a, const Effect &b) {
    // embeddedFrom takes part, so an embedded copy differs from its library effect even when name,
    // source and parameters match.
    return a.id_ == b.id_ && a.embeddedFrom_ == b.embeddedFrom_ && a.name_ == b.name_ && a.runtime_ == b.runtime_ &&
           a.source_ == b.source_ && sameList(a.parameters_, b.parameters_);
}

size_t Effect::hash() const {
    // Folds in the fields that operator== compares, each step starting from the previous result. A
    // field added to the hash must also be added to the comparison, or equal effects could hash
    // differently.
    size_t h = hashCombine(0x45666663, hashText(id_));
    h = hashCombine(h, hashOptional(embeddedFrom_, hashText));
    h = hashCombine(h, hashText(name_));
    h = hashCombine(h, hashEnum(runtime_));
    h = hashCombine(h, hashText(source_));
    return hashCombine(h, hashList(parameters_, [](const EffectParameter &p) { return hashValue(p); }));
}

// The free toString functions need the gl:: prefix here, because the plain name would find this
// member, which takes no argument.
QString Effect::toString() const {
    return recordText(QStringLiteral("Effect"),
                      {{QStringLiteral("id"), id_},
                       {QStringLiteral("embeddedFrom"), optionalText(embeddedFrom_, textOf)},
                       {QStringLiteral("name"), name_},
                       {QStringLiteral("runtime"), gl::toString(runtime_)},
                       {QStringLiteral("source"), source_},
                       {QStringLiteral("parameters"),
                        listText(parameters_, [](const EffectParameter &p) { return gl::toString(p); })}});
}

Effect Effect::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 6);
    // Decoding into locals fixes the order, which constructor arguments would leave unspecified.
    // If several fields are malformed, the earliest one fails first.
    QString id = decode::text(f[0]);
    std::optional<QString> embeddedFrom = decode::optionalText(f[1]);
    QString name = decode::text(f[2]);
    const EffectRuntime runtime = decodeEffectRuntime(f[3]);
    QString source = decode::text(f[4]);
    return Effect(std::move(id), std::move(embeddedFrom), std::move(name), runtime, std::move(source),
                  decode::readOnlyList(f[5], decodeEffectParameter));
}

QCoro::Task<std::vector<EffectItem>> Effect::list() { return engineCalls().apiEffectEffectList(); }
QCoro::Task<Effect> Effect::read(const QString &id) { return engineCalls().apiEffectEffectRead(id); }
// Passes the whole record, so the engine receives this object's current fields; read and
// deleteById pass only an id.
QCoro::Task<void> Effect::write() const { return engineCalls().apiEffectEffectWrite(*this); }
Effect Effect::create() { return engineCalls().apiEffectEffectCreate(); }
QCoro::Task<Effect> Effect::embed() const { return engineCalls().apiEffectEffectEmbed(*this); }
QCoro::Task<void> Effect::deleteById(const QString &id) { return engineCalls().apiEffectEffectDeleteById(id); }
QCoro::Task<void> Effect::writeToFile(const QString &path) const {
    return engineCalls().apiEffectEffectWriteToFile(*this, path);
}
QCoro::Task<Effect> Effect::readFromFile(const QString &path) {
    return engineCalls().apiEffectEffectReadFromFile(path);
}
QCoro::Task<EmbeddedInstanceCounts> Effect::updateEmbeddedInstances() const {
    return engineCalls().apiEffectEffectUpdateEmbeddedInstances(*this);
}
QString Effect::getDataDocumentation(const EffectColorScheme &colorScheme) const {
    return engineCalls().apiEffectEffectGetDataDocumentation(*this, colorScheme);
}
QCoro::Task<QString> Effect::toJson() const { return engineCalls().apiEffectEffectToJson(*this); }

// --- EffectError ---

namespace {

QString lineNumbersText(const ReadOnlyList<int32_t> &lines) {
    return listText(lines, [](int32_t n) { return QString::number(n); });
}

size_t hashLines(const ReadOnlyList<int32_t> &lines) { return hashList(lines, [](int32_t n) { return hashInt(n); }); }

// A compile error and a runtime error carry the same fields.
template <typename Case>
Case decodeErrorWithLines(const ReplyValue &value) {
    // Case must be an aggregate whose members are effectId, message and lineNumbers in that order,
    // since the braces below fill them by position. The line numbers arrive as a typed list of
    // 32-bit integers.
    QString id = decode::text(decode::unionField(value, 0));
    QString message = decode::text(decode::unionField(value, 1));
    return Case{std::move(id), std::move(message),
                ReadOnlyList<int32_t>(decode::typedList(decode::unionField(value, 2), GL_TYPED_INT32, "Int32List")
                                          .values<int32_t>())};
}

} // namespace

QString toString(const EffectErrorCase &value) {
    const QString id = QStringLiteral("effectId");
    const QString message = QStringLiteral("message");
    const QString lines = QStringLiteral("lineNumbers");
    // A generic lambda serves both structs because their member names are the same.
    const auto withLines = [&](const QString &caseName, const auto &c) {
        return recordText(caseName, {{id, c.effectId}, {message, c.message}, {lines, lineNumbersText(c.lineNumbers)}});
    };
    switch (value.index()) {
    case 0: return withLines(QStringLiteral("EffectError.compileError"), std::get<EffectError_CompileError>(value));
    case 1: return withLines(QStringLiteral("EffectError.runtimeError"), std::get<EffectError_RuntimeError>(value));
    case 2: {
        const auto &c = std::get<EffectError_InternalError>(value);
        return recordText(QStringLiteral("EffectError.internalError"), {{id, c.effectId}, {message, c.message}});
    }
    case 3:
        return recordText(QStringLiteral("EffectError.runtimeExceeded"),
                          {{id, std::get<EffectError_RuntimeExceeded>(value).effectId}});
    // Index 4, effectParked. A new alternative needs its own case, or std::get would throw here.
    default:
        return recordText(QStringLiteral("EffectError.effectParked"),
                          {{id, std::get<EffectError_EffectParked>(value).effectId}});
    }
}

size_t hashValue(const EffectErrorCase &value) {
    // Without the index, runtimeExceeded and effectParked errors for the same effect would hash
    // alike, as both carry just an effectId.
    const size_t h = hashCombine(0x45457272, value.index());
    const auto withLines = [&](const auto &c) {
        // Innermost first: the id is folded in, then the message, then the line numbers.
        return hashCombine(hashCombine(hashCombine(h, hashText(c.effectId)), hashText(c.message)), hashLines(c.lineNumbers));
    };
    switch (value.index()) {
    case 0: return withLines(std::get<EffectError_CompileError>(value));
    case 1: return withLines(std::get<EffectError_RuntimeError>(value));
    case 2: {
        const auto &c = std::get<EffectError_InternalError>(value);
        return hashCombine(hashCombine(h, hashText(c.effectId)), hashText(c.message));
    }
    case 3: return hashCombine(h, hashText(std::get<EffectError_RuntimeExceeded>(value).effectId));
    default: return hashCombine(h, hashText(std::get<EffectError_EffectParked>(value).effectId));
    }
}

EffectErrorCase decodeEffectErrorCase(const ReplyValue &value) {
    // Reads one text field of the union; field 0 is the effect id in every case.
    const auto text = [&](size_t i) { return decode::text(decode::unionField(value, i)); };
    switch (decode::unionTag(value)) {
    case 0: return decodeErrorWithLines<EffectError_CompileError>(value);
    case 1: return decodeErrorWithLines<EffectError_RuntimeError>(value);
    case 2: {
        // The id is decoded before the message, and its text is then moved into the result.
        QString id = text(0);
        return EffectError_InternalError{std::move(id), text(1)};
    }
    case 3: return EffectError_RuntimeExceeded{text(0)};
    case 4: return EffectError_EffectParked{text(0)};
    default: decode::unreachable();
    }
}

// The base is initialized before value_, so the message text is built while the parameter is still
// intact; only then is it moved into the member.
EffectError::EffectError(EffectErrorCase value) : EngineBridgeError(gl::toString(value)), value_(std::move(value)) {}

const QString &EffectError::effectId() const {
    // Works because every alternative has an effectId. The explicit reference return type matters:
    // without it the lambda would return a copy, and the caller would get a reference to a
    // destroyed temporary. The reference stays valid only as long as this error and its value do.
    return std::visit([](const auto &c) -> const QString & { return c.effectId; }, value_);
}

EffectError EffectError::decode(const ReplyValue &value) { return EffectError(decodeEffectErrorCase(value)); }

ErrorDecoder effectErrorDecoder() {
    // Wraps the error in an exception_ptr instead of throwing it, which leaves the moment of
    // rethrowing to whoever holds the pointer. The dynamic type stays EffectError, so handlers can
    // catch that type and switch on value().
    return [](const ReplyValue &payload) { return std::make_exception_ptr(EffectError::decode(payload)); };
}

EngineStream<EffectError> createEffectErrorStream() {
    return engineCalls().apiEffectCreateEffectErrorStream();
}

// --- encoders ---

gl_effect *EngineApiImplPlatform::cst_encode_opt_box_autoadd_effect(const std::optional<Effect> &value) {
    // A null pointer stands for an absent effect on the wire.
    return value ? cst_encode_box_autoadd_effect(*value) : nullptr;
}

void EngineApiImplPlatform::cst_api_fill_to_wire_effect(const Effect &value, gl_effect *wire) {
    wire->id = cst_encode_String(value.id());
    // Uses the optional encoder, since an effect that is not an embedded copy has no source id.
    wire->embedded_from = cst_encode_opt_String(value.embeddedFrom());
    wire->name = cst_encode_String(value.name());
    wire->runtime = cst_encode_enum(value.runtime());
    wire->source = cst_encode_String(value.source());
    wire->parameters = cst_encode_list_effect_parameter(value.parameters());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_effect_item(const EffectItem &value, gl_effect_item *wire) {
    wire->id = cst_encode_String(value.id);
    wire->name = cst_encode_String(value.name);
    wire->flag = value.flag ? 1 : 0;
    // Times cross as whole microseconds since the epoch, so 1.5 seconds after it is sent as
    // 1500000.
    wire->first_time = value.firstTime.microsecondsSinceEpoch;
    wire->second_time = value.secondTime.microsecondsSinceEpoch;
}

// --- calls ---

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/effect.calls.inc"
#undef GL_API_METHOD

// The reply is a pair of integers, kept in the order received: a reply of 3 and 7 gives first 3
// and second 7.
QCoro::Task<EmbeddedInstanceCounts> EngineApiImpl::apiEffectEffectUpdateEmbeddedInstances(const Effect &that) {
    auto counts = [](const ReplyValue &v) {
        const auto &p = decode::pair(v);
        const int64_t first = decode::int64(p[0]);
        return EmbeddedInstanceCounts{first, decode::int64(p[1])};
    };
    // Joins the pair decoder for success with the decoder that turns a failure into
    // EngineCallError.
    return callAsync(codecOf<EmbeddedInstanceCounts>(counts, engineCallErrorDecoder()),
                     &EngineWire::engine_wire__effect__effect_update_embedded_instances, that);
}

} // namespace gl
