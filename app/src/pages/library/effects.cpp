#include "pages/library/effects.h"

namespace gl {

QList<AppPulldownButtonItem> Effects::menuFor(const QString &id, const QString &name) {
    QList<AppPulldownButtonItem> items = RecordListTab::menuFor(id, name);
    // Before Export: rename, duplicate, delete, update embedded, export.
    items.insert(3, {AppLocalizations::current().updateEmbeddedLabel(),
                     [this, id] { detach(updateEmbedded(id), QStringLiteral("update embedded")); }});
    return items;
}

QCoro::Task<void> Effects::updateEmbedded(QString id) {
    const AppLocalizations &texts = AppLocalizations::of(this);
    QPointer<Effects> self(this);
    std::function<QCoro::Task<void>()> run = [self, id]() -> QCoro::Task<void> {
        // The stored effect counts, not unsaved work in the editor.
        const Effect stored = co_await Effect::read(id);
        co_await stored.updateEmbeddedInstances();
        if (self) detach(self->refresh(), QStringLiteral("library list"));
    };
    // A failure is shown above the alert, which stays for another try or Cancel.
    AppAlertAction update{texts.updateLabel(), AppButtonStyle::primary,
                          showingFailure(LibraryAction::updateEmbedded, std::move(run))};
    const QString text = texts.updateEmbeddedText(), title = texts.updateEmbeddedLabel();
    co_await showAppAlertDialog(this, text, title, 200, std::move(update));
}

} // namespace gl
