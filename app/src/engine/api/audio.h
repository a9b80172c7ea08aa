// Records and calls of the engine module audio: the input device the engine
// listens to, the devices to choose from, and each input channel's on/off state.
#pragma once

#include "engine/api/record_support.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <vector>

namespace gl {

// One input channel of a device.
class Channel {
public:
    Channel(QString name, bool enabled) : name_(std::move(name)), enabled_(enabled) {}

    const QString &name() const { return name_; }
    bool enabled() const { return enabled_; }

    friend bool operator==(const Channel &a, const Channel &b) {
        return a.name_ == b.name_ && a.enabled_ == b.enabled_;
    }
    size_t hash() const;

    static Channel decode(const ReplyValue &value);

private:
    QString name_;
    bool enabled_;
};

// An audio input device. A channel's position in channels (from 0) is its index
// for setChannelEnabled.
class AudioConfig {
public:
    AudioConfig(QString id, QString name, SharedList<Channel> channels);

    const QString &id() const { return id_; }
    const QString &name() const { return name_; }
    const SharedList<Channel> &channels() const { return channels_; }

    // The channel list counts by identity: two devices read separately never compare equal.
    friend bool operator==(const AudioConfig &a, const AudioConfig &b);
    size_t hash() const;

    static AudioConfig decode(const ReplyValue &value);

private:
    QString id_;
    QString name_;
    SharedList<Channel> channels_;
};

std::vector<AudioConfig> decodeAudioConfigList(const ReplyValue &value);
std::vector<Channel> decodeChannelList(const ReplyValue &value);

// All four fail with EngineCallError carrying the engine's message.
QCoro::Task<AudioConfig> audioDevice();                 // the device in use
QCoro::Task<std::vector<AudioConfig>> audioDeviceList(); // the devices to choose from
QCoro::Task<void> setAudioDevice(const AudioConfig &device);
// index: the channel's position in the active device's channels (sent as u32).
QCoro::Task<void> setChannelEnabled(int64_t index, bool enabled);

} // namespace gl
