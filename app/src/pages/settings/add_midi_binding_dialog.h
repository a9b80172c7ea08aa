// The add-MIDI-binding dialog: learns the button of a MIDI controller by listening to
// the events the engine receives, tells what that button already does, and on "Add"
// stores a binding of it to the dialog's action.
#pragma once

#include "core/latest_request.h"
#include "engine/api/midi.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace gl {

class AppButton;

class AddMidiBindingDialog : public QWidget {
    Q_OBJECT
public:
    explicit AddMidiBindingDialog(MidiAction action, QWidget *parent = nullptr);
    ~AddMidiBindingDialog() override;

    // The candidate: the latest event received whose lookup has finished.
    const std::optional<MidiEvent> &event() const { return event_; }
    const std::optional<QString> &replacedAction() const { return replacedAction_; }
    // The message's lines as shown.
    QStringList messageLines() const;
    AppButton *addButton() const { return add_; }
    AppButton *cancelButton() const { return cancel_; }

signals:
    // After each finished lookup, whether or not it changed the candidate.
    void candidateSettled();

private:
    void handleMidiEvent(const MidiEvent &event);
    QCoro::Task<void> lookUpLatest();
    QCoro::Task<void> addMidiBinding();
    void close();
    void rebuild();

    MidiAction action_;
    std::optional<MidiEvent> event_;
    std::optional<QString> replacedAction_;
    std::optional<MidiEvent> pending_; // received while a lookup was out
    bool lookingUp_ = false;
    LatestRequest lookups_;
    StreamSubscription midiSubscription_;

    QWidget *message_ = nullptr;
    QVBoxLayout *messageLayout_;
    AppButton *add_;
    AppButton *cancel_;
};

// Opens the dialog (400 × 400) for the action; completes when it closes.
QCoro::Task<void> showAddMidiBindingDialog(QWidget *context, MidiAction action);

} // namespace gl
