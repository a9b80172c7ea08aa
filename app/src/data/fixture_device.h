// Display texts of a segment: its lights counted from 1.
#pragma once

#include "engine/api/fixture_device.h"

namespace gl {

struct SegmentExtra {
    static QString displayStart(const SegmentDefinition &s) { return QString::number(s.start() + 1); }
    static QString displayEnd(const SegmentDefinition &s) { return QString::number(s.end()); }
    static QString displayRange(const SegmentDefinition &s) {
        return displayStart(s) + QLatin1Char('-') + displayEnd(s);
    }
};

} // namespace gl
