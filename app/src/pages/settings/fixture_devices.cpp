/*
 * Lists the fixture devices beside a pane for the selected one. Construction, health events, the
 * add dialog, deletions and failed segment updates all go through refresh(), whose answer replaces
 * devices_ and redraws both sides. The selection is an index into devices_, so each read carries
 * it over by device id. List rows are made anew every time, while an open details pane is kept and
 * given the new record, so that editing can continue.
 */
#include "pages/settings/fixture_devices.h"

#include "core/async.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "pages/settings/add_devices_dialog.h"
#include "pages/settings/fixture_device_details.h"
#include "theme/app_icon.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace gl {

FixtureDevices::FixtureDevices(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FixtureDevices"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *inner = new QWidget;
    auto *panes = rowLayout(inner);

    auto *list = new QWidget;
    list->setFixedWidth(250);
    auto *column = columnLayout(list, 0);
    // Created without a widget; the column takes the layout over when it is added below.
    auto *header = rowLayout(nullptr, kStyleSpacing, {12, 0, 4, 0});
    addHeading(header, texts.fixtureNoun(2))->setFixedHeight(35);
    auto *add = new AppIconButton(icons::add, [this] { showAddDialog(); }, list);
    add->setObjectName(QStringLiteral("addDevicesButton"));
    header->addWidget(add);
    column->addLayout(header);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsBox_ = new QWidget;
    // Below the last row, room to scroll it clear of the status box.
    rows_ = columnLayout(rowsBox_, 0, {0, 0, 0, StatusBoxPlace::kReach});
    scroll->setWidget(rowsBox_);
    column->addWidget(scroll, 1);
    panes->addWidget(list);

    auto *detailsBox = new QWidget;
    detailsBox->setAutoFillBackground(false);
    detailsArea_ = columnLayout(detailsBox);
    // In a small window the details keep their size and scroll, instead of being drawn over the list.
    auto *detailsScroll = new QScrollArea;
    detailsScroll->setObjectName(QStringLiteral("fixtureDetailsScroll"));
    detailsScroll->setFrameShape(QFrame::NoFrame);
    detailsScroll->setWidgetResizable(true);
    detailsScroll->viewport()->setAutoFillBackground(false);
    detailsScroll->setWidget(detailsBox);
    panes->addWidget(detailsScroll, 1);

    auto *outer = columnLayout(this);
    outer->addWidget(new FloatingContainer(inner));
    // Both sides are drawn before the first read, so the page shows an empty list and the
    // placeholder text until the engine answers.
    rebuildList();
    rebuildDetails();
    refresh();
}

// Subscribes on show rather than in the constructor, because the event source is looked up from
// this widget, which must first be in its window. Once events_ is set, later shows return early;
// after a failed look-up it stays empty and the next show tries again.
void FixtureDevices::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (events_) return;
    try {
        events_ = AppEvents::of(this).listen(this, [this](const AppEvent &e) {
            if (std::holds_alternative<AppEvent_FixtureDeviceHealthChanged>(e)) refresh();
        });
    } catch (const std::exception &) {
        // Outside the application frame (a test without the hub): no live health.
    }
}

void FixtureDevices::refresh() { detach(readDevices(), QStringLiteral("read the fixture devices")); }

// Replaces the whole list with the engine's answer and restores the selection. The refreshed
// signal is emitted only for an answer that was used, not for a failed or outdated one.
QCoro::Task<void> FixtureDevices::readDevices() {
    LifetimeGuard guard(this);
    // Refreshes overlap (health events, adds, deletes): the latest request wins.
    auto ticket = reads_.begin();
    std::vector<FixtureDevice> devices;
    try {
        devices = co_await FixtureDevice::all();
    } catch (const EngineCallError &) {
        co_return; // the list stays as it was
    }
    if (!guard || !ticket) co_return;
    // The id is saved before devices_ is replaced, since the index may mean another device
    // afterwards. If the selected device was at 2 and the one at 0 is gone, it is found again at
    // 1. If it is gone itself, the selection stays empty and the placeholder returns.
    std::optional<QString> selectedId;
    if (selected_ && *selected_ < devices_.size()) selectedId = devices_[*selected_].id();
    devices_ = std::move(devices);
    selected_.reset();
    if (selectedId)
        for (size_t i = 0; i < devices_.size(); ++i)
            if (devices_[i].id() == *selectedId) {
                selected_ = i;
                break;
            }
    rebuildList();
    rebuildDetails();
    emit refreshed();
}

// An index out of range is ignored and the present selection stays, so selected_ always fits
// devices_ when the details are rebuilt.
void FixtureDevices::selectDevice(size_t index) {
    if (index >= devices_.size()) return;
    selected_ = index;
    rebuildList();
    rebuildDetails();
}

