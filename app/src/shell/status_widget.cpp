/*
 * Lays a small status box over the rest of the window and keeps it supplied with the audio
 * device's name and the engine's state. StatusWidget asks the engine for both through detached
 * coroutines and passes the answers to StatusBox. From the first turn of the event loop it also
 * listens to the application's events: a state change is shown at once, and every event makes it
 * ask for the device again. With a parent given, the box's icon is its sibling, so moves,
 * visibility and stacking do not carry over by themselves; placeIcon, hideEvent and the paired
 * raise calls do that.
 */
#include "shell/status_widget.h"

#include "core/async.h"
#include "core/services.h"
#include "data/signal_data.h"
#include "engine/api/audio.h"
#include "l10n/app_localizations.h"
#include "theme/app_icon.h"
#include "theme/app_layouts.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"
#include "widgets/signal_graph.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace gl {

namespace {
constexpr char16_t kPauseGlyph = 0xe034;
constexpr char16_t kPowerOffGlyph = 0xe646;
constexpr char16_t kErrorGlyph = 0xe000;
// The value is read as alpha, red, green, blue: FF is opaque, then 239, 85, 82.
const QColor kIconColor = QColor::fromRgba(0xFFEF5552);
} // namespace

StatusBox::StatusBox(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The box lies above every page and dialog: clicks go through it to what is beneath. Only
    // its icon, which lies over it as a sibling, takes the hover that shows its tooltip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(StatusBoxPlace::kWidth, StatusBoxPlace::kHeight);
    auto *column = columnLayout(this, 0);

    auto *top = new QWidget(this);
    auto *row = rowLayout(top, 0, {10, 0, 10, 0});
    device_ = new PlainLabel(top);
    device_->setObjectName(QStringLiteral("statusDevice"));
    device_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // An ignored width keeps a long name from widening the row: the label gets what the icon slot
    // leaves, and the text is cut to that.
    device_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(device_, 1);
    // The engine state's icon with its tooltip above it, kept over its place in the row.
    iconSlot_ = new QWidget(top);
    iconSlot_->setFixedSize(15, 15);
    row->addWidget(iconSlot_);
    iconGlyph_ = new AppIcon(kPauseGlyph, 15, kIconColor);
    iconBox_ = new AppTooltip(iconGlyph_, QString(), parent ? parent : this);
    iconBox_->setFixedSize(15, 15);
    iconBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconGlyph_->hide();
    column->addWidget(top, 1);

    // The signal graph (drawn by the signal history) goes into this 250 × 35 slot.
    graph_ = new QWidget(this);
    graph_->setObjectName(QStringLiteral("signalGraphSlot"));
    graph_->setFixedSize(250, 35);
    column->addWidget(graph_);
    // The live graph, when a signal history is above the box.
    if (SignalHistoryState *history = SignalHistory::of(this)) {
        auto *slotLayout = columnLayout(graph_);
        slotLayout->addWidget(new SignalGraph(*history, graph_, CornerRadii{0, 0, 10, 10}));
    }

    setDeviceName(std::nullopt);
}

void StatusBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, QColor(0, 0, 0, 128));
}

void StatusBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateDeviceLabel();
    placeIcon();
}

void StatusBox::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    placeIcon();
}

void StatusBox::placeIcon() {
    if (iconBox_->parentWidget() == this) return;
    if (layout()) layout()->activate();
    // The layout is activated first because the slot's position may be stale until then. Adding
    // pos() turns box coordinates into the parent's: in a box 250 wide the slot starts at 250 - 10
    // - 15 = 225, so with the box at x 20 the icon stands at 245.
    iconBox_->move(iconSlot_->mapTo(this, QPoint(0, 0)) + pos());
    iconBox_->setVisible(isVisible());
    iconBox_->raise();
}

void StatusBox::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    placeIcon();
}

void StatusBox::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Hiding the box does not hide a sibling. This hide is explicit, so the icon stays hidden
    // until placeIcon, called from showEvent, makes it visible again.
    if (iconBox_->parentWidget() != this) iconBox_->hide();
}

void StatusBox::setDeviceName(const std::optional<QString> &name) {
    deviceText_ = name ? *name : QStringLiteral("Initializing..."); // one text for both locales
    updateDeviceLabel();
}

QString StatusBox::deviceText() const { return deviceText_; }

void StatusBox::updateDeviceLabel() {
    // Cut off with an ellipsis before the icon when too long.
    const int width = std::max(0, device_->width());
    // Before the label has a width, 215 stands in for it: the box's 250 less two margins of 10 and
    // the icon's 15. The full text stays in deviceText_, so a later resize can elide it afresh.
    device_->setText(device_->fontMetrics().elidedText(deviceText_, Qt::ElideRight, width > 0 ? width : 230 - 15));
    device_->setToolTip(QString());
}

