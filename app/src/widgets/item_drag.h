// Reordering a list by dragging one of its items with the left button: a press picks the
// item, a move past the start distance starts the drag, the release drops it, or was a tap.
// The list passes its items' mouse events to filter() and says what each step shows.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QPointer>

#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace gl {

// The line that shows where a dragged item would land, over the items' parent; hidden.
QWidget *newDropMarker(QWidget *itemsParent);
// Shows the marker across its parent at `y`.
void showDropMarkerAt(QWidget *marker, int y);

// Where a drop before item `index` of a column is shown: that item's top, below the last past the end.
template <typename Item>
int dropLineY(const std::vector<Item *> &items, int index) {
    if (items.empty()) return 0;
    return index < int(items.size()) ? items[size_t(index)]->geometry().top() : items.back()->geometry().bottom() + 1;
}

// The index an item dropped at `y` (in the items' parent) lands at: the items whose middle lies above y.
template <typename Item>
int dropIndexOf(const std::vector<Item *> &items, int y) {
    return int(
        std::count_if(items.begin(), items.end(), [y](Item *item) { return item->geometry().center().y() < y; }));
}

template <typename Item>
class ItemDrag {
public:
    struct Steps {
        std::function<void(Item *item)> started;
        std::function<void(QPoint global)> moved; // every move of a drag, its first included
        std::function<void()> released;           // a drop or a tap
        std::function<void(Item *item, QPoint global)> dropped;
    };

    explicit ItemDrag(Steps steps) : steps_(std::move(steps)) {}

    // Forgets the press (the items are made anew).
    void reset() {
        pressed_ = nullptr;
        dragging_ = false;
    }

    // Whether the event is taken; none for one the drag leaves to the list.
    std::optional<bool> filter(Item *item, QEvent *event) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                pressed_ = item;
                pressPos_ = mouse->globalPosition().toPoint();
                dragging_ = false;
            }
            return std::nullopt;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (pressed_ != item || !(mouse->buttons() & Qt::LeftButton)) return std::nullopt;
            const QPoint global = mouse->globalPosition().toPoint();
            if (!dragging_ && (global - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                dragging_ = true;
                steps_.started(item);
            }
            if (dragging_) steps_.moved(global);
            return dragging_;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (pressed_ != item || mouse->button() != Qt::LeftButton) return std::nullopt;
            const bool dropped = dragging_;
            reset();
            steps_.released();
            if (!dropped) return std::nullopt;
            steps_.dropped(item, mouse->globalPosition().toPoint());
            return true;
        }
        default:
            return std::nullopt;
        }
    }

private:
    Steps steps_;
    QPointer<Item> pressed_;
    QPoint pressPos_;
    bool dragging_ = false;
};

} // namespace gl
