/*
 * Discovers fixture devices for a limited time, lets the user tick the new ones, then pairs and
 * adds them one after another. The constructor starts both the read of the stored devices and the
 * discovery; whichever answers first, the list leaves out finds that are known to be stored.
 * state_ decides which view rebuild() draws. The adding loop empties queue_ and halts at a failure
 * on the error view, from which retry and skip start it again; once the queue is empty the
 * finished view follows.
 */
#include "pages/settings/add_devices_dialog.h"

#include "core/async.h"
#include "engine/api/record_support.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/plain_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gl {

QString toString(AddFixturesDialogState state) {
    static const char *const names[] = {"selectFixtures", "addingFixtures", "showError", "finished"};
    return enumText("_AddFixturesDialogState", names, state);
}

AddFixtureDevicesDialog::AddFixtureDevicesDialog(Action onAdded, QWidget *parent)
    : StagedDialog(parent), onAdded_(std::move(onAdded)) {
    setObjectName(QStringLiteral("AddFixtureDevicesDialog"));
    // The timer is a member: closing the dialog ends it with the dialog.
    discoveryTimer_.setSingleShot(true);
    connect(&discoveryTimer_, &QTimer::timeout, this, [this] { stopFixtureDiscovery(); });
    rebuild();
    detach(refreshDevices(), QStringLiteral("read the fixture devices"));
    startFixtureDiscovery();
}

// Cancels the subscription so that no further find reaches the dialog, and asks for the discovery
// to stop only if the timer has not already done so.
AddFixtureDevicesDialog::~AddFixtureDevicesDialog() {
    discoveryTimer_.stop();
    discoverySubscription_.cancel();
    if (!discoveryStopped_) detach(stopDiscovery(), QStringLiteral("stop the discovery"));
}

// The stored devices may arrive after the first finds. That does no harm, because newFixtures()
// filters afresh at each call, so known devices drop out of the list with the rebuild below.
QCoro::Task<void> AddFixtureDevicesDialog::refreshDevices() {
    LifetimeGuard guard(this);
    std::vector<FixtureDevice> devices;
    try {
        devices = co_await FixtureDevice::all();
    } catch (const EngineCallError &) {
        co_return; // every found device counts as new
    }
    if (!guard) co_return;
    existingDevices_ = std::move(devices);
    // Goes before rebuild(), which reads canAdd_ when it makes the Add button.
    updateButtonState();
    if (state_ == AddFixturesDialogState::selectFixtures) rebuild();
}

void AddFixtureDevicesDialog::startFixtureDiscovery() {
    auto stream = startDiscovery();
    discoverySubscription_ = stream.listen(this, [this](const FixtureResult &r) {
        // A device reported again (over another protocol, or announced twice) is listed once.
        for (const auto &item : discovered_)
            if (item->result.id() == r.id()) return;
        // A find starts out ticked. It is held by shared pointer, so the list, a row's checkbox
        // and the queue refer to the same item and the tick survives a rebuild.
        discovered_.push_back(std::make_shared<FixtureDeviceItem>(FixtureDeviceItem{true, r}));
        updateButtonState();
        if (state_ == AddFixturesDialogState::selectFixtures) rebuild();
        emit devicesChanged();
    });
    discoveryTimer_.start(kDiscoveryMs);
}

// Leaves the subscription in place, so a find still delivered after this is listed too. The flag
// keeps the destructor from asking for a second stop.
void AddFixtureDevicesDialog::stopFixtureDiscovery() {
    discoveryStopped_ = true;
    detach(stopDiscovery(), QStringLiteral("stop the discovery"));
}

std::vector<std::shared_ptr<FixtureDeviceItem>> AddFixtureDevicesDialog::newFixtures() const {
    std::vector<std::shared_ptr<FixtureDeviceItem>> out;
    for (const auto &item : discovered_) {
        const bool known = std::any_of(existingDevices_.begin(), existingDevices_.end(),
                                       [&](const FixtureDevice &d) { return d.id() == item->result.id(); });
        if (!known) out.push_back(item);
    }
    return out;
}

