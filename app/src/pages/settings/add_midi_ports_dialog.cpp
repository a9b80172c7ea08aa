/*
 * Offers the MIDI ports that are present but not connected and hands the ticked ones to a
 * callback. loadData reads both the present and the connected ports, and only its success starts
 * the timer that drives refreshDevices. Each read is merged into portItems_, which holds the
 * ticks; the rows and the state of "Add" are derived from that map. Stopping the timer also marks
 * the dialog as closed for a read still out.
 */
#include "pages/settings/add_midi_ports_dialog.h"

#include "core/async.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace gl {

AddMidiPortsDialog::AddMidiPortsDialog(MidiPortsChosen onAdd, QWidget *parent, int refreshMs)
    : QWidget(parent), onAdd_(std::move(onAdd)) {
    setObjectName(QStringLiteral("AddMidiPortsDialog"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *column = columnLayout(this, kStyleSpacing, {20, 20, 20, 20});
    column->addWidget(dialogTitle(texts.addMidiPortsTitle(), this));

    const ScrollingColumn rows = scrollingColumn(this, 8, {0, 8, 0, 8});
    rowsLayout_ = rows.column;
    column->addWidget(rows.scroll, 1);

    cancel_ = new AppButton(texts.cancelLabel(), [this] { close(); });
    add_ = new AppButton(texts.addVerb());
    add_->setObjectName(QStringLiteral("addButton"));
    column->addWidget(new DialogButtons({cancel_, add_}, this));

    // Only the interval is set here; loadData starts the timer once the first lists are in.
    refreshTimer_.setInterval(refreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        // One read at a time: a tick while the last one is still out is skipped.
        if (!refreshRunning_) detach(refreshDevices(), QStringLiteral("read the MIDI ports present"));
    });
    detach(loadData(), QStringLiteral("read the MIDI ports"));
}

AddMidiPortsDialog::~AddMidiPortsDialog() { refreshTimer_.stop(); }

// Returns the new map without changing portItems_. With A ticked and B unticked, a read of B and C
// gives B and C, both unticked; if A comes back later it enters unticked.
AddMidiPortsDialog::Items AddMidiPortsDialog::mergePortItems(const std::vector<MidiPortId> &present) const {
    Items merged = portItems_;
    // try_emplace leaves an entry that exists as it is, so a tick survives the refresh.
    for (const MidiPortId &p : present) merged.try_emplace(p);
    // A port that goes away loses its tick for good.
    std::erase_if(merged, [&](const auto &entry) {
        return std::find(present.begin(), present.end(), entry.first) == present.end();
    });
    return merged;
}

QCoro::Task<void> AddMidiPortsDialog::loadData() {
    LifetimeGuard guard(this);
    ++readsStarted_;
    try {
        const std::vector<MidiPortId> present = co_await MidiPortId::available();
        if (!guard) co_return;
        Items merged = mergePortItems(present);
        std::vector<MidiPortId> connected = co_await MidiPortId::connected();
        if (!guard) co_return;
        // Both members are set only after both reads have succeeded, so a failure of the second
        // leaves neither half updated. The connected ports are read only here; later refreshes
        // filter by this list.
        portItems_ = std::move(merged);
        connectedPorts_ = std::move(connected);
    } catch (...) {
        // The list stays empty and nothing refreshes; Cancel still closes.
        printUnlessEngineFailure(QStringLiteral("read the MIDI ports"), std::current_exception());
        co_return;
    }
    rebuildRows();
    updateButtonState();
    emit portsRead();
    refreshTimer_.start();
}

QCoro::Task<void> AddMidiPortsDialog::refreshDevices() {
    LifetimeGuard guard(this);
    refreshRunning_ = true;
    ++readsStarted_;
    std::optional<std::vector<MidiPortId>> present;
    try {
        present = co_await MidiPortId::available();
    } catch (...) {
        // Whatever failed (the engine, or a reply that does not decode), the list stays as it
        // was and the next tick tries again.
        printUnlessEngineFailure(QStringLiteral("read the MIDI ports present"), std::current_exception());
    }
    if (!guard) co_return;
    // Cleared after a failure as well, or the timer would skip all later reads.
    refreshRunning_ = false;
    // An empty optional means the read failed, while an empty vector is a valid answer that
    // removes all rows. An inactive timer means close() ran during the wait.
    if (!present || !refreshTimer_.isActive()) co_return;
    portItems_ = mergePortItems(*present);
    rebuildRows();
    // The merge may have dropped the last ticked port, and "Add" must then lose its handler.
    updateButtonState();
    emit portsRead();
}

// The map has no useful order, so the names are sorted to keep the rows steady between refreshes.
std::vector<MidiPortId> AddMidiPortsDialog::newMidiPorts() const {
    std::vector<MidiPortId> out;
    for (const auto &[port, item] : portItems_)
        if (std::find(connectedPorts_.begin(), connectedPorts_.end(), port) == connectedPorts_.end()) out.push_back(port);
    // Code unit by code unit, as QString compares.
    std::stable_sort(out.begin(), out.end(), [](const MidiPortId &a, const MidiPortId &b) { return a.name() < b.name(); });
    return out;
}

bool AddMidiPortsDialog::isTicked(const MidiPortId &port) const {
    auto it = portItems_.find(port);
    return it != portItems_.end() && it->second.ticked;
}

// Orders by the stamp from setTicked. Tick B (1), tick A (2), untick B, tick B again (3): the
// result is A, B.
std::vector<MidiPortId> AddMidiPortsDialog::tickedPorts() const {
    std::vector<std::pair<uint64_t, MidiPortId>> ticked;
    for (const auto &[port, item] : portItems_)
        if (item.ticked) ticked.emplace_back(item.tickedAt, port);
    std::sort(ticked.begin(), ticked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<MidiPortId> out;
    for (auto &[at, port] : ticked) out.push_back(std::move(port));
    return out;
}

void AddMidiPortsDialog::setTicked(const MidiPortId &port, bool ticked) {
    auto it = portItems_.find(port);
    // The port may have vanished since its row was built; such a tick is ignored.
    if (it == portItems_.end()) return;
    it->second.ticked = ticked;
    // Only ticking advances the counter, so no two ticked ports share a stamp and the sort has no
    // ties.
    if (ticked) it->second.tickedAt = ++ticks_;
    updateButtonState();
}

void AddMidiPortsDialog::updateButtonState() {
    const bool any = std::any_of(portItems_.begin(), portItems_.end(), [](const auto &e) { return e.second.ticked; });
    add_->setOnPressed(any ? Action([this] { addMidiPorts(); }) : Action());
}

void AddMidiPortsDialog::addMidiPorts() {
    // Handed over without waiting: the opener connects them after the dialog has closed.
    const std::vector<MidiPortId> chosen = tickedPorts();
    // Runs before close(), on a list already copied out of portItems_.
    if (onAdd_) onAdd_(chosen);
    close();
}

void AddMidiPortsDialog::close() {
    // Also makes refreshDevices discard the answer of a read still out.
    refreshTimer_.stop();
    if (AppDialogFrame *frame = AppDialogFrame::of(this)) frame->close();
}

void AddMidiPortsDialog::rebuildRows() {
    // Only the ports are compared, not the ticks: setTicked is called by the row itself, and
    // rebuilding for that would replace the box just clicked.
    const std::vector<MidiPortId> ports = newMidiPorts();
    // The same rows each second are kept as they stand (each shows its own tick).
    if (ports == rowPorts_ && !rows_.empty()) return;
    rowPorts_ = ports;
    for (AppCheckbox *row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const MidiPortId &port : ports) {
        auto *row = new AppCheckbox(
            isTicked(port), [this, port](bool value) { setTicked(port, value); }, new AppListTileText(port.name()));
        row->setObjectName(QStringLiteral("midiPortCheckbox"));
        // Goes in ahead of the layout's last item, which stays at the end while the rows keep the
        // order of ports.
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        rows_.push_back(row);
    }
}

void showAddMidiPortsDialog(QWidget *context, MidiPortsChosen onAdd) {
    auto *dialog = new AddMidiPortsDialog(std::move(onAdd));
    AppDialogSize size;
    size.widthFactor = 0.6;
    size.heightFactor = 0.9;
    detach(showAppDialog(context, dialog, size), QStringLiteral("add MIDI ports"));
}

} // namespace gl