void StatusBox::setEngineStatus(const std::optional<EngineStatus> &status) {
    icon_ = Icon::none;
    QString tip;
    if (status) {
        if (std::holds_alternative<EngineStatus_Stopped>(*status)) {
            icon_ = Icon::pause;
        } else if (const auto *e = std::get_if<EngineStatus_Error>(&*status)) {
            if (std::holds_alternative<EngineError_AudioDeviceNotFound>(e->field0)) {
                icon_ = Icon::powerOff;
                tip = AppLocalizations::of(this).audioDeviceNotConnected();
            } else {
                icon_ = Icon::error;
                // std::get throws if the error holds any other alternative, so a new kind of
                // EngineError needs its own branch before this one.
                tip = std::get<EngineError_Unexpected>(e->field0).field0;
            }
        }
    }
    switch (icon_) {
    case Icon::none: iconGlyph_->hide(); break;
    case Icon::pause: iconGlyph_->setGlyph(kPauseGlyph); iconGlyph_->show(); break;
    case Icon::powerOff: iconGlyph_->setGlyph(kPowerOffGlyph); iconGlyph_->show(); break;
    case Icon::error: iconGlyph_->setGlyph(kErrorGlyph); iconGlyph_->show(); break;
    }
    iconBox_->setMessage(tip);
    // Without an icon its place takes no clicks either.
    iconBox_->setAttribute(Qt::WA_TransparentForMouseEvents, icon_ == Icon::none);
}

QString StatusBox::iconToolTip() const { return iconBox_->message(); }
QWidget *StatusBox::iconWidget() const { return iconBox_; }

StatusWidget::StatusWidget(QWidget *parent) : QWidget(parent) {
    box_ = new StatusBox(this);
    box_->show();
    refreshAudioDevice();
    // Events before the end of the first frame do not reach the overlay.
    QTimer::singleShot(0, this, [this] { initEngineStatus(); });
    placeBox();
}

void StatusWidget::initEngineStatus() {
    // Listening starts before the question is asked, so a change during the wait still reaches
    // handleEvent.
    if (auto *hub = lookupService<AppEvents>(this))
        subscription_ = hub->listen(this, [this](const AppEvent &e) { handleEvent(e); });
    // The lambda captures nothing and takes the widget as a parameter: parameters are copied into
    // the coroutine's frame, while captures would die with the lambda when this function returns.
    // The widget may be destroyed during the wait, so the guard is tested before self is used
    // again.
    auto task = [](StatusWidget *self) -> QCoro::Task<void> {
        LifetimeGuard guard(self);
        const EngineStatus status = co_await getEngineStatus();
        if (!guard) co_return;
        self->engineStatus_ = status;
        self->box_->setEngineStatus(status);
    };
    detach(task(this), QStringLiteral("engine status"));
}

void StatusWidget::handleEvent(const AppEvent &event) {
    if (const auto *changed = std::get_if<AppEvent_EngineStatusChanged>(&event)) {
        engineStatus_ = changed->field0;
        box_->setEngineStatus(engineStatus_);
    }
    refreshAudioDevice();
}

void StatusWidget::refreshAudioDevice() {
    auto task = [](StatusWidget *self) -> QCoro::Task<void> {
        LifetimeGuard guard(self);
        QString name;
        try {
            const AudioConfig device = co_await audioDevice();
            name = device.name();
        } catch (const std::exception &) {
            // Leaving here needs no guard test, as self is not touched.
            co_return; // the shown name stays (the engine stopping at exit answers so)
        }
        if (!guard) co_return;
        self->box_->setDeviceName(name);
    };
    detach(task(this), QStringLiteral("audio device"));
}

void StatusWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeBox();
}

// box_ is still null while the box is being constructed, and adding it as a child already sends an
// event here.
bool StatusWidget::event(QEvent *event) {
    // Keep the box above whatever the child stack raises.
    if (box_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)) {
        box_->raise();
        box_->iconWidget()->raise();
    }
    return QWidget::event(event);
}

void StatusWidget::setChild(QWidget *child) {
    child_ = child;
    child->setParent(this);
    // Changing a widget's parent hides it, so it has to be shown again.
    child->show();
    placeBox();
}

void StatusWidget::placeBox() {
    if (child_) child_->setGeometry(rect());
    // In a window 600 high, the box of height 60 goes to y = 600 - 20 - 60 = 520. The icon is
    // raised after the box so that it ends up on top.
    box_->move(kMargin, height() - kMargin - box_->height());
    box_->raise();
    box_->iconWidget()->raise();
}

} // namespace gl
