#include "pages/library/editor_core.h"

#include "data/app_nav.h"
#include "core/services.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "widgets/app_dialog.h"

#include <stdexcept>

namespace gl {

// The guard stored in the navigation slot; its type tells the core whether the slot
// still holds its own guard (another editor may have replaced it since).
struct EditorCoreBase::Guard {
    QPointer<EditorCoreBase> core;
    QCoro::Task<std::optional<bool>> operator()() const { return askOwner(core); }
};

EditorCoreBase::EditorCoreBase(QWidget *owner) : owner_(owner) {}

EditorCoreBase::~EditorCoreBase() { clearGuard(); }

bool EditorCoreBase::isGuardSet() const {
    if (!nav_) return false;
    const Guard *guard = nav_->onNavigationRequest.target<Guard>();
    return guard && guard->core == this;
}

void EditorCoreBase::setUnsaved(bool unsaved) {
    unsaved_ = unsaved;
    if (unsaved) {
        // Set again at every change, so a guard stored by someone else meanwhile is replaced.
        if (auto *nav = owner_ ? lookupService<AppNavigation>(owner_.data()) : nullptr) {
            nav_ = nav;
            nav->onNavigationRequest = Guard{this};
        }
    } else {
        clearGuard();
    }
    emit changed();
}

void EditorCoreBase::clearGuard() {
    if (isGuardSet()) nav_->clearNavigationRequest();
}

QCoro::Task<std::optional<bool>> EditorCoreBase::askOwner(QPointer<EditorCoreBase> core) {
    if (!core) co_return true;
    co_return co_await core->saveChangesDialog();
}

QCoro::Task<std::optional<bool>> EditorCoreBase::saveChangesDialog() {
    if (!owner_) co_return true;
    const AppLocalizations &texts = AppLocalizations::of(owner_.data());
    QPointer<EditorCoreBase> self(this);
    AppAlertAction save{texts.saveLabel(), AppButtonStyle::primary, [self]() -> QCoro::Task<void> {
                            if (!self) co_return;
                            const bool stored = co_await self->storeWorkingCopy();
                            // A throw keeps the alert open; the error is already shown.
                            if (!stored) throw std::runtime_error("the changes were not saved");
                        }};
    AppAlertAction dontSave{texts.dontSaveLabel(), AppButtonStyle::secondary, [self]() -> QCoro::Task<void> {
                                if (self && self->onDiscard) {
                                    auto discard = self->onDiscard;
                                    co_await discard();
                                }
                            }};
    QWidget *context = owner_.data();
    const QString question = texts.unsavedChangesQuestion();
    const QString title = texts.unsavedChangesTitle();
    const std::optional<AppAlertResult> result =
        co_await showAppAlertDialog(context, question, title, 150, std::move(save), std::move(dontSave));
    // Closed without an answer (its host went away) counts as staying.
    co_return result && *result != AppAlertResult::cancel;
}

void EditorCoreBase::showSaveError(std::exception_ptr error) {
    if (!owner_) return;
    const AppLocalizations &texts = AppLocalizations::of(owner_.data());
    const QString message = errorMessage(error);
    detach(showAppAlertDialog(owner_.data(), texts.saveFailedText(message), texts.saveFailedTitle()),
           QStringLiteral("save error"));
}

} // namespace gl
