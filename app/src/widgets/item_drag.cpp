/*
 * Makes and places the thin line that marks where a dragged item would land.
 */
#include "widgets/item_drag.h"

#include "theme/app_theme.h"

namespace gl {

QWidget *newDropMarker(QWidget *itemsParent) {
    auto *marker = new QWidget(itemsParent);
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::primary().name()));
    marker->hide();
    return marker;
}

void showDropMarkerAt(QWidget *marker, int y) {
    // Covers the rows y - 1 and y: 50 gives 49 and 50.
    marker->setGeometry(0, std::max(0, y - 1), marker->parentWidget()->width(), 2);
    marker->raise();
    marker->show();
}

} // namespace gl
