/*
 * Keeps the engine's MIDI ports and bindings as copies in `MidiPage` and shows them in two panes,
 * ports on the left and the selected port's bindings on the right. Data flows one way: a read
 * replaces a copy, `rebuild()` hands the new state to both panes, and each pane throws its rows
 * away and makes new ones. Clicks travel back through callbacks to the page, which calls the
 * engine and then reads again instead of editing its copies. Engine calls are coroutines, so code
 * after a `co_await` must first make sure that the page still exists.
 */
#include "pages/settings/midi_page.h"

#include "core/async.h"
#include "data/midi.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "pages/settings/add_midi_ports_dialog.h"
#include "theme/app_layouts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace gl {

namespace {

// A column: the header row (a 10 × 48 box, the bold title, free space, actions), then
// a scrolling list whose rows go into the returned layout.
QVBoxLayout *paneWithList(QWidget *pane, const QString &title, QWidget *action) {
    auto *column = columnLayout(pane, 0);
    auto *header = rowLayout(nullptr, 0, {0, 0, 4, 0});
    header->addSpacing(10);
    header->addStrut(48);
    auto *label = new ElidedLabel(title, pane);
    QFont font = AppTheme::font(TextStyle::labelMedium);
    font.setWeight(QFont::Bold);
    font.setPixelSize(16);
    label->setFont(font);
    header->addWidget(label, 1);
    if (action) header->addWidget(action);
    column->addLayout(header);

    // Below the last row, room to scroll it clear of the status box.
    const ScrollingColumn rows = scrollingColumn(pane, 0, {0, 0, 0, StatusBoxPlace::kReach});
    rows.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(rows.scroll, 1);
    return rows.column;
}

// Rows are replaced, never edited; the old ones may be running the click that replaced them.
void dropRow(QWidget *row) {
    // Deletion waits for the event loop, so without this the old row would stay visible beside its
    // replacement until then.
    row->hide();
    row->deleteLater();
}

} // namespace

// --- MidiPortList ----------------------------------------------------------------

MidiPortList::MidiPortList(Config config, QWidget *parent) : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("MidiPortList"));
    // The button is made once and looks up `onAdd` when clicked, so it follows later `setConfig()`
    // calls. The page starts the list with an empty config, hence the check for an unset callback.
    add_ = new AppIconButton(icons::add, [this] {
        if (config_.onAdd) config_.onAdd();
    }, this);
    add_->setObjectName(QStringLiteral("addMidiPortsButton"));
    rowsLayout_ = paneWithList(this, AppLocalizations::current().midiPortNoun(2), add_);
    rebuildRows();
}

void MidiPortList::setConfig(Config config) {
    config_ = std::move(config);
    rebuildRows();
}

// Marks the row whose port equals `selectedPort`; with no selection no row is marked. Rows follow
// the order of `config_.ports`, and `rows_` gets the same indexes.
void MidiPortList::rebuildRows() {
    for (const Row &r : rows_) dropRow(r.tile);
    rows_.clear();
    const AppLocalizations &texts = AppLocalizations::current();
    for (const MidiPortId &port : config_.ports) {
        // The port is captured by value, since `config_.ports` may have been replaced by the time
        // the entry is chosen.
        auto *menu = new AppPulldownButton({{texts.deleteLabel(), [this, port] {
                                                 if (config_.onDelete) config_.onDelete(port);
                                             }}});
        AppListTile::Options options;
        options.title = port.name();
        options.selected = config_.selectedPort && *config_.selectedPort == port;
        options.onTap = [this, port] {
            if (config_.onSelect) config_.onSelect(port);
        };
        options.trailing = menu;
        auto *tile = new AppListTile(std::move(options));
        tile->setObjectName(QStringLiteral("midiPortRow"));
        // Goes in just before the layout's last item, which therefore stays last. Dropped rows
        // still count until they are deleted: with two of them and the last item, `count()` is 3
        // and the new row lands at index 2, behind the hidden ones.
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, tile);
        rows_.push_back({tile, menu});
    }
}

// --- MidiPortBindings ------------------------------------------------------------

MidiPortBindings::MidiPortBindings(std::vector<MidiBinding> bindings, std::function<void(const MidiBinding &)> onRemove,
                                   QWidget *parent)
    : QWidget(parent), bindings_(std::move(bindings)), onRemove_(std::move(onRemove)) {
    setObjectName(QStringLiteral("MidiPortBindings"));
    rowsLayout_ = paneWithList(this, AppLocalizations::current().midiBindingNoun(2), nullptr);
    rebuildRows();
    // Runs after the first `rebuildRows()`, so the rows do not wait for the scene names.
    detach(loadScenes(), QStringLiteral("read the scene names of the MIDI bindings"));
}

