/*
 * Runs a single-selection list whose choice drives a Load button, and the dialog column built
 * around it. Rows arrive later through setRows; a tap goes to select, which updates the marks and
 * gives the button a handler for that row, or an empty one. Pressing it calls the list's callback,
 * which the dialog passes to its virtual load.
 */
#include "widgets/library_pick_dialog.h"

#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_dialog.h"
#include "widgets/plain_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gl {

LibraryPickList::LibraryPickList(AppButton *load, std::function<void(int index)> onLoad, QWidget *parent)
    : DialogRowList(parent), load_(load), onLoad_(std::move(onLoad)) {
    select(-1);
}

AppListTile *LibraryPickList::row(int i) const {
    return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)] : nullptr;
}

void LibraryPickList::setRows(std::vector<AppListTile::Options> rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        AppListTile::Options options = std::move(rows[i]);
        // The index counts from 0 within this call while tiles are appended to rows_, so the two
        // agree only if rows_ was empty before.
        options.onTap = [this, i] { select(int(i)); };
        options.cursor = Qt::PointingHandCursor;
        auto *tile = new AppListTile(options);
        addRow(tile);
        rows_.push_back(tile);
    }
    emit itemsLoaded();
}

void LibraryPickList::select(int index) {
    if (index >= 0 && size_t(index) < rows_.size()) selected_ = index;
    else selected_.reset();
    // An empty selected_ equals no index, so this also clears every mark.
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->setSelected(selected_ == int(i));
    if (!selected_) {
        load_->setOnPressed({});
        return;
    }
    // The handler holds its own copy of the index and is replaced at the next selection.
    const int chosen = *selected_;
    load_->setOnPressed([this, chosen] {
        if (onLoad_) onLoad_(chosen);
    });
}

LibraryPickDialog::LibraryPickDialog(const QString &title, TextStyle titleStyle, const QString &warning,
                                     const QString &loadLabel, QWidget *parent)
    : QWidget(parent) {
    auto *column = columnLayout(this, 8, {16, 16, 16, 16});
    auto *heading = new PlainLabel(title, this);
    heading->setFont(AppTheme::font(titleStyle));
    column->addWidget(heading);
    auto *note = new PlainLabel(warning, this);
    note->setWordWrap(true);
    column->addWidget(note);
    cancel_ = new AppButton(AppLocalizations::current().cancelLabel(), [this] { closeDialog(); });
    load_ = new AppButton(loadLabel);
    // load_ has to be made first, since the list's constructor already calls select, which uses
    // it.
    list_ = new LibraryPickList(load_, [this](int index) { load(index); }, this);
    connect(list_, &LibraryPickList::itemsLoaded, this, &LibraryPickDialog::itemsLoaded);
    column->addWidget(list_, 1);
    column->addWidget(new DialogButtons({cancel_, load_}, this));
}

void LibraryPickDialog::closeDialog() { closeDialogOf(this); }

void showLibraryPickDialog(QWidget *context, LibraryPickDialog *dialog, double height, const QString &what) {
    detach(showAppDialog(context, dialog, AppDialogSize{400, height}), what);
}

} // namespace gl
