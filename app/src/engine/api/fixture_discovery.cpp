/*
 * Handles the search for devices and the pairing of a found one. startDiscovery gives a stream
 * whose items are decoded into FixtureResult; pair sends such a result back through the encoders,
 * and its reply becomes a PairingResult with an optional device and an optional error. The types
 * here and those of the device module refer to each other: a pairing result holds a device, and a
 * device can report its address.
 */
#include "engine/api/fixture_discovery.h"

#include "engine/api/plain_record.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

// --- FixtureType ---

QString toString(FixtureType value) {
    // Anything but nanoleaf prints as wled, so a third type would need its own branch.
    return value == FixtureType::nanoleaf ? QStringLiteral("FixtureType.nanoleaf") : QStringLiteral("FixtureType.wled");
}

size_t hashValue(FixtureType value) { return std::hash<int>{}(static_cast<int>(value)); }

FixtureType decodeFixtureType(const ReplyValue &value) {
    // The index is cast straight to the enum, so the enumerators must keep the engine's order: 0
    // is nanoleaf, 1 is wled. A new type also needs kFixtureTypeCount raised.
    return static_cast<FixtureType>(decode::enumIndex(value, kFixtureTypeCount, "FixtureType"));
}

// --- PairingError ---

QString toString(const PairingError &value) {
    if (auto *f = std::get_if<PairingError_PairingFailed>(&value))
        return recordText(QStringLiteral("PairingError.pairingFailed"), {{QStringLiteral("field0"), f->field0}});
    return QStringLiteral("PairingError.notInPairingMode()");
}

size_t hashValue(const PairingError &value) {
    // The index keeps the two cases apart, and the message is mixed in for a failed pairing alone.
    const size_t h = hashCombine(0x5045, value.index());
    if (auto *f = std::get_if<PairingError_PairingFailed>(&value)) return hashCombine(h, hashText(f->field0));
    return h;
}

PairingError decodePairingError(const ReplyValue &value) {
    switch (decode::unionTag(value)) {
    case 0: return PairingError_NotInPairingMode{};
    case 1: return PairingError_PairingFailed{decode::text(decode::unionField(value, 0))};
    default: decode::unreachable();
    }
}

// --- records ---

size_t FixtureAddress::hash() const {
    // Equal texts cancel in pairs: if firstText and thirdText match, neither affects the hash,
    // though operator== still compares both.
    return plain::hashOf(firstText_) ^ plain::hashOf(name_) ^ plain::hashOf(thirdText_) ^ plain::hashOf(ipAddress_) ^
           plain::hashOf(port_);
}

FixtureAddress FixtureAddress::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 5);
    return FixtureAddress(decode::text(f[0]), decode::text(f[1]), decode::text(f[2]), decode::text(f[3]),
                          decode::int64(f[4]));
}

size_t FixtureResult::hash() const { return plain::hashOf(id_) ^ hashValue(type_) ^ address_.hash(); }

FixtureResult FixtureResult::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 3);
    // The address is a nested record with five fields of its own, not five more fields of this
    // one.
    return FixtureResult(decode::text(f[0]), decodeFixtureType(f[1]), FixtureAddress::decode(f[2]));
}

size_t PairingResult::hash() const {
    // A missing side adds a fixed constant. With both sides missing the two constants cancel, and
    // the hash is 0.
    const size_t deviceHash = device_ ? device_->hash() : 0x6e6f6e65;
    const size_t errorHash = error_ ? hashValue(*error_) : 0x6e6f6e65;
    return deviceHash ^ errorHash;
}

// The two sides are decoded independently, and nothing here enforces that exactly one is present;
// callers check the device first. Two results that hold separately decoded devices compare
// unequal, since a device's segments count by identity.
PairingResult PairingResult::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 2);
    return PairingResult(decode::optional(f[0], FixtureDevice::decode), decode::optional(f[1], decodePairingError));
}

// --- call functions ---

QCoro::Task<PairingResult> FixtureResult::pair() const {
    return engineCalls().apiFixtureDiscoveryFixtureResultPair(*this);
}

// Returns the stream itself and not a task, so items are read from it without awaiting the start.
EngineStream<FixtureResult> startDiscovery() { return engineCalls().apiFixtureDiscoveryStartDiscovery(); }

QCoro::Task<void> stopDiscovery() { return engineCalls().apiFixtureDiscoveryStopDiscovery(); }

// --- encoders ---

void EngineApiImplPlatform::cst_api_fill_to_wire_fixture_result(const FixtureResult &value, gl_fixture_result *wire) {
    wire->id = cst_encode_String(value.id());
    wire->type = cst_encode_enum(value.type());
    // Filled in place, because the address struct is embedded in the result struct.
    cst_api_fill_to_wire_fixture_address(value.address(), &wire->address);
}

void EngineApiImplPlatform::cst_api_fill_to_wire_fixture_address(const FixtureAddress &value,
                                                                 gl_fixture_address *wire) {
    wire->first_text = cst_encode_String(value.firstText());
    wire->name = cst_encode_String(value.name());
    wire->third_text = cst_encode_String(value.thirdText());
    wire->ip_address = cst_encode_String(value.ipAddress());
    // Values above 65535 lose their high bits: 65616 (65536 + 80) would arrive as port 80.
    wire->port = cst_encode_u_16(value.port());
}

// --- calls ---

EngineStream<FixtureResult> EngineApiImpl::apiFixtureDiscoveryStartDiscovery() {
    // The one stream whose starting call has an error decoder; its failure still
    // only reaches the console, since nobody awaits the call.
    return callStream(codecOf<FixtureResult>(FixtureResult::decode, engineCallErrorDecoder()),
                      &EngineWire::engine_wire__fixture_discovery__start_discovery, engineCallErrorDecoder());
}

// Defines the calls listed in the include; startDiscovery is written out above because it opens a
// stream with its own decoders.
#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/fixture_discovery.calls.inc"
#undef GL_API_METHOD

} // namespace gl
