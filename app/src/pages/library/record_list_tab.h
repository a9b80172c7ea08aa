// The effect and effect-mix tabs: one list page over a kind (EffectKind,
// EffectMixKind in effects.h) that names the records, their texts and editor; the
// records' own calls list, read, create and delete them. The list is sorted by name, then id; a selection reads the stored record
// and opens a new editor on it; the latest list read and the latest selection win.
#pragma once

#include "core/async.h"
#include "core/latest_request.h"
#include "data/name_order.h"
#include "engine/api/effect_color.h"
#include "engine/engine_errors.h"
#include "data/filename_util.h"
#include "l10n/app_localizations.h"
#include "pages/library/library_files.h"
#include "pages/library/library_tab.h"
#include "widgets/app_import_dialog.h"

#include <algorithm>
#include <memory>

namespace gl {

template <typename Kind>
class RecordListTab : public LibraryTab {
public:
    using Record = typename Kind::Record;
    using Item = typename Kind::Item;
    using Editor = typename Kind::Editor;

    explicit RecordListTab(QWidget *parent = nullptr)
        : LibraryTab(listConfig(), Kind::hint(AppLocalizations::current()), parent),
          previewScheme_(makePreviewScheme()) {
        setObjectName(Kind::objectName());
        detach(refresh(), QStringLiteral("library list"));
    }

    const std::vector<Item> &items() const { return items_; }
    const std::optional<QString> &selectedId() const { return selectedId_; }
    const std::optional<Record> &selected() const { return selected_; }
    const EffectColorScheme &previewScheme() const { return previewScheme_; }
    Editor *editor() const { return dynamic_cast<Editor *>(editorContent()); }

    // Reads the list again and shows it; the selection stays.
    QCoro::Task<void> refresh() {
        std::optional<std::vector<Item>> items = co_await refreshes_.newest(this, Record::list());
        if (!items) co_return;
        std::sort(items->begin(), items->end(),
                  [](const Item &a, const Item &b) { return nameThenIdLess(a.name, a.id, b.name, b.id); });
        items_ = std::move(*items);
        std::vector<LibraryRow> rows;
        rows.reserve(items_.size());
        for (const Item &item : items_) rows.push_back(LibraryRow{item.id, item.name, std::nullopt});
        listPanel()->setRows(std::move(rows));
        emit refreshed();
    }

    // A tap on a row (also the selected one): after the guard agrees, the row is marked
    // and its stored record opens in a new editor. A failed read puts the mark back (the
    // row's tap shows the failure).
    QCoro::Task<void> select(QString id) {
        LifetimeGuard guard(this);
        const bool mayLeave = co_await askGuard();
        if (!guard || !mayLeave) co_return;
        markSelected(id);
        auto ticket = reads_.begin();
        std::optional<Record> record;
        try {
            record = co_await Record::read(id);
        } catch (...) {
            if (guard && ticket) markSelected(selected_ ? std::optional(selected_->id()) : std::nullopt);
            throw;
        }
        if (!guard || !ticket) co_return;
        selected_ = *record;
        showEditor(new Editor(editorConfig(*record)));
    }

    QCoro::Task<void> create() {
        LifetimeGuard guard(this);
        const AppLocalizations &texts = AppLocalizations::of(this);
        const QString title = Kind::createTitle(texts), submit = texts.createLabel(), hint = Kind::placeholder(texts);
        const std::optional<QString> name = co_await askName(title, submit, hint);
        if (!guard || !name) co_return;
        const Record record = Kind::named(Record::create(), *name);
        co_await record.write();
        if (!guard) co_return;
        co_await refresh();
        if (!guard) co_return;
        const QString id = record.id();
        co_await select(id);
    }

    QCoro::Task<void> rename(QString id) {
        LifetimeGuard guard(this);
        const AppLocalizations &texts = AppLocalizations::of(this);
        const QString title = texts.renameLabel(), hint = Kind::placeholder(texts);
        const std::optional<QString> name = co_await askName(title, title, hint);
        if (!guard || !name) co_return;
        const Record stored = co_await Record::read(id);
        const Record renamed = Kind::named(stored, *name);
        co_await renamed.write();
        if (!guard) co_return;
        co_await refresh();
        if (!guard) co_return;
        if (selectedId_ == id) {
            selected_ = renamed;
            if (Editor *open = editor()) open->setConfig(editorConfig(renamed));
        }
    }

    QCoro::Task<void> duplicate(QString id) {
        LifetimeGuard guard(this);
        const AppLocalizations &texts = AppLocalizations::of(this);
        const QString title = texts.saveAsTitle(), submit = texts.saveLabel(), hint = Kind::placeholder(texts);
        const std::optional<QString> name = co_await askName(title, submit, hint);
        if (!guard || !name) co_return;
        const Record stored = co_await Record::read(id);
        const Record copy = Kind::duplicateOf(stored, *name);
        co_await copy.write();
        if (!guard) co_return;
        detach(refresh(), QStringLiteral("library list"));
    }

