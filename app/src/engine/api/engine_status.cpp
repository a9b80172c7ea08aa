/*
 * Turns the engine's status replies into variants and gives those variants a text and a hash. All
 * three jobs nest the same way: the status functions handle the outer case and pass the payload of
 * an error status to their EngineError counterparts. The request itself is forwarded to the engine
 * call object.
 */
#include "engine/api/engine_status.h"

#include "engine/api/record_support.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

// Every case but unexpected falls through to the last line, so a third error case would need its
// own branch.
QString toString(const EngineError &value) {
    if (auto *u = std::get_if<EngineError_Unexpected>(&value))
        return recordText(QStringLiteral("EngineError.unexpected"), {{QStringLiteral("field0"), u->field0}});
    return QStringLiteral("EngineError.audioDeviceNotFound()");
}

QString toString(const EngineStatus &value) {
    switch (value.index()) {
    case 0: return QStringLiteral("EngineStatus.stopped()");
    case 1: return QStringLiteral("EngineStatus.running()");
    default:
        return recordText(QStringLiteral("EngineStatus.error"),
                          {{QStringLiteral("field0"), toString(std::get<EngineStatus_Error>(value).field0)}});
    }
}

size_t hashValue(const EngineError &value) {
    // The case index is mixed in so that cases without a payload still differ; the message is
    // added for unexpected alone.
    size_t h = hashCombine(0x4e45, value.index());
    if (auto *u = std::get_if<EngineError_Unexpected>(&value)) h = hashCombine(h, hashText(u->field0));
    return h;
}

size_t hashValue(const EngineStatus &value) {
    size_t h = hashCombine(0x4553, value.index());
    if (auto *e = std::get_if<EngineStatus_Error>(&value)) h = hashCombine(h, hashValue(e->field0));
    return h;
}

EngineError decodeEngineError(const ReplyValue &value) {
    // Tags follow the order of the variant's alternatives. decode::unreachable must not return,
    // since no return statement follows the switch.
    switch (decode::unionTag(value)) {
    case 0: return EngineError_AudioDeviceNotFound{};
    case 1: return EngineError_Unexpected{decode::text(decode::unionField(value, 0))};
    default: decode::unreachable();
    }
}

EngineStatus decodeEngineStatus(const ReplyValue &value) {
    switch (decode::unionTag(value)) {
    case 0: return EngineStatus_Stopped{};
    case 1: return EngineStatus_Running{};
    // The status tag 2 carries a nested union in field 0, which has its own tag: 0 or 1 for the
    // two errors.
    case 2: return EngineStatus_Error{decodeEngineError(decode::unionField(value, 0))};
    default: decode::unreachable();
    }
}

QCoro::Task<EngineStatus> getEngineStatus() { return engineCalls().apiEngineStatusGetEngineStatus(); }

} // namespace gl
