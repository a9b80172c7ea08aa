// The state of one fixture in a scene; the application only carries it.
#pragma once

#include "engine/api/record_support.h"
#include "engine/reply_value.h"

#include <QString>

#include <optional>

namespace gl {

// Value record without copy-with.
class FixtureState {
public:
    FixtureState(std::optional<QString> effectMixId, double brightness, bool isOn)
        : effectMixId_(std::move(effectMixId)), brightness_(brightness), isOn_(isOn) {}

    const std::optional<QString> &effectMixId() const { return effectMixId_; }
    double brightness() const { return brightness_; } // sent as a 32-bit float
    bool isOn() const { return isOn_; }

    friend bool operator==(const FixtureState &a, const FixtureState &b) {
        return a.effectMixId_ == b.effectMixId_ && sameNumber(a.brightness_, b.brightness_) && a.isOn_ == b.isOn_;
    }
    size_t hash() const;
    QString toString() const;
    static FixtureState decode(const ReplyValue &value);

private:
    std::optional<QString> effectMixId_;
    double brightness_;
    bool isOn_;
};

} // namespace gl
