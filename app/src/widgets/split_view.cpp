#include "widgets/split_view.h"

#include "theme/app_theme.h"

#include <QPainter>

#include <algorithm>

namespace gl {

namespace {

// The divider: three short grooves in the middle of a narrow strip.
class GroovedHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::backgroundColorD2());
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        for (int i = -1; i <= 1; ++i) {
            p.fillRect(QRectF(c.x() + i * 2.5 - 0.5, c.y() - 12, 1, 24), AppTheme::backgroundColorL2());
        }
    }
};

} // namespace

SplitView::SplitView(int initialFirstWidth, QWidget *parent)
    : QSplitter(Qt::Horizontal, parent), initialFirstWidth_(initialFirstWidth) {
    setHandleWidth(9);
    setChildrenCollapsible(false);
}

QSplitterHandle *SplitView::createHandle() { return new GroovedHandle(orientation(), this); }

void SplitView::resizeEvent(QResizeEvent *event) {
    QSplitter::resizeEvent(event);
    // The divider's place is not stored: every new page starts the first area at its width.
    if (!sized_ && count() == 2 && width() > 0) {
        sized_ = true;
        setSizes({initialFirstWidth_, std::max(0, width() - initialFirstWidth_ - handleWidth())});
    }
}

} // namespace gl
