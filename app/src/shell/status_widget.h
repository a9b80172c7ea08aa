// The status overlay: the rest of the window with, on top of everything 20 from the left
// and bottom edges, a small box with the audio input device, the engine's state and the
// live signal graph.
#pragma once

#include "data/app_events.h"
#include "engine/api/engine_status.h"
#include "widgets/app_kit.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace gl {

class AppIcon;
class AppTooltip;

// The box itself: 250 × 60, black at half opacity, corners rounded by 10. It takes no
// clicks; its icon is a sibling over it (a child of the box's parent), so that it alone
// takes the hover of its tooltip.
class StatusBox : public QWidget {
    Q_OBJECT
public:
    explicit StatusBox(QWidget *parent = nullptr);

    enum class Icon { none, pause, powerOff, error };
    void setEngineStatus(const std::optional<EngineStatus> &status);
    void setDeviceName(const std::optional<QString> &name);

    Icon icon() const { return icon_; }
    QString iconToolTip() const;
    QString deviceText() const; // the full text, before eliding
    QLabel *deviceLabel() const { return device_; }
    QWidget *iconWidget() const; // the icon with its tooltip, over the box
    QWidget *graphSlot() const { return graph_; }

    QSize sizeHint() const override { return {StatusBoxPlace::kWidth, StatusBoxPlace::kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateDeviceLabel();
    void placeIcon();
    QLabel *device_;
    QString deviceText_;
    QWidget *iconSlot_;
    AppTooltip *iconBox_;
    AppIcon *iconGlyph_;
    QWidget *graph_;
    Icon icon_ = Icon::none;
};

class StatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit StatusWidget(QWidget *parent = nullptr);
    // The rest of the window; built after the overlay so that it finds the services above.
    void setChild(QWidget *child);
    QWidget *child() const { return child_; }

    StatusBox *statusBox() const { return box_; }
    const std::optional<EngineStatus> &engineStatus() const { return engineStatus_; }

    static constexpr int kMargin = StatusBoxPlace::kMargin;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void initEngineStatus();
    void refreshAudioDevice();
    void handleEvent(const AppEvent &event);
    void placeBox();

    QPointer<QWidget> child_;
    StatusBox *box_ = nullptr;
    std::optional<EngineStatus> engineStatus_;
    AppEventSubscription subscription_;
};

} // namespace gl
