/*
 * Shows an effect's parameters as a column of editor rows and lets a row be dragged to another
 * place. The section changes no list itself: an edit, removal or drop goes to the owner through
 * actions_ with the row's position, and the rows follow when setParameters brings the resulting
 * list. Rows are matched to parameters by position alone, which is why the callbacks hold an
 * index. A drag passes through eventFilter as press, move and release, with its state kept in
 * pressed_, pressPos_ and dragging_.
 */
#include "pages/effect_editor/effect_parameters_section.h"

#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_kit.h"
#include "widgets/effect_parameter_editors.h"
#include "widgets/item_drag.h"
#include "widgets/plain_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace gl {

// The target is a gap in the old list, from 0 to its size, not a final index. Taking the item out
// moves the later gaps down by one, hence the decrement. For [A, B, C], moving 0 to gap 3 gives
// index 2 and [B, C, A]; moving 2 to gap 0 gives [C, A, B]. The early return also covers an empty
// list, where size() - 1 would wrap around.
std::vector<EffectParameter> reorderedParameters(const ReadOnlyList<EffectParameter> &list, size_t from, size_t to) {
    std::vector<EffectParameter> out = list.toVector();
    if (from >= out.size()) return out;
    if (from < to) --to;
    to = std::min(to, out.size() - 1);
    EffectParameter moved = std::move(out[from]);
    out.erase(out.begin() + std::ptrdiff_t(from));
    out.insert(out.begin() + std::ptrdiff_t(to), std::move(moved));
    return out;
}

EffectParametersSection::EffectParametersSection(const EffectColorScheme &scheme, QWidget *toolPanelArea,
                                                 EffectParametersActions actions, QWidget *parent)
    : QWidget(parent), scheme_(scheme), area_(toolPanelArea), actions_(std::move(actions)) {
    auto *column = columnLayout(this, 6);
    auto *header = new QHBoxLayout;
    auto *heading = new PlainLabel(AppLocalizations::current().effectParameterHeading(2), this);
    heading->setFont(AppTheme::font(TextStyle::headlineSmall));
    header->addWidget(heading);
    header->addStretch();
    add_ = new AppIconButton(icons::add, [this] {
        if (actions_.onAdd) actions_.onAdd();
    }, this);
    header->addWidget(add_);
    column->addLayout(header);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // In the smallest window an expanded row is wider than the column: it scrolls sideways then.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(false);
    list_ = columnLayout(content_, 8);
    // Rows are inserted in front of this stretch, which keeps them packed at the top.
    list_->addStretch();
    dropMarker_ = newDropMarker(content_);
    dropMarker_->setObjectName(QStringLiteral("parameterDropMarker"));
    // Like the marker, the image is a child of content_ outside its layout: it is placed by hand
    // in the rows' coordinates and scrolls with them.
    dragImage_ = new QLabel(content_);
    dragImage_->setObjectName(QStringLiteral("parameterDragImage"));
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragImage_->hide();
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
}

EffectParameterEditor *EffectParametersSection::rowEditor(int i) const {
    return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)].editor : nullptr;
}

QWidget *EffectParametersSection::rowWidget(int i) const {
    return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)].widget : nullptr;
}

void EffectParametersSection::setParameters(const EffectColorScheme &scheme,
                                            const ReadOnlyList<EffectParameter> &parameters) {
    scheme_ = scheme;
    // A drag under way holds a row index that the new list may give to another parameter, so it
    // ends first. Surplus rows then go from the end, which keeps the indices in the remaining
    // rows' callbacks valid.
    endDrag();
    while (rows_.size() > parameters.size()) {
        delete rows_.back().widget;
        rows_.pop_back();
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i < rows_.size()) {
            rows_[i].editor->setConfiguration(scheme_, parameters[i]);
            continue;
        }
        auto *row = new QWidget(content_);
        auto *layout = rowLayout(row, 4);
        // The whole row drags (a press its editors leave to it); the handle shows where.
        auto *handle = new AppIcon(icons::drag_handle, 16, AppTheme::disabledTextColor(), row);
        handle->setCursor(Qt::OpenHandCursor);
        row->installEventFilter(this);
        layout->addWidget(handle, 0, Qt::AlignTop);
        auto *editor = new EffectParameterEditor(
            scheme_, parameters[i],
            [this, i](const EffectParameter &p) {
                if (actions_.onChange) actions_.onChange(i, p);
            },
            nullptr, area_,
            [this, i] {
                // After the click: the removal deletes the row that holds the button.
                QTimer::singleShot(0, this, [this, i] {
                    if (actions_.onRemove) actions_.onRemove(i);
                });
            },
            row);
        layout->addWidget(editor, 1);
        list_->insertWidget(int(i), row);
        rows_.push_back({row, handle, editor});
    }
}

