// The engine's status and why it may be in error.
#pragma once

#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <variant>

namespace gl {

// Without fields, two of these are always equal, so comparing two EngineError values comes down to
// the case, plus the message for unexpected.
struct EngineError_AudioDeviceNotFound {
    friend bool operator==(const EngineError_AudioDeviceNotFound &, const EngineError_AudioDeviceNotFound &) = default;
};
struct EngineError_Unexpected {
    QString field0; // the engine's message
    friend bool operator==(const EngineError_Unexpected &, const EngineError_Unexpected &) = default;
};
using EngineError = std::variant<EngineError_AudioDeviceNotFound, EngineError_Unexpected>;

struct EngineStatus_Stopped {
    friend bool operator==(const EngineStatus_Stopped &, const EngineStatus_Stopped &) = default;
};
struct EngineStatus_Running {
    friend bool operator==(const EngineStatus_Running &, const EngineStatus_Running &) = default;
};
struct EngineStatus_Error {
    // Itself a variant, so two error statuses are equal only when both the error case and its
    // payload match.
    EngineError field0;
    friend bool operator==(const EngineStatus_Error &, const EngineStatus_Error &) = default;
};
using EngineStatus = std::variant<EngineStatus_Stopped, EngineStatus_Running, EngineStatus_Error>;

QString toString(const EngineError &value);
QString toString(const EngineStatus &value);
// Consistent with operator==: the hash uses the case index and the payload that equality compares.
size_t hashValue(const EngineError &value);
size_t hashValue(const EngineStatus &value);

// Expects the union itself, tag included, not the enclosing status.
EngineError decodeEngineError(const ReplyValue &value);
EngineStatus decodeEngineStatus(const ReplyValue &value);

// The engine's status now; no error decoder.
QCoro::Task<EngineStatus> getEngineStatus();

} // namespace gl
