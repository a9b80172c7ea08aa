// Effects (small programs that colour a strip of lights), the rows of the effect
// library, and the errors that running an effect reports.
#pragma once

#include "engine/api/effect_color.h"
#include "engine/api/effect_parameter.h"
#include "engine/api/record_support.h"
#include "engine/api/value_support.h"
#include "engine/call_handler.h"
#include "engine/decoders.h"
#include "engine/engine_errors.h"
#include "engine/engine_stream.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace gl {

enum class EffectRuntime { wgsl, javascript };
inline constexpr int64_t kEffectRuntimeCount = 2;
QString toString(EffectRuntime value);
EffectRuntime decodeEffectRuntime(const ReplyValue &value);

// Plain record: one row of the effect library.
struct EffectItem {
    QString id;
    QString name;
    bool flag = false;             // kept by the engine
    decode::Timestamp firstTime;   // kept by the engine
    decode::Timestamp secondTime;  // kept by the engine

    friend bool operator==(const EffectItem &, const EffectItem &) = default;
    size_t hash() const;
    static EffectItem decode(const ReplyValue &value);

    // The engine's JSON text of the item. EngineCallError on failure.
    QCoro::Task<QString> toJson() const;
};

// The result of Effect::updateEmbeddedInstances: two counts the engine reports.
using EmbeddedInstanceCounts = std::pair<int64_t, int64_t>;

// Value record.
class Effect {
public:
    Effect(QString id, std::optional<QString> embeddedFrom, QString name, EffectRuntime runtime, QString source,
           ReadOnlyList<EffectParameter> parameters)
        : id_(std::move(id)), embeddedFrom_(std::move(embeddedFrom)), name_(std::move(name)), runtime_(runtime),
          source_(std::move(source)), parameters_(std::move(parameters)) {}

    const QString &id() const { return id_; }
    // The library effect this copy was embedded from; set by the engine only.
    const std::optional<QString> &embeddedFrom() const { return embeddedFrom_; }
    const QString &name() const { return name_; }
    EffectRuntime runtime() const { return runtime_; }
    const QString &source() const { return source_; }
    const ReadOnlyList<EffectParameter> &parameters() const { return parameters_; }

    Effect copyWith(std::optional<QString> id = std::nullopt, OptionalUpdate<QString> embeddedFrom = std::nullopt,
                    std::optional<QString> name = std::nullopt, std::optional<EffectRuntime> runtime = std::nullopt,
                    std::optional<QString> source = std::nullopt,
                    std::optional<ReadOnlyList<EffectParameter>> parameters = std::nullopt) const {
        return Effect(id.value_or(id_), updated(embeddedFrom, embeddedFrom_), name.value_or(name_),
                      runtime.value_or(runtime_), source.value_or(source_), parameters.value_or(parameters_));
    }
    // A copy with one field changed.
    Effect withName(QString name) const { return withField(*this, &Effect::name_, std::move(name)); }
    Effect withRuntime(EffectRuntime runtime) const { return withField(*this, &Effect::runtime_, runtime); }
    Effect withSource(QString source) const { return withField(*this, &Effect::source_, std::move(source)); }
    Effect withParameters(ReadOnlyList<EffectParameter> parameters) const {
        return withField(*this, &Effect::parameters_, std::move(parameters));
    }

    friend bool operator==(const Effect &a, const Effect &b);
    size_t hash() const;
    QString toString() const;
    static Effect decode(const ReplyValue &value);

    // Every library effect. EngineCallError on failure.
    static QCoro::Task<std::vector<EffectItem>> list();
    // The stored effect with this id. EngineCallError on failure.
    static QCoro::Task<Effect> read(const QString &id);
    // Stores the effect under its id. EngineCallError on failure.
    QCoro::Task<void> write() const;
    // A new effect with an unused id, not stored; sync, no error decoder.
    static Effect create();
    // The layer's own copy of this library effect (embeddedFrom carries this id); no error decoder.
    QCoro::Task<Effect> embed() const;
    static QCoro::Task<void> deleteById(const QString &id);
    QCoro::Task<void> writeToFile(const QString &path) const;
    static QCoro::Task<Effect> readFromFile(const QString &path);
    // Updates every embedded copy of this effect. EngineCallError on failure.
    QCoro::Task<EmbeddedInstanceCounts> updateEmbeddedInstances() const;
    // The text of the editor's Data pane; sync. EngineCallError on failure.
    QString getDataDocumentation(const EffectColorScheme &colorScheme) const;
    QCoro::Task<QString> toJson() const;

private:
    QString id_;
    std::optional<QString> embeddedFrom_;
    QString name_;
    EffectRuntime runtime_;
    QString source_;
    ReadOnlyList<EffectParameter> parameters_;
};

// --- EffectError ---

struct EffectError_CompileError {
    QString effectId;
    QString message;
    ReadOnlyList<int32_t> lineNumbers; // counted from 1
    friend bool operator==(const EffectError_CompileError &a, const EffectError_CompileError &b) {
        return a.effectId == b.effectId && a.message == b.message && sameList(a.lineNumbers, b.lineNumbers);
    }
};
struct EffectError_RuntimeError {
    QString effectId;
    QString message;
    ReadOnlyList<int32_t> lineNumbers; // counted from 1
    friend bool operator==(const EffectError_RuntimeError &a, const EffectError_RuntimeError &b) {
        return a.effectId == b.effectId && a.message == b.message && sameList(a.lineNumbers, b.lineNumbers);
    }
};
struct EffectError_InternalError {
    QString effectId;
    QString message;
    friend bool operator==(const EffectError_InternalError &, const EffectError_InternalError &) = default;
};
struct EffectError_RuntimeExceeded {
    QString effectId;
    friend bool operator==(const EffectError_RuntimeExceeded &, const EffectError_RuntimeExceeded &) = default;
};
struct EffectError_EffectParked {
    QString effectId;
    friend bool operator==(const EffectError_EffectParked &, const EffectError_EffectParked &) = default;
};
using EffectErrorCase = std::variant<EffectError_CompileError, EffectError_RuntimeError, EffectError_InternalError,
                                     EffectError_RuntimeExceeded, EffectError_EffectParked>;
QString toString(const EffectErrorCase &value);
size_t hashValue(const EffectErrorCase &value);
EffectErrorCase decodeEffectErrorCase(const ReplyValue &value);

// A union that is also an error of the bridge's family: raised by the preview's
// run call, delivered as plain data by the effect-error stream. Switch on value().
class EffectError : public EngineBridgeError {
public:
    explicit EffectError(EffectErrorCase value);

    const EffectErrorCase &value() const { return value_; }
    const QString &effectId() const;
    QString toString() const override { return gl::toString(value_); }

    friend bool operator==(const EffectError &a, const EffectError &b) { return a.value_ == b.value_; }
    size_t hash() const { return hashValue(value_); }
    static EffectError decode(const ReplyValue &value);

private:
    EffectErrorCase value_;
};

// The error decoder of calls that fail with EffectError.
ErrorDecoder effectErrorDecoder();

// Errors of running effects, as data items; the stream's own failures are EngineCallError.
EngineStream<EffectError> createEffectErrorStream();

} // namespace gl
