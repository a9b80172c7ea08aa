/*
 * Keeps the list of colour schemes and the editor beside it in step. List and menu actions run as
 * detached coroutines: a change is written to the engine first, then refresh() reads the whole
 * list again instead of patching rows. Opening a scheme goes through askGuard(), so unsaved edits
 * can hold it back. The tab may be destroyed during a wait, so members are touched afterwards only
 * once a guard or QPointer shows it is still there.
 */
#include "pages/library/color_schemes.h"

#include "core/async.h"
#include "l10n/app_localizations.h"
#include "pages/library/color_scheme_editor.h"

namespace gl {

EffectColorSchemes::EffectColorSchemes(QWidget *parent)
    : LibraryTab(listConfig(), AppLocalizations::current().selectColorSchemeHint(), parent) {
    setObjectName(QStringLiteral("EffectColorSchemes"));
    detach(refresh(), QStringLiteral("colour schemes"));
}

LibraryListConfig EffectColorSchemes::listConfig() {
    const AppLocalizations &texts = AppLocalizations::current();
    LibraryListConfig config;
    config.title = texts.colorSchemesTitle();
    config.width = kListWidth;
    config.onCreate = [this] {
        detach(showingFailure(LibraryAction::create, create()), QStringLiteral("create colour scheme"));
    };
    config.onSelect = [this](int index) {
        // select() takes its scheme by value, so the coroutine keeps its own copy when a refresh
        // replaces schemes_ during the wait.
        detach(showingFailure(LibraryAction::open, select(schemes_[size_t(index)])), QStringLiteral("select"));
    };
    config.menuItems = [this](int index) {
        // The menu actions capture the record, not the index, so they still mean this scheme if
        // the list is read again while the menu is open.
        const EffectColorScheme scheme = schemes_[size_t(index)];
        const AppLocalizations &t = AppLocalizations::current();
        return QList<AppPulldownButtonItem>{
            {t.renameLabel(),
             [this, scheme] { detach(showingFailure(LibraryAction::rename, rename(scheme)), QStringLiteral("rename")); }},
            {t.duplicateLabel(),
             [this, scheme] {
                 detach(showingFailure(LibraryAction::duplicate, duplicate(scheme)), QStringLiteral("duplicate"));
             }},
            {t.deleteLabel(), [this, scheme] { detach(remove(scheme), QStringLiteral("delete")); }},
        };
    };
    return config;
}

ColorSchemeEditor *EffectColorSchemes::editor() const { return qobject_cast<ColorSchemeEditor *>(editorContent()); }

QCoro::Task<void> EffectColorSchemes::refresh() {
    auto schemes = co_await refreshes_.newest(this, EffectColorScheme::readAll());
    // Without a result the old rows stay and refreshed() is not emitted.
    if (!schemes) co_return;
    schemes_ = std::move(*schemes);
    std::vector<LibraryRow> rows;
    rows.reserve(schemes_.size());
    for (const EffectColorScheme &scheme : schemes_) rows.push_back(LibraryRow{scheme.id(), scheme.name(), scheme});
    listPanel()->setRows(std::move(rows));
    emit refreshed();
}

// The callback is stored in the editor's config and holds the tab weakly, so a store reported
// after the tab has gone does nothing. The saved record it receives is not used, since refresh()
// reads all schemes again.
ColorSchemeEditorConfig EffectColorSchemes::editorConfig(const EffectColorScheme &scheme) {
    // Every store (the Save button or the save-changes dialog) is read back into the rows.
    return ColorSchemeEditorConfig{scheme, [self = QPointer<EffectColorSchemes>(this)](const EffectColorScheme &) {
                                       if (self) detach(self->refresh(), QStringLiteral("colour schemes"));
                                   }};
}

// Asks no guard itself, so a caller must have done that first. A new editor is built even for the
// scheme already open, which starts it with an empty undo list.
void EffectColorSchemes::open(const EffectColorScheme &scheme) {
    selected_ = scheme;
    listPanel()->setSelectedId(scheme.id());
    showEditor(new ColorSchemeEditor(editorConfig(scheme)));
}

QCoro::Task<void> EffectColorSchemes::select(EffectColorScheme scheme) {
    LifetimeGuard guard(this);
    const bool mayLeave = co_await askGuard();
    if (!guard || !mayLeave) co_return;
    // The open scheme tapped again: what its editor last stored may be newer than the row
    // (a Save in the save-changes dialog just now).
    if (ColorSchemeEditor *shown = editor(); shown && shown->core().storedRecord().id() == scheme.id())
        scheme = shown->core().storedRecord();
    // After "Don't Save" on the open scheme this shows the stored record again, without the
    // discarded edits.
    open(scheme);
}

QCoro::Task<void> EffectColorSchemes::create() {
    LifetimeGuard guard(this);
    const AppLocalizations &texts = AppLocalizations::of(this);
    const QString title = texts.createColorSchemeTitle(), submit = texts.saveLabel(),
                  hint = texts.colorSchemeNamePlaceholder();
    const std::optional<QString> name = co_await askName(title, submit, hint);
    if (!guard || !name) co_return;
    const EffectColorScheme scheme = EffectColorScheme::create().withName(*name);
    co_await scheme.write();
    if (!guard) co_return;
    // Awaited, not detached, because select() goes on to mark the new id in the list. If the user
    // then cancels at the guard, the new scheme is stored but not opened.
    co_await refresh();
    if (!guard) co_return;
    // Through the guard, so the open editor's edits are not dropped.
    co_await select(scheme);
}

QCoro::Task<void> EffectColorSchemes::rename(EffectColorScheme scheme) {
    LifetimeGuard guard(this);
    const AppLocalizations &texts = AppLocalizations::of(this);
    const QString title = texts.renameLabel(), hint = texts.colorSchemeNamePlaceholder();
    const std::optional<QString> name = co_await askName(title, title, hint);
    if (!guard || !name) co_return;
    const EffectColorScheme renamed = scheme.withName(*name);
    co_await renamed.write();
    if (!guard) co_return;
    co_await refresh();
    if (!guard) co_return;
    // Checked only now, as the selection may have changed during the waits. The open editor takes
    // over just the name: with one colour changed but unsaved, its title becomes the new name and
    // the colour change stays unsaved. The write above used the row's record, so it did not store
    // that colour.
    if (selected_ && selected_->id() == renamed.id()) {
        selected_ = renamed;
        if (ColorSchemeEditor *open = editor()) open->setConfig(editorConfig(renamed));
    }
}

QCoro::Task<void> EffectColorSchemes::duplicate(EffectColorScheme scheme) {
    LifetimeGuard guard(this);
    const AppLocalizations &texts = AppLocalizations::of(this);
    const QString title = texts.saveAsTitle(), submit = texts.saveLabel(), hint = texts.colorSchemeNamePlaceholder();
    const std::optional<QString> name = co_await askName(title, submit, hint);
    if (!guard || !name) co_return;
    // Only the roles are carried over, and they come from the row's record, so unsaved edits in an
    // open editor are not part of the copy.
    const EffectColorScheme copy = EffectColorScheme::create().withName(*name).withRoles(scheme.roles());
    co_await copy.write();
    if (!guard) co_return;
    detach(refresh(), QStringLiteral("colour schemes"));
}

QCoro::Task<void> EffectColorSchemes::remove(EffectColorScheme scheme) {
    LifetimeGuard guard(this);
    const bool isOpen = selected_ && selected_->id() == scheme.id();
    if (isOpen) {
        const bool mayLeave = co_await askGuard();
        if (!guard || !mayLeave) co_return;
    }
    QPointer<EffectColorSchemes> self(this);
    // The captures live in the lambda object, not in the coroutine frame, so the function object
    // must outlive the running task; it is therefore moved into confirmDelete() and not kept as a
    // local here.
    std::function<QCoro::Task<void>()> action = [self, scheme]() -> QCoro::Task<void> {
        co_await scheme.remove();
        if (!self) co_return;
        // The selection is compared again because it may have changed since isOpen was read. If
        // the removal throws, none of this runs and the editor stays.
        if (self->selected_ && self->selected_->id() == scheme.id()) {
            self->selected_.reset();
            self->listPanel()->setSelectedId(std::nullopt);
            self->showHint();
        }
        detach(self->refresh(), QStringLiteral("colour schemes"));
    };
    const QString question = AppLocalizations::of(this).deleteColorSchemeQuestion();
    co_await confirmDelete(question, std::move(action));
}

} // namespace gl
