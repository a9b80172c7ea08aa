// The stored size of the application window.
#pragma once

#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace gl {

class UIConfig {
public:
    UIConfig(double windowWidth, double windowHeight) : windowWidth_(windowWidth), windowHeight_(windowHeight) {}

    double windowWidth() const { return windowWidth_; }
    double windowHeight() const { return windowHeight_; }

    UIConfig copyWith(std::optional<double> windowWidth = std::nullopt,
                      std::optional<double> windowHeight = std::nullopt) const {
        return UIConfig(windowWidth.value_or(windowWidth_), windowHeight.value_or(windowHeight_));
    }

    friend bool operator==(const UIConfig &a, const UIConfig &b);
    size_t hash() const;
    QString toString() const;

    // The stored size; answered by the engine also before it has started. No error decoder.
    static QCoro::Task<UIConfig> read();
    // Stores this size.
    QCoro::Task<void> write() const;

    static UIConfig decode(const ReplyValue &value);

private:
    double windowWidth_;
    double windowHeight_;
};

} // namespace gl