void AddFixtureDevicesDialog::updateButtonState() {
    const auto items = newFixtures();
    canAdd_ = std::any_of(items.begin(), items.end(), [](const auto &i) { return i->selected; });
}

void AddFixtureDevicesDialog::setSelected(const std::shared_ptr<FixtureDeviceItem> &item, bool selected) {
    item->selected = selected;
    updateButtonState();
    rebuild();
}

void AddFixtureDevicesDialog::startAddingFixtures() {
    if (!canAdd_ || state_ != AddFixturesDialogState::selectFixtures) return;
    // The queue is a snapshot: a device found from here on does not join it. totalChosen_ keeps
    // its starting size, since the queue shrinks while devices are added.
    queue_.clear();
    for (const auto &item : newFixtures())
        if (item->selected) queue_.push_back(item);
    totalChosen_ = static_cast<int>(queue_.size());
    setState(AddFixturesDialogState::addingFixtures);
    detach(addFixtureDevices(), QStringLiteral("add fixture devices"));
}

void AddFixtureDevicesDialog::retryAddingFixture() {
    if (state_ != AddFixturesDialogState::showError || !failedItem_) return;
    // The loop takes from the back, so the failed device is the next one tried. The state has to
    // change before the loop starts, as the loop runs only in addingFixtures.
    queue_.push_back(failedItem_);
    failedItem_.reset();
    errorText_.clear();
    setState(AddFixturesDialogState::addingFixtures);
    detach(addFixtureDevices(), QStringLiteral("add fixture devices"));
}

// Drops the failed device by not queueing it again. If it was the last one, the loop has nothing
// to do and goes straight to the finished view.
void AddFixtureDevicesDialog::skipAddingFixture() {
    if (state_ != AddFixturesDialogState::showError) return;
    failedItem_.reset();
    errorText_.clear();
    setState(AddFixturesDialogState::addingFixtures);
    detach(addFixtureDevices(), QStringLiteral("add fixture devices"));
}

// looping_ admits one run at a time. The dialog may close during a pairing, so guard is tested
// after each await, before a member is used; item is a shared pointer of its own and outlives its
// place in the queue.
QCoro::Task<void> AddFixtureDevicesDialog::addFixtureDevices() {
    LifetimeGuard guard(this);
    if (looping_) co_return;
    looping_ = true;
    const AppLocalizations &texts = AppLocalizations::current();
    while (!queue_.empty() && state_ == AddFixturesDialogState::addingFixtures) {
        const std::shared_ptr<FixtureDeviceItem> item = queue_.back();
        queue_.pop_back();
        rebuild(); // the progress counts the device being paired
        const FixtureResult result = item->result;
        const QString name = result.address().name();
        // Every failure, of the pairing or of the add, ends on the error view, which has a way out.
        QString error;
        try {
            PairingResult paired = co_await result.pair();
            if (!guard) co_return;
            if (!paired.device()) {
                const PairingError pe = paired.error().value_or(PairingError_PairingFailed{QString()});
                // A Nanoleaf device that is not in pairing mode gets instructions instead of an
                // error text; the user can follow them and then retry from the same view.
                if (std::holds_alternative<PairingError_NotInPairingMode>(pe) && result.type() == FixtureType::nanoleaf)
                    error = texts.fixturesPairingInstructions(name);
                else
                    error = texts.fixturesErrorAdding(name, toString(pe));
            } else {
                const FixtureDevice device = *paired.device();
                co_await device.add();
                if (!guard) co_return;
                // Counted only after the add has returned, so failed and skipped devices stay out
                // of the number on the finished view.
                ++addedCount_;
            }
        } catch (const EngineBridgeError &e) {
            if (!guard) co_return;
            error = texts.fixturesErrorAdding(name, e.toString());
        }
        if (!error.isEmpty()) {
            // The item, the text and looping_ are set before setState(), which emits stateChanged:
            // a listener may retry at once, and a retry needs failedItem_ and a free loop.
            failedItem_ = item;
            errorText_ = error;
            looping_ = false;
            setState(AddFixturesDialogState::showError);
            co_return;
        }
        rebuild();
    }
    looping_ = false;
    if (queue_.empty() && state_ == AddFixturesDialogState::addingFixtures) setState(AddFixturesDialogState::finished);
}

