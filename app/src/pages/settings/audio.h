// The Audio tab of the Settings page: the input device the engine analyses, its channels
// switched on or off, and a live level meter per channel.
#pragma once

#include "core/latest_request.h"
#include "engine/api/audio.h"
#include "engine/api/audio_levels.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace gl {

class AppDropDown;
class AppToggle;

struct ChannelLevel {
    double level; // dB relative to full scale
};

// A horizontal bar, filled to level percent; repaints on its own when the level moves.
class ChannelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 6;
    ChannelMeter(double width, double level, QColor color, QWidget *parent = nullptr);
    double level() const { return level_; }
    void setLevel(double level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double level_;
    QColor color_;
};

// One row per channel of the device: its switch, "index: name" and its meter.
class ChannelLevels : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kMeterColor = 0xFF529852;
    static constexpr int kNameWidth = 50;
    static constexpr int kMeterWidth = 200;
    using ChannelEnabledFn = std::function<void(int index, bool enabled)>;

    // Without a level stream the meters stay empty.
    ChannelLevels(std::optional<AudioConfig> audioConfig, ChannelEnabledFn onChannelEnabled,
                  std::optional<EngineStream<AudioLevels>> levels, QWidget *parent = nullptr);
    ~ChannelLevels() override;

    // The rows follow a new device; the subscription and the last levels stay.
    void setAudioConfig(std::optional<AudioConfig> audioConfig);

    // 0..100: (1 + dB / 60) × 100, clamped; 0 for a channel without a level.
    static double channelMeterLevel(const std::vector<ChannelLevel> &levels, int index);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    AppToggle *toggle(int index) const;
    ChannelMeter *meter(int index) const;
    QString rowLabel(int index) const;

private:
    struct Row {
        QWidget *widget;
        AppToggle *toggle;
        QLabel *label;
        ChannelMeter *meter;
    };
    void subscribe(EngineStream<AudioLevels> levels);
    void rebuildRows();
    void onLevels(const AudioLevels &item);

    std::optional<AudioConfig> audioConfig_;
    ChannelEnabledFn onChannelEnabled_;
    std::vector<ChannelLevel> levels_;
    StreamSubscription levelsSubscription_;
    QVBoxLayout *rowsLayout_;
    std::vector<Row> rows_;
};

class Audio : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDropDownWidth = 250;

    explicit Audio(QWidget *parent = nullptr);

    // The drop-down's devices: the listed ones plus the active one when it is not
    // among them, in the name-then-id order.
    std::vector<AudioConfig> audioDeviceList() const;
    const std::vector<AudioConfig> &audioDevices() const { return audioDevices_; }
    const std::optional<AudioConfig> &activeDevice() const { return activeDevice_; }
    AppDropDown *deviceDropDown() const { return dropDown_; }
    ChannelLevels *channelLevels() const { return channelLevels_; }

    void setAudioDevice(const QString &id);
    void setChannelEnabled(int index, bool enabled);

private:
    QCoro::Task<void> loadDeviceList();
    QCoro::Task<void> refreshActiveDevice();
    QCoro::Task<void> chooseDevice(AudioConfig device);
    QCoro::Task<void> switchChannel(int index, bool enabled);
    void redraw();

    // Re-reads and choices of the active device: the latest answer wins.
    LatestRequest deviceRequests_;
    std::vector<AudioConfig> audioDevices_;
    std::optional<AudioConfig> activeDevice_;
    AppDropDown *dropDown_;
    ChannelLevels *channelLevels_;
};

} // namespace gl