void MidiPortBindings::setBindings(std::vector<MidiBinding> bindings) {
    bindings_ = std::move(bindings);
    rebuildRows();
}

// Collects the scenes in a local map and touches members only after the guard check, because the
// pane may be destroyed during the read. The final rebuild is needed since each row stores its
// text when it is made. `scenesLoaded_` becomes true after a failed read too: it says that the
// read has ended, not that names exist.
QCoro::Task<void> MidiPortBindings::loadScenes() {
    LifetimeGuard guard(this);
    std::unordered_map<int64_t, SceneItem> scenes;
    try {
        const std::vector<SceneItem> items = co_await Scene::list();
        for (const SceneItem &item : items) scenes.emplace(item.id, item);
    } catch (const EngineCallError &) {
        // Every binding then names its scene "Unknown".
    }
    if (!guard) co_return;
    scenes_ = std::move(scenes);
    scenesLoaded_ = true;
    rebuildRows();
}

QString MidiPortBindings::eventText(const MidiBinding &binding) {
    return AppLocalizations::current().midiBindingEvent(MidiEventDisplay::channelString(binding.event()),
                                                        QString::number(binding.event().note()));
}

QString MidiPortBindings::actionText(const MidiBinding &binding) const {
    const AppLocalizations &texts = AppLocalizations::current();
    // Requires the binding's action to be `MidiAction_ActivateScene`; `std::get` throws for
    // another alternative, so a new kind of action needs its own branch here first.
    const int64_t sceneId = std::get<MidiAction_ActivateScene>(binding.action()).field0;
    auto it = scenes_.find(sceneId);
    return texts.midiBindingScene(it == scenes_.end() ? texts.midiUnknownScene() : it->second.name);
}

QString MidiPortBindings::rowEventText(int index) const { return rows_.at(index).event; }
QString MidiPortBindings::rowActionText(int index) const { return rows_.at(index).action; }

void MidiPortBindings::rebuildRows() {
    for (const Row &r : rows_) dropRow(r.widget);
    rows_.clear();
    const AppLocalizations &texts = AppLocalizations::current();
    for (const MidiBinding &binding : bindings_) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("midiBindingRow"));
        row->setMinimumHeight(40); // as tall as a port row
        auto *layout = rowLayout(row, 0, {10, 0, 4, 0});
        const QString event = eventText(binding), action = actionText(binding);
        // Both texts name things from outside (a port, a scene): shortened, whole in their tooltips.
        auto *eventLabel = new ElidedLabel(event, row);
        eventLabel->setFont(AppTheme::font(TextStyle::labelMedium));
        // A fixed width makes the action texts start at the same x in each row, however long the
        // event text is.
        eventLabel->setFixedWidth(150);
        layout->addWidget(eventLabel);
        auto *actionLabel = new ElidedLabel(action, row);
        actionLabel->setFont(AppTheme::font(TextStyle::labelMedium));
        layout->addWidget(actionLabel, 1);
        auto *menu = new AppPulldownButton({{texts.remove(), [this, binding] {
                                                 if (onRemove_) onRemove_(binding);
                                             }}},
                                           row);
        layout->addWidget(menu);
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        // Keeps the full texts, which `rowEventText()` and `rowActionText()` return even where the
        // label is shortened.
        rows_.push_back({row, menu, event, action});
    }
}

// --- MidiPage --------------------------------------------------------------------

MidiPage::MidiPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MidiPage"));
    auto *layout = columnLayout(this);
    split_ = new SplitView(kAreaWidth);
    portList_ = new MidiPortList({});
    portList_->setMinimumWidth(kAreaMinWidth);
    portBindings_ = new MidiPortBindings({}, [this](const MidiBinding &b) {
        detach(deleteBinding(b), QStringLiteral("remove the MIDI binding"));
    });
    portBindings_->setMinimumWidth(kAreaMinWidth);
    split_->addWidget(portList_);
    split_->addWidget(portBindings_);
    // Extra width goes to the bindings, and they give it up first.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    layout->addWidget(new AppScaffold([this](AppScaffold *) { return split_; }, this));

    // Needs both panes to exist, and gives the port list its callbacks. The two reads may then
    // finish in either order: if the bindings come first, no port is selected and the right pane
    // stays empty until `refreshPorts()` picks one and rebuilds.
    rebuild();
    detach(refreshBindings(), QStringLiteral("read the MIDI bindings"));
    detach(refreshPorts(), QStringLiteral("read the MIDI ports in use"));
}