void AddFixtureDevicesDialog::setState(AddFixturesDialogState state) {
    state_ = state;
    rebuild();
    emit stateChanged();
}

QString AddFixtureDevicesDialog::statusText() const {
    const AppLocalizations &texts = AppLocalizations::current();
    switch (state_) {
    case AddFixturesDialogState::selectFixtures: return {};
    case AddFixturesDialogState::addingFixtures:
        // With 3 chosen and the first taken from the queue, 2 remain and the text gets 1 and 3. A
        // retried device is queued and taken again, so it keeps its number.
        return texts.addingFixtures(qint64(totalChosen_ - static_cast<int>(queue_.size())), qint64(totalChosen_));
    case AddFixturesDialogState::showError: return errorText_;
    case AddFixturesDialogState::finished: return texts.fixturesAdded(qint64(addedCount_));
    }
    return {};
}

// Draws the whole stage anew from the members, so a change to them shows only after a call here.
void AddFixtureDevicesDialog::rebuild() {
    QVBoxLayout *column = beginStage();
    QWidget *body = stageBody();
    const AppLocalizations &texts = AppLocalizations::current();
    column->addWidget(dialogTitle(texts.addVerb() + u' ' + texts.fixtureNoun(2), body));
    QList<QWidget *> buttons;
    switch (state_) {
    case AddFixturesDialogState::selectFixtures: {
        auto *rows = new DialogRowList(body, -1);
        for (const auto &item : newFixtures()) {
            auto *label = new QWidget;
            auto *text = columnLayout(label, 0);
            text->addWidget(new ElidedLabel(item->result.address().name()));
            auto *type = new PlainLabel(item->result.type() == FixtureType::nanoleaf ? texts.fixturesTypeNanoleaf() : texts.fixturesTypeWled());
            type->setFont(AppTheme::font(TextStyle::bodySmall));
            type->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::hintColor().name(QColor::HexArgb)));
            text->addWidget(type);
            rows->addRow(new AppCheckbox(item->selected, [this, item](bool v) { setSelected(item, v); }, label));
        }
        column->addWidget(rows, 1);
        auto *add = new AppButton(texts.addVerb(), canAdd_ ? Action([this] { startAddingFixtures(); }) : Action());
        add->setObjectName(QStringLiteral("addButton"));
        buttons = {cancelButton(), add};
        break;
    }
    case AddFixturesDialogState::addingFixtures:
    case AddFixturesDialogState::showError:
    case AddFixturesDialogState::finished: {
        auto *status = new PlainLabel(statusText(), body);
        status->setObjectName(QStringLiteral("statusText"));
        status->setWordWrap(true);
        column->addWidget(status);
        column->addStretch(1);
        if (state_ == AddFixturesDialogState::showError) {
            auto *retry = new AppButton(texts.fixturesContinue(), [this] { retryAddingFixture(); });
            retry->setObjectName(QStringLiteral("continueButton"));
            auto *skip = new AppButton(texts.skip(), [this] { skipAddingFixture(); });
            skip->setObjectName(QStringLiteral("skipButton"));
            buttons = {cancelButton(), skip, retry};
        } else if (state_ == AddFixturesDialogState::finished) {
            auto *finish = new AppButton(texts.finish(), [this] {
                // The callback runs from this button alone, and before closeDialog(), because
                // onAdded_ is a member and ends with the dialog.
                if (onAdded_) onAdded_();
                closeDialog();
            });
            finish->setObjectName(QStringLiteral("finishButton"));
            buttons = {finish};
        } else {
            buttons = {cancelButton()}; // a pairing can take seconds: the user may leave meanwhile
        }
        break;
    }
    }
    stageButtons(buttons);
}

QCoro::Task<void> showAddFixtureDevicesDialog(QWidget *context, QSize size, Action onAdded) {
    auto *dialog = new AddFixtureDevicesDialog(std::move(onAdded));
    // Braces refuse a narrowing from int to double, hence the written conversions.
    const AppDialogSize box{double(size.width()), double(size.height())};
    co_await showAppDialog(context, dialog, box);
}

} // namespace gl
