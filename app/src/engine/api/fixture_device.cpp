/*
 * Carries light devices between the engine and the application in both directions. Replies are
 * decoded from positional records into FixtureDevice, with its health union and segment list; the
 * member calls pass the device to the engine call object, and the encoders write it field by field
 * into the wire structs. The numbering of the health cases is shared by decoder and encoder, so
 * both must change together. Segments live in a shared list that can be edited in place, and the
 * encoder reads it as it stands at that moment.
 */
#include "engine/api/fixture_device.h"

#include "engine/api/fixture_discovery.h"
#include "engine/api/plain_record.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

// --- FixtureHealth ---

QString toString(const FixtureHealth &value) {
    const QString field0 = QStringLiteral("field0");
    // The default branch stands for index 3; std::get would throw there if a fifth case were added
    // without its own branch.
    switch (value.index()) {
    case 0: return QStringLiteral("FixtureHealth.ok()");
    case 1:
        return recordText(QStringLiteral("FixtureHealth.unreachable"),
                          {{field0, std::get<FixtureHealth_Unreachable>(value).field0}});
    case 2:
        return recordText(QStringLiteral("FixtureHealth.warning"), {{field0, std::get<FixtureHealth_Warning>(value).field0}});
    default:
        return recordText(QStringLiteral("FixtureHealth.error"), {{field0, std::get<FixtureHealth_Error>(value).field0}});
    }
}

namespace {
// Gives the message of whichever case holds one, or null for ok. The pointer leads into value, so
// it must not outlive it. Both the hash and the encoder rely on null meaning that there is no
// message.
const QString *healthMessage(const FixtureHealth &value) {
    if (auto *u = std::get_if<FixtureHealth_Unreachable>(&value)) return &u->field0;
    if (auto *w = std::get_if<FixtureHealth_Warning>(&value)) return &w->field0;
    if (auto *e = std::get_if<FixtureHealth_Error>(&value)) return &e->field0;
    return nullptr;
}
} // namespace

size_t hashValue(const FixtureHealth &value) {
    // The index separates cases with the same text: a warning and an error that both say "offline"
    // start from different values.
    const size_t h = hashCombine(0x4648, value.index());
    const QString *message = healthMessage(value);
    return message ? hashCombine(h, hashText(*message)) : h;
}

FixtureHealth decodeFixtureHealth(const ReplyValue &value) {
    // These tags must equal the variant's indexes, because the encoder sends value.index() back as
    // the tag. A warning arrives as 2, is held at index 2 and leaves as 2.
    switch (decode::unionTag(value)) {
    case 0: return FixtureHealth_Ok{};
    case 1: return FixtureHealth_Unreachable{decode::text(decode::unionField(value, 0))};
    case 2: return FixtureHealth_Warning{decode::text(decode::unionField(value, 0))};
    case 3: return FixtureHealth_Error{decode::text(decode::unionField(value, 0))};
    default: decode::unreachable();
    }
}

// --- records ---

size_t SegmentDefinition::hash() const {
    // Depends on fields that the setters change, so a segment used as a key in a hashed container
    // must not be edited while it is there. Equal start and end values cancel out.
    return plain::hashOf(name_) ^ plain::hashOf(start_) ^ plain::hashOf(end_) ^ plain::hashOf(id_);
}

SegmentDefinition SegmentDefinition::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 4);
    return SegmentDefinition(decode::text(f[0]), decode::int64(f[1]), decode::int64(f[2]), decode::text(f[3]));
}

// The list passes through orEmpty before it is stored. The encoder dereferences segments() without
// a null check, so keep that step in any new constructor.
FixtureDevice::FixtureDevice(QString id, QString name, QString model, int64_t lightCount, int64_t fps,
                             FixtureHealth health, QString extraText, SharedList<SegmentDefinition> segments)
    : id_(std::move(id)), name_(std::move(name)), model_(std::move(model)), lightCount_(lightCount), fps_(fps),
      health_(std::move(health)), extraText_(std::move(extraText)), segments_(plain::orEmpty(std::move(segments))) {}

// Segments are compared with sameList and not by content, so this cannot tell whether a segment
// was edited; compare the segments themselves for that.
bool operator==(const FixtureDevice &a, const FixtureDevice &b) {
    return a.id_ == b.id_ && a.name_ == b.name_ && a.model_ == b.model_ && a.lightCount_ == b.lightCount_ &&
           a.fps_ == b.fps_ && a.health_ == b.health_ && a.extraText_ == b.extraText_ &&
           plain::sameList(a.segments_, b.segments_);
}

size_t FixtureDevice::hash() const {
    // Must stay in step with operator==: the segments may add only what sameList looks at, or
    // equal devices could hash differently.
    return plain::hashOf(id_) ^ plain::hashOf(name_) ^ plain::hashOf(model_) ^ plain::hashOf(lightCount_) ^
           plain::hashOf(fps_) ^ hashValue(health_) ^ plain::hashOf(extraText_) ^ plain::hashOf(segments_);
}

