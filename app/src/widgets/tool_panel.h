// Tool panels: small floating panels next to the control that opens them (the anchor),
// with a title bar to drag them by and a close button, kept inside a given area of the
// page. They live on the tool-panel layer of the nearest OverlayHost.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace gl {

class OverlayHost;
class ToolPanelBuilder;

// What code below an anchor uses to show or hide that anchor's panel.
class ToolPanel : public QObject {
    Q_OBJECT
public:
    ToolPanel(std::function<void()> onShow, std::function<void()> onHide, QObject *parent)
        : QObject(parent), onShow_(std::move(onShow)), onHide_(std::move(onHide)) {}
    void show() { onShow_(); }
    void hide() { onHide_(); }
    // The nearest panel above `from`; throws when there is none.
    static ToolPanel &of(const QObject *from);

private:
    std::function<void()> onShow_;
    std::function<void()> onHide_;
};

// The floating box: title bar (35 high) and the content, on 0xFF282828 with rounded corners.
class ToolPanelWidget : public QWidget {
    Q_OBJECT
public:
    ToolPanelWidget(const QString &title, QWidget *parent = nullptr);
    void setContent(QWidget *content);
    QWidget *titleBar() const { return titleBar_; }
    QWidget *closeButton() const { return close_; }
    QWidget *content() const { return content_; }

signals:
    void closeRequested();
    void dragged(QPoint delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *titleBar_;
    QWidget *close_;
    QPointer<QWidget> content_;
    std::optional<QPoint> dragFrom_;
};

class ToolPanelBuilder : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(QWidget *parent)>;

    ToolPanelBuilder(QString title, Builder panelBuilder, Builder childBuilder, QWidget *bounds, double width,
                     double height, QWidget *parent = nullptr);
    ~ToolPanelBuilder() override;

    ToolPanel *toolPanel() const { return toolPanel_; }
    QWidget *anchor() const { return anchor_; }
    ToolPanelWidget *panel() const { return panel_; } // only while shown
    bool isPanelShown() const { return panel_ != nullptr; }
    QPointF position() const { return position_; }
    std::optional<QRectF> bounds() const { return bounds_; }

    void setTitle(const QString &title) { title_ = title; }
    void setPanelSize(double width, double height);
    // Builds the open panel's content again (when its owner's state changed).
    void rebuildPanel();

    QPointF clampPosition(QPointF offset) const;
    // Measures the anchor (window coordinates) and the bounds (host coordinates).
    void measure();
    QPointF anchorPosition() const { return anchorPosition_; }
    // True from the first measure after the first frame: window resizes are followed from then on.
    bool followsWindow() const { return !observedWindow_.isNull(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showPanel();
    void hidePanel();
    void dragBy(QPoint delta);
    void place();

    QString title_;
    Builder panelBuilder_;
    QWidget *anchor_;
    QPointer<QWidget> boundsWidget_;
    double width_, height_;
    ToolPanel *toolPanel_;
    QPointer<ToolPanelWidget> panel_;
    std::optional<QRectF> bounds_;
    QPointF position_{0, 0};
    QPointF anchorPosition_{0, 0};
    QSize viewSize_{0, 0};
    QPointer<QWidget> observedWindow_;
};

// Lets an editor keep at most one of its tool panels open.
class ToolPanelController {
public:
    // Hides the panel shown before, then shows the one of the anchor above `context`.
    void show(const QObject *context);
    void hide();
    ToolPanel *current() const { return current_; }

private:
    QPointer<ToolPanel> current_;
};

} // namespace gl
