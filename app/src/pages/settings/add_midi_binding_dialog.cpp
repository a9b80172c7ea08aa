/*
 * Learns a controller button from the live MIDI events and stores a binding of it to the action
 * given at construction. Each event lands in the single slot pending_; lookUpLatest drains the
 * slot, asks the engine what the event is already bound to, and sets event_ and replacedAction_
 * together as the candidate. rebuild then redraws the message from these two and gives "Add" its
 * handler, so nothing can be stored before a first candidate exists. A failed store leaves the
 * dialog open, a successful one closes it.
 */
#include "pages/settings/add_midi_binding_dialog.h"

#include "core/async.h"
#include "data/midi.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gl {

AddMidiBindingDialog::AddMidiBindingDialog(MidiAction action, QWidget *parent)
    : QWidget(parent), action_(std::move(action)) {
    setObjectName(QStringLiteral("AddMidiBindingDialog"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *column = columnLayout(this, kStyleSpacing, {20, 20, 20, 20});
    column->addWidget(dialogTitle(texts.addMidiBinding(), this));
    column->addStretch(1);
    auto *messageBox = new QWidget(this);
    messageLayout_ = columnLayout(messageBox);
    column->addWidget(messageBox);
    column->addStretch(1);
    cancel_ = new AppButton(texts.cancelLabel(), [this] { close(); });
    add_ = new AppButton(texts.addVerb());
    add_->setObjectName(QStringLiteral("addButton"));
    column->addWidget(new DialogButtons({cancel_, add_}, this));
    // Needs messageLayout_ and add_, so it runs after both are made; it shows the prompt and
    // leaves "Add" without a handler.
    rebuild();

    // If the stream cannot be created the dialog still opens, showing the prompt and a working
    // Cancel.
    try {
        midiSubscription_ = createMidiEventStream().listen(
            this, [this](const MidiEvent &event) { handleMidiEvent(event); },
            // An ended stream leaves the dialog usable with its last candidate.
            [](std::exception_ptr error) { printDetachedFailure(QStringLiteral("MIDI events"), error); });
    } catch (...) {
        printDetachedFailure(QStringLiteral("createMidiEventStream"), std::current_exception());
    }
}

AddMidiBindingDialog::~AddMidiBindingDialog() { midiSubscription_.cancel(); }

void AddMidiBindingDialog::handleMidiEvent(const MidiEvent &event) {
    // The latest event wins: a lookup still out for an earlier one is dropped, and
    // events arriving meanwhile wait as one, so a flood costs one lookup at a time.
    pending_ = event;
    // Makes the ticket of a lookup in flight stale, so its answer is dropped on return. With A
    // being looked up, B and then C arrive: C overwrites B, A's answer is dropped, and C is looked
    // up next, two lookups for three events.
    lookups_.invalidate();
    if (!lookingUp_) detach(lookUpLatest(), QStringLiteral("look up the MIDI binding"));
}

QCoro::Task<void> AddMidiBindingDialog::lookUpLatest() {
    LifetimeGuard guard(this);
    lookingUp_ = true;
    while (pending_) {
        // The slot is emptied before the wait, so an event that arrives meanwhile refills it and
        // gives the loop another pass.
        const MidiEvent event = *std::exchange(pending_, std::nullopt);
        auto ticket = lookups_.begin();
        std::optional<QString> description;
        try {
            const std::optional<MidiBinding> bound = co_await MidiBinding::forEvent(event);
            // The dialog may be destroyed during any wait, so the guard is tested before a member
            // is touched again.
            if (!guard) co_return;
            if (bound) {
                try {
                    const MidiAction boundAction = bound->action();
                    description = co_await MidiActionDisplay::localString(boundAction, AppLocalizations::current());
                } catch (const EngineCallError &) {
                    // Bound to a scene that cannot be read: it can still be bound anew.
                    description = AppLocalizations::current().midiUnreadableScene();
                }
                if (!guard) co_return;
            }
        } catch (...) {
            // The previous candidate stays, and learning goes on with the next event.
            printUnlessEngineFailure(QStringLiteral("look up the MIDI binding"), std::current_exception());
            if (!guard) co_return;
            if (ticket) emit candidateSettled();
            continue;
        }
        // Stale means a newer event waits in pending_; the next pass takes it.
        if (!ticket) continue;
        event_ = event;
        // Empty for an unbound event, which also clears the warning left by the candidate before.
        replacedAction_ = description;
        rebuild();
        emit candidateSettled();
    }
    // Nothing suspends between the last test of pending_ and this line, so no event can slip in
    // unseen.
    lookingUp_ = false;
}

QCoro::Task<void> AddMidiBindingDialog::addMidiBinding() {
    if (!event_) co_return;
    LifetimeGuard guard(this);
    // Built before the wait from the candidate held at the press; events learnt while the store is
    // out do not choose another.
    const MidiBinding binding(*event_, action_);
    try {
        co_await binding.add();
    } catch (...) {
        // Stays open with its candidate, the failure shown above it: try again or cancel.
        if (guard) {
            const AppLocalizations &texts = AppLocalizations::current();
            // A catch handler may not co_await, so the alert runs detached.
            detach(showAppAlertDialog(this, texts.midiBindingNotAddedText(errorMessage(std::current_exception())),
                                      texts.midiBindingNotAddedTitle()),
                   QStringLiteral("MIDI binding error"));
        }
        co_return;
    }
    if (guard) close();
}

void AddMidiBindingDialog::close() {
    // Listening ends before the frame closes, so no late event changes the candidate.
    midiSubscription_.cancel();
    if (AppDialogFrame *frame = AppDialogFrame::of(this)) frame->close();
}

// Gives one line without a candidate, three for an unbound event and four when a binding would be
// replaced; rebuild relies on the warning having index 3.
QStringList AddMidiBindingDialog::messageLines() const {
    const AppLocalizations &texts = AppLocalizations::current();
    if (!event_) return {texts.midiBindingPrompt()};
    QStringList lines = {event_->port().name(), texts.midiChannelLine(MidiEventDisplay::channelString(*event_)),
                         texts.midiNoteLine(QString::number(event_->note()))};
    if (replacedAction_) lines << texts.midiReplaceBinding(*replacedAction_);
    return lines;
}

void AddMidiBindingDialog::rebuild() {
    // The old message is hidden at once because deleteLater removes it only when control is back
    // in the event loop.
    if (message_) {
        message_->hide();
        message_->deleteLater();
    }
    message_ = new QWidget;
    auto *lines = columnLayout(message_);
    const QStringList text = messageLines();
    for (int i = 0; i < text.size(); ++i) {
        // The warning stands apart from the event's three lines.
        if (i == 3) lines->addSpacing(24);
        auto *label = new PlainLabel(text[i], message_);
        label->setWordWrap(true);
        label->setFont(AppTheme::font(TextStyle::bodyMedium));
        lines->addWidget(label);
    }
    messageLayout_->addWidget(message_);
    add_->setOnPressed(event_ ? Action([this] { detach(addMidiBinding(), QStringLiteral("add the MIDI binding")); })
                              : Action());
}

QCoro::Task<void> showAddMidiBindingDialog(QWidget *context, MidiAction action) {
    auto *dialog = new AddMidiBindingDialog(std::move(action));
    AppDialogSize size;
    size.width = 400;
    size.height = 400;
    co_await showAppDialog(context, dialog, size);
}

} // namespace gl
