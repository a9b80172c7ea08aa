/*
 * Decodes the audio device records, encodes them for the engine and forwards the device and
 * channel calls. Replies are read by field position, so the order used in the decode functions
 * must match the engine's. A device reaches the engine through the fill functions, which write its
 * fields into wire structs.
 */
#include "engine/api/audio.h"

#include "engine/api/plain_record.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

// Covers the same two fields as operator==, so equal channels hash equally.
size_t Channel::hash() const { return plain::hashOf(name_) ^ plain::hashOf(enabled_); }

Channel Channel::decode(const ReplyValue &value) {
    const auto &fields = decode::record(value, 2);
    return Channel(decode::text(fields[0]), decode::boolean(fields[1]));
}

// The list goes through orEmpty because the wire encoder later dereferences channels() without a
// null check.
AudioConfig::AudioConfig(QString id, QString name, SharedList<Channel> channels)
    : id_(std::move(id)), name_(std::move(name)), channels_(plain::orEmpty(std::move(channels))) {}

bool operator==(const AudioConfig &a, const AudioConfig &b) {
    return a.id_ == b.id_ && a.name_ == b.name_ && plain::sameList(a.channels_, b.channels_);
}

// The list must be hashed by the same notion of equality that sameList uses, or equal devices
// could get different hashes.
size_t AudioConfig::hash() const { return plain::hashOf(id_) ^ plain::hashOf(name_) ^ plain::hashOf(channels_); }

AudioConfig AudioConfig::decode(const ReplyValue &value) {
    const auto &fields = decode::record(value, 3);
    // Each decode wraps the channels in a newly made shared list.
    return AudioConfig(decode::text(fields[0]), decode::text(fields[1]), makeSharedList(decodeChannelList(fields[2])));
}

std::vector<AudioConfig> decodeAudioConfigList(const ReplyValue &value) {
    return decode::list(value, AudioConfig::decode);
}

std::vector<Channel> decodeChannelList(const ReplyValue &value) { return decode::list(value, Channel::decode); }

QCoro::Task<AudioConfig> audioDevice() { return engineCalls().apiAudioAudioDevice(); }

QCoro::Task<std::vector<AudioConfig>> audioDeviceList() { return engineCalls().apiAudioAudioDeviceList(); }

QCoro::Task<void> setAudioDevice(const AudioConfig &device) {
    return engineCalls().apiAudioSetAudioDevice(device);
}

QCoro::Task<void> setChannelEnabled(int64_t index, bool enabled) {
    return engineCalls().apiAudioSetChannelEnabled(index, enabled);
}

// --- encoders ---

void EngineApiImplPlatform::cst_api_fill_to_wire_audio_config(const AudioConfig &value, gl_audio_config *wire) {
    wire->id = cst_encode_String(value.id());
    wire->name = cst_encode_String(value.name());
    wire->channels = cst_encode_list_channel(*value.channels());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_channel(const Channel &value, gl_channel *wire) {
    wire->name = cst_encode_String(value.name());
    wire->enabled = value.enabled() ? 1 : 0;
}

// --- calls ---

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/audio.calls.inc"
#undef GL_API_METHOD

// The index travels as an unsigned 32-bit number, so it must lie between 0 and 4294967295. The
// unit codec fits a call that returns no value, and the error decoder handles its failure.
QCoro::Task<void> EngineApiImpl::apiAudioSetChannelEnabled(int64_t index, bool enabled) {
    return callAsync(unitCodec(engineCallErrorDecoder()),
                     &EngineWire::engine_wire__audio__set_channel_enabled, cst_encode_u_32(index), enabled);
}

} // namespace gl
