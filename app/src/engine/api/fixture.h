// Records and calls of the engine module fixture: the units that scenes are made
// of. The engine derives them from the devices; the application lists them.
#pragma once

#include "engine/api/record_support.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <vector>

namespace gl {

// The engine's rectangle of a mapped device area (not a UI rectangle); carried unread.
class Rect {
public:
    Rect(uint64_t first, uint64_t second, uint64_t third, uint64_t fourth)
        : first_(first), second_(second), third_(third), fourth_(fourth) {}

    uint64_t first() const { return first_; }
    uint64_t second() const { return second_; }
    uint64_t third() const { return third_; }
    uint64_t fourth() const { return fourth_; }

    friend bool operator==(const Rect &, const Rect &) = default;
    size_t hash() const;

    static Rect decode(const ReplyValue &value);

private:
    uint64_t first_;
    uint64_t second_;
    uint64_t third_;
    uint64_t fourth_;
};

// A device area that a fixture maps; carried unread.
class MappedDevice {
public:
    MappedDevice(QString deviceId, Rect firstRect, Rect secondRect)
        : deviceId_(std::move(deviceId)), firstRect_(firstRect), secondRect_(secondRect) {}

    const QString &deviceId() const { return deviceId_; }
    const Rect &firstRect() const { return firstRect_; }
    const Rect &secondRect() const { return secondRect_; }

    friend bool operator==(const MappedDevice &, const MappedDevice &) = default;
    size_t hash() const;

    static MappedDevice decode(const ReplyValue &value);

private:
    QString deviceId_;
    Rect firstRect_;
    Rect secondRect_;
};

class Fixture {
public:
    Fixture(QString id, QString name, uint64_t firstValue, uint64_t secondValue,
            SharedList<MappedDevice> mappedDevices);

    const QString &id() const { return id_; }
    const QString &name() const { return name_; }
    uint64_t firstValue() const { return firstValue_; }
    uint64_t secondValue() const { return secondValue_; }
    const SharedList<MappedDevice> &mappedDevices() const { return mappedDevices_; }

    // mappedDevices counts by identity.
    friend bool operator==(const Fixture &a, const Fixture &b);
    size_t hash() const;

    static Fixture decode(const ReplyValue &value);

    // Every fixture, in the engine's order; fails with EngineCallError.
    static QCoro::Task<std::vector<Fixture>> all();

private:
    QString id_;
    QString name_;
    uint64_t firstValue_;
    uint64_t secondValue_;
    SharedList<MappedDevice> mappedDevices_;
};

std::vector<Fixture> decodeFixtureList(const ReplyValue &value);

} // namespace gl
