// Picking one record of the library to load: a scrolling column of selectable rows, one
// per record, and a load button that acts only while a row is selected. The dialogs that
// pick a record add a title, a warning and Cancel around it; a kind of record fills the
// rows once it has read them and says what Load does with the one chosen.
#pragma once

#include "core/async.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace gl {

class LibraryPickList : public DialogRowList {
    Q_OBJECT
public:
    // `load` is enabled while a row is selected and then hands its index to onLoad.
    LibraryPickList(AppButton *load, std::function<void(int index)> onLoad, QWidget *parent = nullptr);

    std::optional<int> selectedIndex() const { return selected_; }
    // Selects a row (an index out of range selects none).
    void select(int index);
    int rowCount() const { return int(rows_.size()); }
    AppListTile *row(int i) const;
    // One row per record, in order; a tap selects it.
    void setRows(std::vector<AppListTile::Options> rows);

signals:
    void itemsLoaded();

private:
    AppButton *load_;
    std::function<void(int)> onLoad_;
    std::optional<int> selected_;
    std::vector<AppListTile *> rows_;
};

// Awaits one read of the records, keeps them in `records` (none when the read failed, so
// Load stays disabled) and shows a row for each; an index of the list is an index of
// `records`. `records` belongs to the list's owner, which outlives the list.
template <typename Record, typename RowOf>
QCoro::Task<void> fillPickList(LibraryPickList *list, QCoro::Task<std::vector<Record>> read,
                               std::vector<Record> &records, RowOf rowOf) {
    LifetimeGuard guard(list);
    std::optional<std::vector<Record>> got = co_await valueOrNone(std::move(read));
    if (!guard) co_return;
    records = std::move(got).value_or(std::vector<Record>{}); // none read: no rows
    std::vector<AppListTile::Options> rows(records.size());
    for (size_t i = 0; i < records.size(); ++i) rows[i] = rowOf(records[i]);
    list->setRows(std::move(rows));
}

class LibraryPickDialog : public QWidget {
    Q_OBJECT
public:
    LibraryPickDialog(const QString &title, TextStyle titleStyle, const QString &warning, const QString &loadLabel,
                      QWidget *parent = nullptr);

    LibraryPickList *list() const { return list_; }
    std::optional<int> selectedIndex() const { return list_->selectedIndex(); }
    void select(int index) { list_->select(index); }
    AppButton *loadButton() const { return load_; }
    AppButton *cancelButton() const { return cancel_; }
    int rowCount() const { return list_->rowCount(); }
    AppListTile *row(int i) const { return list_->row(i); }

signals:
    void itemsLoaded();

protected:
    // Load was pressed with this row selected.
    virtual void load(int index) = 0;
    void closeDialog();

private:
    AppButton *load_;
    AppButton *cancel_;
    LibraryPickList *list_;
};

// Opens a pick dialog 400 wide and `height` high; returns at once.
void showLibraryPickDialog(QWidget *context, LibraryPickDialog *dialog, double height, const QString &what);

} // namespace gl