// Counts the rows whose centre lies above the point, which gives a gap from 0 to the row count.
// With centres at 19, 67 and 115, a y of 70 gives 2, the gap before the third row.
size_t EffectParametersSection::dropPosition(int contentY) const {
    size_t position = 0;
    for (const Row &row : rows_)
        if (row.widget->geometry().center().y() < contentY) ++position;
    return position;
}

// The marker goes to the middle of the spacing: with a spacing of 8, 4 above the row's top, or 4
// past the end of the last row. QRect::bottom() is the last pixel inside the row, hence the + 1.
void EffectParametersSection::showDropMarker(size_t position) {
    int y = 0;
    if (!rows_.empty())
        y = position < rows_.size() ? rows_[position].widget->geometry().top() - list_->spacing() / 2
                                    : rows_.back().widget->geometry().bottom() + 1 + list_->spacing() / 2;
    showDropMarkerAt(dropMarker_, y);
}

void EffectParametersSection::endDrag() {
    pressed_.reset();
    dragging_ = false;
    dropMarker_->hide();
    dragImage_->hide();
}

bool EffectParametersSection::eventFilter(QObject *watched, QEvent *event) {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row &r) { return r.widget == watched; });
    if (it == rows_.end()) return QWidget::eventFilter(watched, event);
    const size_t index = size_t(it - rows_.begin());
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) break;
        pressed_ = index;
        pressPos_ = mouse->globalPosition().toPoint();
        dragging_ = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // An empty pressed_ differs from any index, so after endDrag a move with the button still
        // down drags nothing.
        if (pressed_ != index || !(mouse->buttons() & Qt::LeftButton)) break;
        const QPoint global = mouse->globalPosition().toPoint();
        // Below the start distance the press is still a click. Once passed, dragging_ stays set
        // even if the pointer comes back.
        if (!dragging_ && (global - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            // The row as it looks, carried under the pointer.
            dragImage_->setPixmap(it->widget->grab());
            dragImage_->resize(it->widget->size());
            dragImage_->raise();
            dragImage_->show();
        }
        if (!dragging_) return true;
        // The image follows the pointer vertically and keeps the row's own left edge.
        const QPoint at = it->widget->geometry().topLeft() + QPoint(0, global.y() - pressPos_.y());
        dragImage_->move(at);
        dragImage_->raise();
        // Over the carried row, so the drop place shows wherever the row is held.
        showDropMarker(dropPosition(content_->mapFromGlobal(global).y()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (pressed_ != index || mouse->button() != Qt::LeftButton) break;
        // Read before endDrag, which resets it.
        const bool dropped = dragging_;
        endDrag();
        if (!dropped) return true;
        // This is a gap again: for row 1, gap 1 lies just before it and gap 2 just after, so both
        // leave the order as it is.
        const size_t to = dropPosition(content_->mapFromGlobal(mouse->globalPosition().toPoint()).y());
        // A drop on the row's own place (before or after it) moves nothing. After the
        // release: the new list rebuilds the rows.
        if (to != index && to != index + 1 && actions_.onReorder)
            QTimer::singleShot(0, this, [this, index, to] {
                if (actions_.onReorder) actions_.onReorder(index, to);
            });
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace gl