FixtureDevice FixtureDevice::decode(const ReplyValue &value) {
    // The eight positions follow the engine's record. Position 5 is a union and position 7 a list,
    // so each needs its own decoder.
    const auto &f = decode::record(value, 8);
    return FixtureDevice(decode::text(f[0]), decode::text(f[1]), decode::text(f[2]), decode::int64(f[3]),
                         decode::int64(f[4]), decodeFixtureHealth(f[5]), decode::text(f[6]),
                         makeSharedList(decode::list(f[7], SegmentDefinition::decode)));
}

std::vector<FixtureDevice> decodeFixtureDeviceList(const ReplyValue &value) {
    return decode::list(value, FixtureDevice::decode);
}

// Used where the engine may answer without a device, as refreshConfig does; absence becomes an
// empty optional and not an error.
std::optional<FixtureDevice> decodeOptionalFixtureDevice(const ReplyValue &value) {
    return decode::optional(value, FixtureDevice::decode);
}

// --- call functions ---

QCoro::Task<std::vector<FixtureDevice>> FixtureDevice::all() {
    return engineCalls().apiFixtureDeviceFixtureDeviceAll();
}
QCoro::Task<void> FixtureDevice::add() const { return engineCalls().apiFixtureDeviceFixtureDeviceAdd(*this); }
QCoro::Task<void> FixtureDevice::update() const {
    return engineCalls().apiFixtureDeviceFixtureDeviceUpdate(*this);
}
QCoro::Task<void> FixtureDevice::deleteDevice() const {
    return engineCalls().apiFixtureDeviceFixtureDeviceDelete(*this);
}
QCoro::Task<void> FixtureDevice::setSegmentEditMode(int64_t index) const {
    return engineCalls().apiFixtureDeviceFixtureDeviceSetSegmentEditMode(*this, index);
}
QCoro::Task<void> FixtureDevice::clearSegmentEditMode() const {
    return engineCalls().apiFixtureDeviceFixtureDeviceClearSegmentEditMode(*this);
}
// Leaves this object unchanged: a newer configuration comes back as a separate device, which the
// caller has to put in place of the old one.
QCoro::Task<std::optional<FixtureDevice>> FixtureDevice::refreshConfig() const {
    return engineCalls().apiFixtureDeviceFixtureDeviceRefreshConfig(*this);
}
// Returns a plain value and not a task, so there is nothing to await. FixtureAddress is only
// forward-declared before the class, and its full definition must be visible here.
FixtureAddress FixtureDevice::networkAddress() const {
    return engineCalls().apiFixtureDeviceFixtureDeviceNetworkAddress(*this);
}

// --- encoders ---

void EngineApiImplPlatform::cst_api_fill_to_wire_fixture_device(const FixtureDevice &value, gl_fixture_device *wire) {
    wire->id = cst_encode_String(value.id());
    wire->name = cst_encode_String(value.name());
    wire->model = cst_encode_String(value.model());
    // Held as 64 bits but sent as 32, so the light count, the frame rate and the segment bounds
    // must fit a signed 32-bit integer to arrive unchanged.
    wire->light_count = cst_encode_i_32(value.lightCount());
    wire->fps = cst_encode_i_32(value.fps());
    // The health struct sits inside the device struct, so it is filled in place through its
    // address.
    cst_api_fill_to_wire_fixture_health(value.health(), &wire->health);
    wire->extra_text = cst_encode_String(value.extraText());
    // Reads the shared list itself, so edits made in place up to this point are part of what is
    // sent.
    wire->segments = cst_encode_list_segment_definition(*value.segments());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_fixture_health(const FixtureHealth &value, gl_fixture_health *wire) {
    // ok carries no message: its payload stays as the allocator left it.
    if (const QString *message = healthMessage(value)) wire->message = cst_encode_String(*message);
    // Written for every case, ok included: the tag is what tells a reader whether message holds
    // anything.
    wire->tag = static_cast<int32_t>(value.index());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_segment_definition(const SegmentDefinition &value,
                                                                    gl_segment_definition *wire) {
    wire->name = cst_encode_String(value.name());
    // The bounds go out as held, with the end exclusive: a segment over the first ten lights is
    // sent as start 0, end 10.
    wire->start = cst_encode_i_32(value.start());
    wire->end = cst_encode_i_32(value.end());
    // An empty id is sent as it is, which is how a new segment asks the engine for one.
    wire->id = cst_encode_String(value.id());
}

// --- calls ---

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/fixture_device.calls.inc"
#undef GL_API_METHOD

// Takes an argument besides the device, encoded here as u32, so segment must lie between 0 and
// 4294967295. The arguments after the wire function follow its own parameter order: the device,
// then the segment. The reply carries no value; a failure is read by the engine call error
// decoder.
QCoro::Task<void> EngineApiImpl::apiFixtureDeviceFixtureDeviceSetSegmentEditMode(const FixtureDevice &that,
                                                                                  int64_t segment) {
    return callAsync(
        unitCodec(engineCallErrorDecoder()),
        &EngineWire::engine_wire__fixture_device__fixture_device_set_segment_edit_mode, that,
        cst_encode_u_32(segment));
}

} // namespace gl
