/*
 * Decodes fixtures and the device areas they map from positional engine records, and defines their
 * equality and hashes. Decoding runs from the outside in: a fixture decodes its list of mapped
 * devices, and each of those decodes two rectangles. Hashes are built the same way, by combining
 * field hashes with XOR.
 */
#include "engine/api/fixture.h"

#include "engine/api/plain_record.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

size_t Rect::hash() const {
    // XOR ignores order, so Rect(1, 2, 3, 4) and Rect(4, 3, 2, 1) share a hash; operator== still
    // tells them apart.
    return plain::hashOf(first_) ^ plain::hashOf(second_) ^ plain::hashOf(third_) ^ plain::hashOf(fourth_);
}

Rect Rect::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 4);
    return Rect(decode::u64(f[0]), decode::u64(f[1]), decode::u64(f[2]), decode::u64(f[3]));
}

// Two equal rectangles cancel out under XOR, which leaves the hash of the device id.
size_t MappedDevice::hash() const { return plain::hashOf(deviceId_) ^ firstRect_.hash() ^ secondRect_.hash(); }

MappedDevice MappedDevice::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 3);
    return MappedDevice(decode::text(f[0]), Rect::decode(f[1]), Rect::decode(f[2]));
}

Fixture::Fixture(QString id, QString name, uint64_t firstValue, uint64_t secondValue,
                 SharedList<MappedDevice> mappedDevices)
    : id_(std::move(id)), name_(std::move(name)), firstValue_(firstValue), secondValue_(secondValue),
      mappedDevices_(plain::orEmpty(std::move(mappedDevices))) {}

bool operator==(const Fixture &a, const Fixture &b) {
    return a.id_ == b.id_ && a.name_ == b.name_ && a.firstValue_ == b.firstValue_ &&
           a.secondValue_ == b.secondValue_ && plain::sameList(a.mappedDevices_, b.mappedDevices_);
}

size_t Fixture::hash() const {
    return plain::hashOf(id_) ^ plain::hashOf(name_) ^ plain::hashOf(firstValue_) ^ plain::hashOf(secondValue_) ^
           plain::hashOf(mappedDevices_);
}

Fixture Fixture::decode(const ReplyValue &value) {
    // Fields are read by position, so this order has to match the engine's record: two texts, two
    // u64 values, then the list.
    const auto &f = decode::record(value, 5);
    return Fixture(decode::text(f[0]), decode::text(f[1]), decode::u64(f[2]), decode::u64(f[3]),
                   makeSharedList(decode::list(f[4], MappedDevice::decode)));
}

std::vector<Fixture> decodeFixtureList(const ReplyValue &value) { return decode::list(value, Fixture::decode); }

QCoro::Task<std::vector<Fixture>> Fixture::all() { return engineCalls().apiFixtureFixtureAll(); }

// The included list expands each entry through GL_API_METHOD, so the macro must be set before the
// include and cleared after it for the next user.
#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/fixture.calls.inc"
#undef GL_API_METHOD

} // namespace gl