    QCoro::Task<void> remove(QString id) {
        QPointer<RecordListTab> self(this);
        const QString question = Kind::deleteQuestion(AppLocalizations::of(this));
        std::function<QCoro::Task<void>()> action = [self, id]() -> QCoro::Task<void> {
            co_await Record::deleteById(id);
            if (!self) co_return;
            if (self->selectedId_ == id) {
                self->selectedId_.reset();
                self->selected_.reset();
                self->reads_.invalidate();
                self->listPanel()->setSelectedId(std::nullopt);
                self->showHint();
            }
            co_await self->refresh();
        };
        co_await confirmDelete(question, std::move(action));
    }

    // Writes the stored record (not the editor's unsaved work) to a chosen file; a failed
    // read or write is shown.
    QCoro::Task<void> exportItem(QString id, QString name) {
        LifetimeGuard guard(this);
        const AppLocalizations &texts = AppLocalizations::of(this);
        const QString title = texts.selectOutputFileTitle(), stem = deriveFilename(name), extension = Kind::extension();
        const std::optional<QString> path = co_await LibraryFileDialogs::askSavePath(this, title, stem, extension);
        if (!guard || !path) co_return;
        try {
            const Record stored = co_await Record::read(id);
            const QString target = *path;
            co_await stored.writeToFile(target);
        } catch (...) {
            if (guard) showError(texts.exportFailedTitle(), texts.exportFailedText(errorMessage(std::current_exception())));
        }
    }

    // The import dialog over the chosen files; the list is read again after the last
    // file, and also after a cancel when some files were already imported.
    QCoro::Task<void> importItems() {
        LifetimeGuard guard(this);
        auto imported = std::make_shared<int>(0);
        QPointer<RecordListTab> self(this);
        SelectFiles selectFiles = [self]() -> QCoro::Task<std::optional<QStringList>> {
            if (!self) co_return std::nullopt;
            const QString title = Kind::openTitle(AppLocalizations::current()), extension = Kind::extension();
            QWidget *context = self.data();
            co_return co_await LibraryFileDialogs::askOpenPaths(context, title, extension);
        };
        ImportFile importFile = [imported](QString path) -> QCoro::Task<std::optional<QString>> {
            try {
                const Record record = co_await Record::readFromFile(path);
                co_await record.write();
            } catch (...) {
                co_return errorMessage(std::current_exception());
            }
            ++*imported;
            co_return std::nullopt;
        };
        const std::optional<int> finished =
            co_await showAppImportDialog(this, std::move(importFile), std::move(selectFiles));
        if (guard && (finished || *imported > 0)) detach(refresh(), QStringLiteral("library list"));
    }

protected:
    // The row menu's entries, in menu order.
    virtual QList<AppPulldownButtonItem> menuFor(const QString &id, const QString &name) {
        const AppLocalizations &texts = AppLocalizations::current();
        return {
            {texts.renameLabel(),
             [this, id] { detach(showingFailure(LibraryAction::rename, rename(id)), QStringLiteral("rename")); }},
            {texts.duplicateLabel(),
             [this, id] { detach(showingFailure(LibraryAction::duplicate, duplicate(id)), QStringLiteral("duplicate")); }},
            {texts.deleteLabel(), [this, id] { detach(remove(id), QStringLiteral("delete")); }},
            {texts.exportLabel(), [this, id, name] { detach(exportItem(id, name), QStringLiteral("export")); }},
        };
    }

    // Made once per page and never stored; without an engine the page still stands
    // (its reads fail on their own) and the previews go without colours.
    static EffectColorScheme makePreviewScheme() {
        try {
            return EffectColorScheme::create();
        } catch (...) {
            printDetachedFailure(QStringLiteral("preview scheme"), std::current_exception());
            return EffectColorScheme(QString(), QString(), {});
        }
    }

private:
    LibraryListConfig listConfig() {
        const AppLocalizations &texts = AppLocalizations::current();
        LibraryListConfig config;
        config.title = Kind::title(texts);
        config.width = 200;
        config.onCreate = [this] { detach(showingFailure(LibraryAction::create, create()), QStringLiteral("create")); };
        config.onImport = [this] { detach(importItems(), QStringLiteral("import")); };
        config.onSelect = [this](int index) {
            detach(showingFailure(LibraryAction::open, select(items_[size_t(index)].id)), QStringLiteral("select"));
        };
        config.menuItems = [this](int index) {
            const Item &item = items_[size_t(index)];
            return menuFor(item.id, item.name);
        };
        return config;
    }

    typename Kind::EditorConfig editorConfig(const Record &record) {
        return Kind::editorConfig(record, previewScheme_, [this](const Record &changed) {
            selected_ = changed;
            markSelected(changed.id());
        });
    }

    void markSelected(std::optional<QString> id) {
        selectedId_ = id;
        listPanel()->setSelectedId(std::move(id));
    }

    std::vector<Item> items_;
    std::optional<QString> selectedId_;
    std::optional<Record> selected_;
    EffectColorScheme previewScheme_;
    LatestRequest refreshes_;
    LatestRequest reads_;
};

} // namespace gl