// Asks for confirmation first; the deletion runs in the alert's action.
void FixtureDevices::deleteFixture(const FixtureDevice &device) {
    const AppLocalizations &texts = AppLocalizations::current();
    AppAlertAction action;
    action.label = texts.deleteLabel();
    action.style = AppButtonStyle::destructive;
    // The page may be destroyed while the alert or the engine call is pending, hence the guarded
    // pointer.
    QPointer<FixtureDevices> self(this);
    action.onPressed = [self, device]() -> QCoro::Task<void> {
        const FixtureDevice d = device;
        co_await d.deleteDevice(); // a failure leaves the alert open
        // Reached only when the deletion succeeded, as an exception leaves the coroutine before
        // this line.
        if (self) self->refresh();
    };
    detach(showAppAlertDialog(this, texts.fixturesDeleteQuestion(), texts.deleteLabel() + u' ' + texts.fixtureNoun(1) + u'?',
                              150, action),
           QStringLiteral("delete a fixture device"));
}

void FixtureDevices::showAddDialog() {
    const QSize area = window()->size();
    QPointer<FixtureDevices> self(this);
    // The dialog gets half the window's width and nine tenths of its height: 600 by 900 for a
    // window of 1200 by 1000.
    detach(showAddFixtureDevicesDialog(this, QSize(area.width() / 2, static_cast<int>(area.height() * 0.9)),
                                       [self] {
                                           if (self) self->refresh();
                                       }),
           QStringLiteral("add fixture devices"));
}

void FixtureDevices::rebuildList() {
    // Runs until the layout is empty, which also removes the stretch at the end; that is why it is
    // added again after the rows. An item taken out belongs to the caller and does not delete its
    // widget, so both are disposed of here.
    while (QLayoutItem *item = rows_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A click on a row leads here through selectDevice(), so the row must outlive its own
            // handler and is only hidden for now.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (size_t i = 0; i < devices_.size(); ++i) {
        const FixtureDevice &d = devices_[i];
        auto *trailing = new QWidget;
        auto *h = rowLayout(trailing);
        // Picks the icon by the health variant's type: errors and unreachable devices share one, a
        // warning has its own, and any other state adds none.
        std::visit(
            [&](const auto &health) {
                using T = std::decay_t<decltype(health)>;
                if constexpr (std::is_same_v<T, FixtureHealth_Error> || std::is_same_v<T, FixtureHealth_Unreachable>) {
                    auto *icon = new AppIcon(icons::error, 20, AppTheme::error());
                    icon->setObjectName(QStringLiteral("healthError"));
                    h->addWidget(icon);
                } else if constexpr (std::is_same_v<T, FixtureHealth_Warning>) {
                    auto *icon = new AppIcon(icons::warning, 20, AppTheme::accentOrange());
                    icon->setObjectName(QStringLiteral("healthWarning"));
                    h->addWidget(icon);
                }
            },
            d.health());
        // Captures a copy of the record, so the button deletes the device its row shows even if
        // devices_ has been replaced while a dialog was open.
        auto *remove = new AppIconButton(icons::remove, [this, d] { deleteFixture(d); }, trailing);
        remove->setObjectName(QStringLiteral("deleteDevice"));
        h->addWidget(remove);
        AppListTile::Options tile;
        tile.title = d.name();
        tile.subtitle = d.model();
        tile.selected = selected_ == i;
        tile.cursor = Qt::PointingHandCursor;
        // The plain index is enough here, because the rows are rebuilt whenever devices_ changes.
        tile.onTap = [this, i] { selectDevice(i); };
        tile.trailing = trailing;
        auto *row = new AppListTile(std::move(tile), rowsBox_);
        row->setObjectName(QStringLiteral("device%1").arg(i));
        rows_->addWidget(row);
    }
    rows_->addStretch(1);
}

// Handles the change between placeholder and pane. details_ is set only while a pane is showing,
// and selected_ must already fit the current devices_, so callers update both before calling.
void FixtureDevices::rebuildDetails() {
    if (selected_ && details_) {
        // The same pane gets the newly read record; a different record ends its editing.
        details_->setDevice(devices_[*selected_]);
        return;
    }
    if (detailsContent_) {
        detailsContent_->hide();
        detailsContent_->deleteLater();
        // While a pane is showing, both pointers name the same widget, so both are cleared before
        // it goes.
        detailsContent_ = nullptr;
        details_ = nullptr;
    }
    if (selected_) {
        QPointer<FixtureDevices> self(this);
        // Called by the pane when the engine did not store an edit. It shows the message and,
        // without waiting for the alert to close, reads the devices again.
        details_ = new FixtureDeviceDetails(devices_[*selected_], [self](const QString &error) {
            if (!self) return;
            detach(showAppAlertDialog(self, AppLocalizations::current().fixturesUpdateFailed(error),
                                      AppLocalizations::current().fixturesSegments()),
                   QStringLiteral("report a failed segment update"));
            self->refresh(); // what the engine really holds
        });
        detailsContent_ = details_;
    } else {
        auto *none = new PlainLabel(AppLocalizations::current().fixturesNoDeviceSelected());
        none->setObjectName(QStringLiteral("noDeviceSelected"));
        none->setAlignment(Qt::AlignCenter);
        detailsContent_ = none;
    }
    detailsArea_->addWidget(detailsContent_);
}

} // namespace gl
