#include "pages/effect_editor/effect_parameters_section.h"

#include "l10n/app_localizations.h"
#include "widgets/app_kit.h"
#include "widgets/effect_parameter_editors.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace gl {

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
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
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
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(content_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    list_->addStretch();
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
}

EffectParameterEditor *EffectParametersSection::rowEditor(int i) const {
    return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)].editor : nullptr;
}

QWidget *EffectParametersSection::dragHandle(int i) const {
    return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)].handle : nullptr;
}

void EffectParametersSection::setParameters(const EffectColorScheme &scheme,
                                            const ReadOnlyList<EffectParameter> &parameters) {
    scheme_ = scheme;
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
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto *handle = new AppIcon(icons::drag_handle, 16, AppTheme::disabledTextColor(), row);
        handle->setCursor(Qt::OpenHandCursor);
        handle->installEventFilter(this);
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

size_t EffectParametersSection::dropPosition(int contentY) const {
    size_t position = 0;
    for (const Row &row : rows_)
        if (row.widget->geometry().center().y() < contentY) ++position;
    return position;
}

bool EffectParametersSection::eventFilter(QObject *watched, QEvent *event) {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row &r) { return r.handle == watched; });
    if (it != rows_.end()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            dragging_ = size_t(it - rows_.begin());
            it->handle->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && dragging_) {
            const size_t from = *dragging_;
            dragging_.reset();
            it->handle->setCursor(Qt::OpenHandCursor);
            const QPoint inContent = content_->mapFromGlobal(mouse->globalPosition().toPoint());
            const size_t to = dropPosition(inContent.y());
            // A drop on the row's own place (before or after it) moves nothing.
            if (to != from && to != from + 1 && actions_.onReorder) actions_.onReorder(from, to);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace gl