std::vector<MidiBinding> MidiPage::filteredBindings() const {
    std::vector<MidiBinding> out;
    if (!selectedPort_) return out;
    for (const MidiBinding &b : bindings_)
        if (b.event().port() == *selectedPort_) out.push_back(b);
    return out;
}

QCoro::Task<void> MidiPage::refreshPorts() {
    // Reads overlap (after a connect, after a delete): the answer of the newest one counts.
    auto ports = co_await portReads_.newest(this, MidiPortId::connected());
    // An empty result means that this answer is not to be used, so the current ports and selection
    // stay.
    if (!ports) co_return;
    ports_ = std::move(*ports);
    // Keeps the selection while its port is still listed, otherwise falls back to the first port.
    // With B selected, a new list A, C drops B and selects A; an empty list leaves nothing
    // selected.
    if (selectedPort_ && std::find(ports_.begin(), ports_.end(), *selectedPort_) == ports_.end()) selectedPort_.reset();
    if (!selectedPort_ && !ports_.empty()) selectedPort_ = ports_.front();
    rebuild();
}

QCoro::Task<void> MidiPage::refreshBindings() {
    auto bindings = co_await bindingReads_.newest(this, MidiBinding::list());
    if (!bindings) co_return;
    bindings_ = std::move(*bindings);
    rebuild();
}

// Needs no engine call: the bindings of all ports are already held, and `rebuild()` filters them
// again.
void MidiPage::selectMidiPort(const MidiPortId &port) {
    selectedPort_ = port;
    rebuild();
}

void MidiPage::addMidiPorts() {
    // The dialog's callback may come after the page is gone, so it carries the guard along and
    // checks it before using `this`.
    LifetimeGuard guard(this);
    showAddMidiPortsDialog(this, [this, guard](std::vector<MidiPortId> ports) {
        if (guard) detach(connectPorts(std::move(ports)), QStringLiteral("connect the MIDI ports"));
    });
}

QCoro::Task<void> MidiPage::connectPorts(std::vector<MidiPortId> ports) {
    LifetimeGuard guard(this);
    // One after another, in the order given. A port that fails does not keep the others
    // from being added; the list is read again either way and the failures are shown.
    QStringList failures;
    for (const MidiPortId &port : ports) {
        try {
            co_await port.connect();
        } catch (const EngineCallError &e) {
            failures << e.message();
        }
        // Checked after each port: once the page is gone, the remaining ports are not connected.
        if (!guard) co_return;
    }
    // Awaited rather than detached, so that `portsAdded` is emitted only after this read has
    // ended.
    co_await refreshPorts();
    if (!guard) co_return;
    emit portsAdded();
    if (failures.isEmpty()) co_return;
    // One dialog covers the whole batch: if A and C of A, B, C fail, it shows two lines.
    const QString message = failures.join(u'\n');
    const QString title = AppLocalizations::current().midiPortsNotAdded();
    detach(showAppAlertDialog(this, message, title), QStringLiteral("show the MIDI ports not added"));
}

// Takes the port by value because the coroutine can outlive the row that started it. Nothing is
// caught here: if `disconnect()` throws, neither read starts and both panes stay as they were.
QCoro::Task<void> MidiPage::deleteMidiPort(MidiPortId port) {
    LifetimeGuard guard(this);
    co_await port.disconnect();
    if (!guard) co_return;
    detach(refreshPorts(), QStringLiteral("read the MIDI ports in use"));
    detach(refreshBindings(), QStringLiteral("read the MIDI bindings"));
}

QCoro::Task<void> MidiPage::deleteBinding(MidiBinding binding) {
    LifetimeGuard guard(this);
    co_await binding.remove();
    if (!guard) co_return;
    detach(refreshBindings(), QStringLiteral("read the MIDI bindings"));
}

// Must follow each change to `selectedPort_`, `ports_` or `bindings_`, as the panes hold copies.
// The config is filled by position, so its order has to match the fields of
// `MidiPortList::Config`.
void MidiPage::rebuild() {
    portList_->setConfig({
        [this](const MidiPortId &p) { selectMidiPort(p); },
        [this](const MidiPortId &p) { detach(deleteMidiPort(p), QStringLiteral("stop using the MIDI port")); },
        [this] { addMidiPorts(); },
        selectedPort_,
        ports_,
    });
    portBindings_->setBindings(filteredBindings());
}

} // namespace gl
