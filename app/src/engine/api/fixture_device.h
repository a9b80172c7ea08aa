// Records and calls of the engine module fixture_device: the paired light devices
// with their light count, frame rate, health and segments.
#pragma once

#include "engine/api/record_support.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace gl {

class FixtureAddress; // engine/api/fixture_discovery.h

struct FixtureHealth_Ok {
    friend bool operator==(const FixtureHealth_Ok &, const FixtureHealth_Ok &) = default;
};
struct FixtureHealth_Unreachable {
    QString field0; // the engine's message
    friend bool operator==(const FixtureHealth_Unreachable &, const FixtureHealth_Unreachable &) = default;
};
struct FixtureHealth_Warning {
    QString field0;
    friend bool operator==(const FixtureHealth_Warning &, const FixtureHealth_Warning &) = default;
};
struct FixtureHealth_Error {
    QString field0;
    friend bool operator==(const FixtureHealth_Error &, const FixtureHealth_Error &) = default;
};
using FixtureHealth = std::variant<FixtureHealth_Ok, FixtureHealth_Unreachable, FixtureHealth_Warning, FixtureHealth_Error>;

QString toString(const FixtureHealth &value);
size_t hashValue(const FixtureHealth &value);
FixtureHealth decodeFixtureHealth(const ReplyValue &value);

// A named half-open range [start, end) of a device's lights, 0-based. The one record
// whose fields are changed in place: the device details edit them and then send the
// whole device. The id stays with the segment through every edit (its fixture is
// `<device>#<id>`); a segment sent without one gets one from the engine.
class SegmentDefinition {
public:
    SegmentDefinition(QString name, int64_t start, int64_t end, QString id = {})
        : name_(std::move(name)), start_(start), end_(end), id_(std::move(id)) {}

    const QString &name() const { return name_; }
    int64_t start() const { return start_; }
    int64_t end() const { return end_; }
    const QString &id() const { return id_; }
    void setName(QString name) { name_ = std::move(name); }
    void setStart(int64_t start) { start_ = start; }
    void setEnd(int64_t end) { end_ = end; }

    friend bool operator==(const SegmentDefinition &, const SegmentDefinition &) = default;
    size_t hash() const;

    static SegmentDefinition decode(const ReplyValue &value);

private:
    QString name_;
    int64_t start_;
    int64_t end_;
    QString id_;
};

class FixtureDevice {
public:
    FixtureDevice(QString id, QString name, QString model, int64_t lightCount, int64_t fps, FixtureHealth health,
                  QString extraText, SharedList<SegmentDefinition> segments);

    const QString &id() const { return id_; }
    const QString &name() const { return name_; }
    const QString &model() const { return model_; }
    int64_t lightCount() const { return lightCount_; }
    int64_t fps() const { return fps_; }
    const FixtureHealth &health() const { return health_; }
    const QString &extraText() const { return extraText_; }
    // Shared and modifiable: an edit in place is seen by every holder of the device.
    const SharedList<SegmentDefinition> &segments() const { return segments_; }

    // segments counts by identity: a device read again never equals the one read
    // before, while a device whose segments were edited in place still equals itself.
    friend bool operator==(const FixtureDevice &a, const FixtureDevice &b);
    size_t hash() const;

    static FixtureDevice decode(const ReplyValue &value);

    // The configured devices, in the engine's order.
    static QCoro::Task<std::vector<FixtureDevice>> all();
    QCoro::Task<void> add() const;
    QCoro::Task<void> update() const; // stores the device as sent, segments included
    QCoro::Task<void> deleteDevice() const;
    // index: the segment's position in segments (sent as u32).
    QCoro::Task<void> setSegmentEditMode(int64_t index) const;
    QCoro::Task<void> clearSegmentEditMode() const;
    // Read again from the device; none when the engine has nothing new.
    QCoro::Task<std::optional<FixtureDevice>> refreshConfig() const;
    // Answered at once (the UI thread waits); no error decoder.
    FixtureAddress networkAddress() const;

private:
    QString id_;
    QString name_;
    QString model_;
    int64_t lightCount_;
    int64_t fps_;
    FixtureHealth health_;
    QString extraText_;
    SharedList<SegmentDefinition> segments_;
};

std::vector<FixtureDevice> decodeFixtureDeviceList(const ReplyValue &value);
std::optional<FixtureDevice> decodeOptionalFixtureDevice(const ReplyValue &value);

} // namespace gl

// FixtureAddress completes networkAddress's result for every includer.
#include "engine/api/fixture_discovery.h"
