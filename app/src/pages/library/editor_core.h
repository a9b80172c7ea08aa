// The one editor core of every single-item editor (effect, effect mix, colour scheme,
// scene): the working copy, an undo list of at most 10 earlier copies, the unsaved flag,
// the navigation guard and the "Unsaved Changes" dialog. An editor owns one core per
// open item kind, reports every new working copy to it with edit(), and redraws on
// changed(). The rules, kept in one place:
//  - unsaved  <=>  the working copy differs from the stored record;
//  - the core's guard is set exactly while unsaved (so also after an Undo that follows
//    a Save), cleared after a save, when another item is opened and when the core ends;
//  - a report equal to the working copy is not an edit (no undo step, no guard);
//  - a failed save shows the engine's error and keeps the edits.
#pragma once

#include "core/async.h"
#include "engine/api/effect.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace gl {

class AppNavigation;

// The part that does not depend on the record type.
class EditorCoreBase : public QObject {
    Q_OBJECT
public:
    static constexpr int kUndoLimit = 10;

    // `owner` is the editor widget: the guard service is looked up from it and the
    // dialogs open above it. The core holds no parent; the editor keeps it as a member.
    explicit EditorCoreBase(QWidget *owner);
    ~EditorCoreBase() override;

    bool hasUnsavedChanges() const { return unsaved_; }
    virtual bool canUndo() const = 0;
    // True while the guard slot holds this core's save-changes dialog.
    bool isGuardSet() const;

    // The guard's body: "Unsaved Changes" with Save (stores the working copy; the
    // navigation goes on), "Don't Save" (runs onDiscard; goes on) and Cancel (stays).
    QCoro::Task<std::optional<bool>> saveChangesDialog();

    // Run by "Don't Save" before the navigation goes on (the scene editor hands the
    // stored scene back to the lights); optional.
    std::function<QCoro::Task<void>()> onDiscard;

signals:
    // The working copy, the unsaved flag or the undo list changed: redraw.
    void changed();
    // A store succeeded: the Save button's or the save-changes dialog's Save.
    void saved();

protected:
    // Stores the working copy; on failure shows the error and answers false.
    virtual QCoro::Task<bool> storeWorkingCopy() = 0;
    // Sets or clears this core's guard to match `unsaved` and emits changed().
    void setUnsaved(bool unsaved);
    void clearGuard();
    void showSaveError(std::exception_ptr error);

private:
    static QCoro::Task<std::optional<bool>> askOwner(QPointer<EditorCoreBase> core);
    struct Guard;

    QPointer<QWidget> owner_;
    QPointer<AppNavigation> nav_; // the service on which the guard was set
    bool unsaved_ = false;
};

// How the core reads an id and gives a record a new name.
template <typename Record>
struct EditorRecordTraits {
    static auto id(const Record &record) { return record.id(); }
    static Record withName(const Record &record, const QString &name) { return record.withName(name); }
};

template <typename Record>
class EditorCore : public EditorCoreBase {
public:
    using Traits = EditorRecordTraits<Record>;
    // Writes a record to the engine (e.g. [](const Effect &e) { return e.write(); }).
    using Store = std::function<QCoro::Task<void>(const Record &)>;

    EditorCore(QWidget *owner, Record record, Store store)
        : EditorCoreBase(owner), working_(record), stored_(std::move(record)), store_(std::move(store)) {}
    // Stores with the record's own write().
    EditorCore(QWidget *owner, Record record)
        : EditorCore(owner, std::move(record), [](const Record &r) { return r.write(); }) {}

    const Record &workingCopy() const { return working_; }
    // The record as the engine holds it (as handed in, or as last saved).
    const Record &storedRecord() const { return stored_; }
    const std::deque<Record> &undoList() const { return undo_; }
    bool canUndo() const override { return !undo_.empty(); }

    // One edit: a new working copy. Answers false (and changes nothing) when it equals
    // the working copy.
    bool edit(Record next) {
        if (next == working_) return false;
        undo_.push_back(std::move(working_));
        if (undo_.size() > size_t(kUndoLimit)) undo_.pop_front();
        working_ = std::move(next);
        setUnsaved(!(working_ == stored_));
        return true;
    }

    // Restores the last earlier copy; nothing when the list is empty.
    void undo() {
        if (undo_.empty()) return;
        working_ = std::move(undo_.back());
        undo_.pop_back();
        setUnsaved(!(working_ == stored_));
    }

    // The Save button: stores the working copy and keeps the undo list; a failure shows
    // the engine's error and keeps everything as it was. Answers whether it stored;
    // emits saved() when it did.
    QCoro::Task<bool> save() { return storeWorkingCopy(); }

    // Opens a record as read from the engine: working copy and stored record replaced,
    // undo list emptied, guard cleared (a fresh read after the guard agreed).
    void open(Record record) {
        clearGuard();
        working_ = record;
        stored_ = std::move(record);
        undo_.clear();
        setUnsaved(false);
    }

    // The record handed in by the holder. Another id opens that item: working copy and
    // stored record replaced, undo list emptied, guard cleared. The same id with another
    // name (a rename in the list) takes the name over and keeps the edits. Anything else
    // is ignored: the holder hands back what the editor reported.
    void setRecord(const Record &record) {
        if (!(Traits::id(record) == Traits::id(stored_))) {
            open(record);
            return;
        }
        if (record.name() != stored_.name()) {
            stored_ = Traits::withName(stored_, record.name());
            working_ = Traits::withName(working_, record.name());
            setUnsaved(!(working_ == stored_));
        }
    }

protected:
    QCoro::Task<bool> storeWorkingCopy() override {
        LifetimeGuard guard(this);
        const Record toStore = working_;
        try {
            co_await store_(toStore);
        } catch (...) {
            if (guard) showSaveError(std::current_exception());
            co_return false;
        }
        if (!guard) co_return true;
        stored_ = toStore;
        setUnsaved(!(working_ == stored_));
        emit saved();
        co_return true;
    }

private:
    Record working_;
    Record stored_;
    std::deque<Record> undo_;
    Store store_;
};

} // namespace gl
