/*
 * Stacks child widgets in one area and keeps them sized and in order. Each way of adding a child
 * calls restack, because a new child lands on top of its siblings, and resizes go through
 * layoutChildren. The lists hold QPointers, so a widget destroyed elsewhere leaves a null entry
 * that the loops skip. Removal uses deleteLater, so a page or dialog can ask for its own end from
 * one of its handlers.
 */
#include "widgets/overlay_host.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace gl {

namespace {

// Covers the host under an open dialog: dims it and takes every click and key.
class DialogBarrier : public QWidget {
public:
    explicit DialogBarrier(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(this);
        layout->setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 0x8A));
    }
    // Dialogs close through their own buttons only: outside clicks and Escape do nothing.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void keyPressEvent(QKeyEvent *e) override { e->accept(); }
};

} // namespace

OverlayHost::OverlayHost(QWidget *parent) : QWidget(parent) {}

OverlayHost *OverlayHost::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *host = qobject_cast<OverlayHost *>(const_cast<QWidget *>(w))) return host;
    return nullptr;
}

void OverlayHost::pushPage(QWidget *page) {
    page->setParent(this);
    // Must come before the append, after which currentPage() would be the new page.
    if (auto *current = currentPage()) current->hide();
    pages_.append(page);
    page->setGeometry(rect());
    page->show();
    restack();
    emit pagesChanged();
}

void OverlayHost::replacePages(QWidget *page) {
    for (auto &p : pages_)
        if (p) {
            p->hide();
            p->deleteLater();
        }
    pages_.clear();
    pushPage(page);
}

void OverlayHost::popPage() {
    if (pages_.isEmpty()) return;
    if (auto page = pages_.takeLast()) page->deleteLater();
    if (auto *current = currentPage()) {
        // layoutChildren sizes just the top page, so this one may have missed resizes while it was
        // covered.
        current->setGeometry(rect());
        current->show();
    }
    emit pagesChanged();
}

QWidget *OverlayHost::currentPage() const {
    // Null entries at the end are passed over, so the page below a destroyed one becomes current;
    // pageCount() still counts them.
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it)
        if (*it) return *it;
    return nullptr;
}

void OverlayHost::addToolPanel(QWidget *panel) {
    panel->setParent(this);
    toolPanels_.append(panel);
    panel->show();
    restack();
}

QWidget *OverlayHost::openDialog(QWidget *content) {
    auto *barrier = new DialogBarrier(this);
    barrier->layout()->addWidget(content);
    barrier->setGeometry(rect());
    dialogs_.append(barrier);
    barrier->installEventFilter(this);
    barrier->show();
    // Keys go to the focus widget; moving the focus here keeps them from the page below.
    barrier->setFocus();
    restack();
    return barrier;
}

void OverlayHost::closeDialog(QWidget *barrier) {
    dialogs_.removeAll(barrier);
    if (barrier) barrier->deleteLater();
}

QList<QWidget *> OverlayHost::openDialogs() const {
    QList<QWidget *> out;
    for (const auto &d : dialogs_)
        if (d) out.append(d);
    return out;
}

void OverlayHost::setStatusWidget(QWidget *status, int margin) {
    status->setParent(this);
    status_ = status;
    statusMargin_ = margin;
    status->installEventFilter(this);
    status->show();
    layoutChildren();
    restack();
}

void OverlayHost::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Destroy) dialogs_.removeAll(static_cast<QWidget *>(watched));
    // A changed size hint arrives as LayoutRequest; a new height also moves the top edge, since
    // the box hangs from the bottom.
    if (watched == status_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        layoutChildren();
    return QWidget::eventFilter(watched, event);
}

void OverlayHost::layoutChildren() {
    if (auto *page = currentPage()) page->setGeometry(rect());
    for (auto &d : dialogs_)
        if (d) d->setGeometry(rect());
    if (status_) {
        const QSize s = status_->sizeHint().expandedTo(status_->minimumSizeHint());
        // A host height of 600, a margin of 20 and a box 40 high give a top of 540.
        status_->setGeometry(statusMargin_, height() - statusMargin_ - s.height(), s.width(), s.height());
    }
}

// What is raised last lies highest, so the order of these steps is the order of the layers, and
// later dialogs cover earlier ones.
void OverlayHost::restack() {
    for (auto &p : toolPanels_)
        if (p) p->raise();
    for (auto &d : dialogs_)
        if (d) d->raise();
    if (status_) status_->raise();
}

} // namespace gl
