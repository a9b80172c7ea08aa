// The root page navigator below the title bar, with its layers from bottom to top:
// pages, tool panels, dialogs (each on a barrier that covers the host, so the title
// bar above stays usable) and the status box above everything.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace gl {

class OverlayHost : public QWidget {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget *parent = nullptr);

    // The nearest host above a widget (a widget inside a dialog finds the host of the dialog).
    static OverlayHost *of(const QWidget *widget);

    // Pages: a navigation stack; the top page fills the host.
    void pushPage(QWidget *page);
    void replacePages(QWidget *page); // clears the stack
    void popPage();
    QWidget *currentPage() const;
    int pageCount() const { return pages_.size(); }
    QWidget *pageAt(int index) const { return index >= 0 && index < pages_.size() ? pages_[index].data() : nullptr; }

    // Tool panels: positioned by their owner, kept above pages and below dialogs.
    void addToolPanel(QWidget *panel);

    // Dialogs: the barrier covers the host and swallows input; content is centred on it.
    // Returns the barrier; destroying it (or closeDialog) removes the dialog.
    QWidget *openDialog(QWidget *content);
    void closeDialog(QWidget *barrier);
    QList<QWidget *> openDialogs() const;

    // The status box: bottom left, `margin` from both edges, above everything.
    void setStatusWidget(QWidget *status, int margin = 20);

signals:
    void pagesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restack();
    void layoutChildren();

    QList<QPointer<QWidget>> pages_;
    QList<QPointer<QWidget>> toolPanels_;
    QList<QPointer<QWidget>> dialogs_;
    QPointer<QWidget> status_;
    int statusMargin_ = 20;
};

} // namespace gl
