/*
 * Lays out the list panel beside the editor area and gives the concrete tabs their shared steps:
 * swapping the editor, asking the guard or the user, and showing failures. The editor area holds
 * one widget at a time, an editor or the hint label, and showEditor is where it is replaced. The
 * dialogs are awaited, so the tab can be destroyed in the meantime; code here that uses the tab
 * after such a wait checks a guard first.
 */
#include "pages/library/library_tab.h"

#include "data/app_nav.h"
#include "core/async.h"
#include "core/services.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace gl {

namespace {

// The editor area asks only for the room its editor cannot do without, so that in a small window
// it gives up its width before the list does.
class EditorArea : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return minimumSizeHint(); }
};

} // namespace

LibraryTab::LibraryTab(LibraryListConfig listConfig, QString hint, QWidget *parent)
    : QWidget(parent), hint_(std::move(hint)) {
    // Read now because listConfig is moved into the panel below, and the side column still needs
    // the width.
    const int width = listConfig.width;
    auto *row = rowLayout(this, 0);
    list_ = new LibraryListPanel(std::move(listConfig));
    // The panel is `width` wide where the page has room; in a small window it gives way, so that
    // the editor beside it is not drawn over it.
    auto *panel = new FloatingContainer(list_);
    const QMargins around = panel->layout()->contentsMargins();
    // The width is meant for the panel itself, so the container's margins come on top: 200 with
    // margins of 8 makes a column of 216.
    auto *side = new SideColumn(width + around.left() + around.right());
    side->setObjectName(QStringLiteral("libraryListColumn"));
    columnLayout(side)->addWidget(panel);
    row->addWidget(side, 0);
    auto *area = new EditorArea(this);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    area->setObjectName(QStringLiteral("libraryEditorArea"));
    editorLayout_ = columnLayout(area);
    // A stretch of 1 against the list's 0 hands the spare width to the editor area, which makes up
    // for its small size hint.
    row->addWidget(area, 1);
    // Needs editorLayout_, so it comes after the area is built.
    showHint();
    // Connected in the constructor, so it runs before slots connected later, and those already
    // find isListed() true.
    connect(this, &LibraryTab::refreshed, this, [this] { listed_ = true; });
}

// Null while the area shows something other than a QLabel, and also when its content has been
// destroyed.
QLabel *LibraryTab::hintLabel() const { return qobject_cast<QLabel *>(editorContent_.data()); }

// Takes ownership: the layout gives the widget the area as its parent, and the next call deletes
// it. As the old content is deleted at once, this must not be called from a handler still running
// inside that content, nor with the widget already shown.
void LibraryTab::showEditor(QWidget *editor) {
    if (editorContent_) {
        editorContent_->hide();
        // Destroyed now, so its guard is cleared before anything else runs.
        delete editorContent_.data();
    }
    editorContent_ = editor;
    editorLayout_->addWidget(editor);
    editor->show();
    emit editorChanged();
}

void LibraryTab::showHint() {
    auto *label = new PlainLabel(hint_);
    label->setObjectName(QStringLiteral("libraryHint"));
    label->setAlignment(Qt::AlignCenter);
    showEditor(label);
}

// Uses nothing of the tab after the wait, so it needs no lifetime guard.
QCoro::Task<bool> LibraryTab::askGuard() {
    auto *nav = lookupService<AppNavigation>(this);
    if (!nav) co_return true;
    co_return co_await nav->requestNavigation();
}

QCoro::Task<std::optional<QString>> LibraryTab::askName(QString title, QString submitLabel, QString placeholder) {
    LifetimeGuard guard(this);
    TextInputOptions options;
    options.placeholder = placeholder;
    const std::optional<QString> name = co_await showTextInputDialog(this, submitLabel, title, options);
    // The guard is tested first: if the tab went away while the dialog was open, neither the texts
    // nor the alert below may be reached through it.
    if (!guard || !name) co_return std::nullopt;
    // Trimming serves only this test. A name such as " Red " is returned with its spaces.
    if (name->trimmed().isEmpty()) {
        const AppLocalizations &texts = AppLocalizations::of(this);
        showError(texts.blankNameTitle(), texts.blankNameText());
        co_return std::nullopt;
    }
    co_return *name;
}

QCoro::Task<void> LibraryTab::confirmDelete(QString question, std::function<QCoro::Task<void>()> remove) {
    const AppLocalizations &texts = AppLocalizations::of(this);
    AppAlertAction action{texts.deleteLabel(), AppButtonStyle::destructive,
                          showingFailure(LibraryAction::remove, std::move(remove))};
    const QString title = texts.deleteLabel();
    co_await showAppAlertDialog(this, question, title, 150, std::move(action));
}

void LibraryTab::showError(const QString &title, const QString &text) {
    // Not awaited, so the caller goes on while the alert is open. That lets showingFailure pass
    // its exception on without waiting for the user.
    detach(showAppAlertDialog(this, text, title), QStringLiteral("library error"));
}

void LibraryTab::showFailure(LibraryAction action, std::exception_ptr error) {
    const AppLocalizations &texts = AppLocalizations::of(this);
    const QString message = errorMessage(error);
    // There is no default case: a new LibraryAction shows no alert until it gets a case here.
    switch (action) {
    case LibraryAction::open: showError(texts.openFailedTitle(), texts.openFailedText(message)); break;
    case LibraryAction::create: showError(texts.createFailedTitle(), texts.createFailedText(message)); break;
    case LibraryAction::rename: showError(texts.renameFailedTitle(), texts.renameFailedText(message)); break;
    case LibraryAction::duplicate: showError(texts.duplicateFailedTitle(), texts.duplicateFailedText(message)); break;
    case LibraryAction::remove: showError(texts.deleteFailedTitle(), texts.deleteFailedText(message)); break;
    case LibraryAction::updateEmbedded:
        showError(texts.updateEmbeddedFailedTitle(), texts.updateEmbeddedFailedText(message));
        break;
    }
}

// Takes a task that already exists and can be awaited just once, so it suits a single run. The
// overload below takes a function and gets a new task from it on each call, which an alert that
// allows another try needs.
QCoro::Task<void> LibraryTab::showingFailure(LibraryAction action, QCoro::Task<void> step) {
    LifetimeGuard guard(this);
    try {
        co_await std::move(step);
    } catch (...) {
        if (guard) showFailure(action, std::current_exception());
        throw;
    }
}

std::function<QCoro::Task<void>()> LibraryTab::showingFailure(LibraryAction action,
                                                              std::function<QCoro::Task<void>()> step) {
    // The returned function may outlive the tab, so it holds a QPointer instead of a bare this.
    QPointer<LibraryTab> self(this);
    return [self, action, step = std::move(step)]() -> QCoro::Task<void> {
        // Copies in the frame: the closure may go while the step runs.
        const QPointer<LibraryTab> tab = self;
        const std::function<QCoro::Task<void>()> run = step;
        const LibraryAction kind = action;
        try {
            co_await run();
        } catch (...) {
            if (tab) tab->showFailure(kind, std::current_exception());
            // Without this the task would end like a success, and the alert awaiting it could not
            // tell that it has to stay open.
            throw;
        }
    };
}

} // namespace gl
