// Records and calls of the engine module fixture_discovery: the network search for
// devices and the pairing of a found one.
#pragma once

#include "engine/api/fixture_device.h"
#include "engine/engine_stream.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <variant>

namespace gl {

enum class FixtureType { nanoleaf, wled };
inline constexpr int64_t kFixtureTypeCount = 2;

QString toString(FixtureType value);
size_t hashValue(FixtureType value);
FixtureType decodeFixtureType(const ReplyValue &value);

class PairingResult;

// Where a device was found.
class FixtureAddress {
public:
    // port travels as its low 16 bits.
    FixtureAddress(QString firstText, QString name, QString thirdText, QString ipAddress, int64_t port)
        : firstText_(std::move(firstText)), name_(std::move(name)), thirdText_(std::move(thirdText)),
          ipAddress_(std::move(ipAddress)), port_(port) {}

    const QString &firstText() const { return firstText_; }
    const QString &name() const { return name_; } // the device's name on the network
    const QString &thirdText() const { return thirdText_; }
    const QString &ipAddress() const { return ipAddress_; }
    int64_t port() const { return port_; }

    friend bool operator==(const FixtureAddress &, const FixtureAddress &) = default;
    size_t hash() const;

    static FixtureAddress decode(const ReplyValue &value);

private:
    QString firstText_;
    QString name_;
    QString thirdText_;
    QString ipAddress_;
    int64_t port_;
};

// A device found by discovery.
class FixtureResult {
public:
    FixtureResult(QString id, FixtureType type, FixtureAddress address)
        : id_(std::move(id)), type_(type), address_(std::move(address)) {}

    const QString &id() const { return id_; }
    FixtureType type() const { return type_; }
    const FixtureAddress &address() const { return address_; }

    friend bool operator==(const FixtureResult &, const FixtureResult &) = default;
    size_t hash() const;

    static FixtureResult decode(const ReplyValue &value);

    // A failed pairing is not a failure of the call: it answers a result without a device.
    // No error decoder.
    QCoro::Task<PairingResult> pair() const;

private:
    QString id_;
    FixtureType type_;
    FixtureAddress address_;
};

struct PairingError_NotInPairingMode {
    friend bool operator==(const PairingError_NotInPairingMode &, const PairingError_NotInPairingMode &) = default;
};
struct PairingError_PairingFailed {
    QString field0; // the engine's message
    friend bool operator==(const PairingError_PairingFailed &, const PairingError_PairingFailed &) = default;
};
using PairingError = std::variant<PairingError_NotInPairingMode, PairingError_PairingFailed>;

QString toString(const PairingError &value);
size_t hashValue(const PairingError &value);
PairingError decodePairingError(const ReplyValue &value);

// A present device is success; otherwise error says why pairing failed.
class PairingResult {
public:
    PairingResult(std::optional<FixtureDevice> device, std::optional<PairingError> error)
        : device_(std::move(device)), error_(std::move(error)) {}

    const std::optional<FixtureDevice> &device() const { return device_; }
    const std::optional<PairingError> &error() const { return error_; }

    friend bool operator==(const PairingResult &, const PairingResult &) = default;
    size_t hash() const;

    static PairingResult decode(const ReplyValue &value);

private:
    std::optional<FixtureDevice> device_;
    std::optional<PairingError> error_;
};

// Starts a search: every device found arrives as one item. The starting call's own
// failure (EngineCallError) only reaches the console.
EngineStream<FixtureResult> startDiscovery();
// Ends the search; fails with EngineCallError.
QCoro::Task<void> stopDiscovery();

} // namespace gl
