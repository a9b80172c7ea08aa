// The add-MIDI-ports dialog: the ports present on the system that the engine does not
// use yet, kept current every second while it is open, each with a tick box. "Add"
// hands the ticked ports to the opener, which connects them.
#pragma once

#include "engine/api/midi.h"

#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <unordered_map>
#include <vector>

class QVBoxLayout;

namespace gl {

class AppButton;
class AppCheckbox;

using MidiPortsChosen = std::function<void(std::vector<MidiPortId>)>;

class AddMidiPortsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;
    explicit AddMidiPortsDialog(MidiPortsChosen onAdd, QWidget *parent = nullptr, int refreshMs = kRefreshMs);
    ~AddMidiPortsDialog() override;

    // The rows shown: the present ports not in use, by name.
    std::vector<MidiPortId> newMidiPorts() const;
    bool isTicked(const MidiPortId &port) const;
    // The ticked ports in the order the user ticked them.
    std::vector<MidiPortId> tickedPorts() const;
    void setTicked(const MidiPortId &port, bool ticked);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    AppCheckbox *row(int index) const { return rows_.at(index); }
    AppButton *addButton() const { return add_; }
    AppButton *cancelButton() const { return cancel_; }
    bool isRefreshing() const { return refreshTimer_.isActive(); }
    const QTimer *refreshTimer() const { return &refreshTimer_; }
    // Reads of the present ports started so far (the first load's included).
    int readsStarted() const { return readsStarted_; }

signals:
    void portsRead();

private:
    struct Item {
        bool ticked = false;
        uint64_t tickedAt = 0; // when it was ticked, for the order of adding
    };
    using Items = std::unordered_map<MidiPortId, Item>;

    QCoro::Task<void> loadData();
    QCoro::Task<void> refreshDevices();
    Items mergePortItems(const std::vector<MidiPortId> &present) const;
    void updateButtonState();
    void addMidiPorts();
    void close();
    void rebuildRows();

    MidiPortsChosen onAdd_;
    Items portItems_;
    std::vector<MidiPortId> connectedPorts_;
    uint64_t ticks_ = 0;
    bool refreshRunning_ = false;
    int readsStarted_ = 0;
    QTimer refreshTimer_;

    QVBoxLayout *rowsLayout_;
    std::vector<AppCheckbox *> rows_;
    std::vector<MidiPortId> rowPorts_;
    AppButton *add_;
    AppButton *cancel_;
};

// Opens the dialog at 0.6 × 0.9 of the available size and returns at once.
void showAddMidiPortsDialog(QWidget *context, MidiPortsChosen onAdd);

} // namespace gl
