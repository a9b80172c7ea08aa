#include "widgets/library_pick_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/app_dialog.h"
#include "widgets/plain_label.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace gl {

LibraryPickDialog::LibraryPickDialog(const QString &title, TextStyle titleStyle, const QString &warning,
                                     const QString &loadLabel, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto *heading = new PlainLabel(title, this);
    heading->setFont(AppTheme::font(titleStyle));
    column->addWidget(heading);
    auto *note = new PlainLabel(warning, this);
    note->setWordWrap(true);
    column->addWidget(note);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QWidget;
    rows->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);
    cancel_ = new AppButton(AppLocalizations::current().cancelLabel(), [this] { closeDialog(); });
    load_ = new AppButton(loadLabel);
    column->addWidget(new DialogButtons({cancel_, load_}, this));
    select(-1);
}

AppListTile *LibraryPickDialog::row(int i) const {
    return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)] : nullptr;
}

void LibraryPickDialog::setRows(std::vector<AppListTile::Options> rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        AppListTile::Options options = std::move(rows[i]);
        options.onTap = [this, i] { select(int(i)); };
        options.cursor = Qt::PointingHandCursor;
        auto *tile = new AppListTile(options);
        rowsLayout_->insertWidget(int(rows_.size()), tile);
        rows_.push_back(tile);
    }
}

void LibraryPickDialog::select(int index) {
    if (index >= 0 && size_t(index) < rows_.size()) selected_ = index;
    else selected_.reset();
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->setSelected(selected_ == int(i));
    if (!selected_) {
        load_->setOnPressed({});
        return;
    }
    const int chosen = *selected_;
    load_->setOnPressed([this, chosen] { load(chosen); });
}

void LibraryPickDialog::closeDialog() {
    if (auto *frame = AppDialogFrame::of(this)) frame->close();
}

} // namespace gl
