/*
 * Shows a list while building widgets only for the rows in view. setRows stores the data, gives
 * the canvas the height of the whole list so that the scroll bar fits it, and calls placeRows,
 * which turns the scroll position into a range of indexes, drops tiles outside it and builds
 * missing ones. Scrolling and resizing lead to placeRows as well. Tiles are kept by row index, so
 * they hold only for the current rows.
 */
#include "pages/library/library_list.h"

#include "theme/app_layouts.h"
#include "widgets/color_controls.h"
#include "theme/app_icon.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace gl {

namespace {
// Between a colour scheme's colours and its row's menu.
constexpr int kPreviewSpacing = 4;
} // namespace

LibraryListPanel::LibraryListPanel(LibraryListConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("LibraryListPanel"));
    auto *column = columnLayout(this, 0);

    auto *header = rowLayout(nullptr, kStyleSpacing, {12, 8, 4, 0});
    addHeading(header, config_.title, this)->setObjectName(QStringLiteral("libraryListTitle"));
    // This button is always there and looks for its callback on each click, while the import
    // button is decided once, here: without onImport, import_ stays null.
    add_ = new AppIconButton(icons::add, [this] { if (config_.onCreate) config_.onCreate(); }, this);
    add_->setObjectName(QStringLiteral("libraryAddButton"));
    header->addWidget(add_);
    if (config_.onImport) {
        import_ = new AppIconButton(icons::file_upload, [this] { config_.onImport(); }, this);
        import_->setObjectName(QStringLiteral("libraryImportButton"));
        header->addWidget(import_);
    }
    column->addLayout(header);
    column->addSpacing(8);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // placeRows depends on the viewport's height and the canvas's width, so both widgets are
    // watched for resizes.
    scroll_->viewport()->installEventFilter(this);
    canvas_ = new QWidget;
    canvas_->setAutoFillBackground(false);
    canvas_->installEventFilter(this);
    scroll_->setWidget(canvas_);
    column->addWidget(scroll_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
}

void LibraryListPanel::setRows(std::vector<LibraryRow> rows) {
    rows_ = std::move(rows);
    // Must come before placeRows, which builds only indexes that have no tile: a tile left over
    // would go on showing the old row's name and menu.
    dropRows();
    // Below the last row, room to scroll it clear of the status box.
    canvas_->setMinimumHeight(int(rows_.size()) * kRowHeight + StatusBoxPlace::kReach);
    // Equal minimum and maximum fix the height, for example 100 rows at 4000 plus kReach, while
    // the width still follows the scroll area.
    canvas_->setMaximumHeight(int(rows_.size()) * kRowHeight + StatusBoxPlace::kReach);
    placeRows();
}

void LibraryListPanel::setSelectedId(std::optional<QString> id) {
    selectedId_ = std::move(id);
    // Only built tiles need the change, since buildRow reads selectedId_ for later ones. With no
    // id, or one that no row has, no tile is selected.
    for (auto &[index, built] : tiles_) built.tile->setSelected(selectedId_ == rows_[size_t(index)].id);
}

// Returns null for an index out of range. The tile lasts only until its row leaves the view or
// setRows runs, so the pointer should not be kept.
AppListTile *LibraryListPanel::rowTile(int index) {
    if (index < 0 || index >= rowCount()) return nullptr;
    scroll_->ensureVisible(0, index * kRowHeight + kRowHeight / 2, 0, kRowHeight);
    // Called directly because the scroll bar sends no valueChanged when the row was already in
    // view.
    placeRows();
    auto it = tiles_.find(index);
    return it == tiles_.end() ? nullptr : it->second.tile;
}

AppPulldownButton *LibraryListPanel::rowMenu(int index) {
    if (!rowTile(index)) return nullptr;
    return tiles_.at(index).menu;
}

bool LibraryListPanel::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == canvas_ || watched == scroll_->viewport()) && event->type() == QEvent::Resize) placeRows();
    return QWidget::eventFilter(watched, event);
}

// The menu entries and the tap handler are tied to the index, not to the record's id, so a tile is
// right only while rows_ stays unchanged.
LibraryListPanel::Built LibraryListPanel::buildRow(int index) {
    const LibraryRow &row = rows_[size_t(index)];
    QList<AppPulldownButtonItem> items = config_.menuItems ? config_.menuItems(index) : QList<AppPulldownButtonItem>{};
    auto *menu = new AppPulldownButton(std::move(items));
    menu->setObjectName(QStringLiteral("libraryRowMenu"));
    QWidget *trailing = menu;
    ColorSchemePreview *preview = nullptr;
    if (row.scheme) {
        trailing = new QWidget;
        auto *layout = rowLayout(trailing, kPreviewSpacing);
        preview = new ColorSchemePreview(*row.scheme);
        layout->addWidget(preview);
        layout->addWidget(menu);
    }
    AppListTile::Options options;
    options.title = row.name;
    options.selected = selectedId_ == row.id;
    options.trailing = trailing;
    options.onTap = [this, index] {
        if (config_.onSelect) config_.onSelect(index);
    };
    auto *tile = new AppListTile(std::move(options), canvas_);
    tile->setObjectName(QStringLiteral("libraryRow"));
    return Built{tile, menu, preview};
}

// Builds the rows in view, drops the others.
void LibraryListPanel::placeRows() {
    // With a viewport 200 high scrolled to 100, first is 100 / 40 = 2 and last is 300 / 40 = 7,
    // which includes the rows cut off at either edge. An empty list gives last = -1, so every tile
    // is dropped and none is built.
    const int viewHeight = scroll_->viewport()->height();
    const int top = scroll_->verticalScrollBar()->value();
    const int first = std::max(0, top / kRowHeight);
    const int last = std::min(rowCount() - 1, (top + viewHeight) / kRowHeight);
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (it->first < first || it->first > last) {
            // Deleted later because one of the tile's own handlers may still be running; hiding
            // takes it off the screen at once.
            it->second.tile->deleteLater();
            it->second.tile->hide();
            it = tiles_.erase(it);
        } else {
            ++it;
        }
    }
    const int width = canvas_->width();
    for (int i = first; i <= last; ++i) {
        auto it = tiles_.find(i);
        if (it == tiles_.end()) it = tiles_.emplace(i, buildRow(i)).first;
        if (ColorSchemePreview *preview = it->second.preview) {
            // What the row leaves the colours: its margins and the gap before them, the name's
            // room, the gap before the menu and the menu.
            const QMargins margins = it->second.tile->layout()->contentsMargins();
            // Worked out on each pass, for kept tiles too, as the width may have changed. Say the
            // row is 300 wide with margins of 12, a gap of 8 and a menu of 32: 300 - 12 - 80 - 8 -
            // 4 - 32 - 12 leaves 152 for the colours.
            preview->showFitting(width - margins.left() - kNameRoom - AppListTile::kGap - kPreviewSpacing -
                                 it->second.menu->sizeHint().width() - margins.right());
        }
        it->second.tile->setGeometry(0, i * kRowHeight, width, kRowHeight);
        it->second.tile->show();
    }
}

void LibraryListPanel::dropRows() {
    for (auto &[index, built] : tiles_) {
        built.tile->hide();
        built.tile->deleteLater();
    }
    tiles_.clear();
}

} // namespace gl
