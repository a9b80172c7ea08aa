// The frameless window's own title bar: 35 high in 0xFF282828, a move area with the
// application's name, and the minimise, maximise-or-restore and close buttons.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace gl {

// One caption button: transparent at rest, its own hover and press backgrounds.
class WindowButton : public QWidget {
    Q_OBJECT
public:
    enum class Kind { minimize, maximize, restore, close };
    WindowButton(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return kind_; }
    void setKind(Kind kind) { kind_ = kind; update(); }
    void setRestColor(QColor color) { rest_ = color; update(); }
    QColor restColor() const { return rest_; }
    QColor backgroundColor() const; // the background for the current hover/press state
    QColor iconColor() const;       // the glyph colour for the current hover/press state

    QSize sizeHint() const override { return {46, 35}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Kind kind_;
    QColor rest_;
    bool hovered_ = false;
    bool pressed_ = false;
};

// The row of the three buttons. The middle one shows maximise or restore by the window's
// state when the row was last built; the icons are white while the application is active.
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    explicit WindowButtons(QWidget *parent = nullptr);

    WindowButton *minimizeButton() const { return minimize_; }
    WindowButton *maximizeButton() const { return maximize_; }
    WindowButton *closeButton() const { return close_; }
    std::optional<Qt::ApplicationState> lifecycleState() const { return lifecycle_; }

    void maximizeOrRestore();
    void rebuild();
    // As the application reports its state changes.
    void setLifecycleState(Qt::ApplicationState state);

private:
    WindowButton *minimize_;
    WindowButton *maximize_;
    WindowButton *close_;
    std::optional<Qt::ApplicationState> lifecycle_;
};

// Drag moves the window (the system's move, or by hand where the system refuses);
// a double click maximises or restores it.
class WindowMoveArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowMoveArea(QWidget *parent = nullptr);
    QLabel *titleLabel() const { return title_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QLabel *title_;
    std::optional<QPoint> dragOffset_; // cursor minus window origin, for the manual move
};

class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 35;
    explicit TitleBar(QWidget *parent = nullptr);
    WindowMoveArea *moveArea() const { return moveArea_; }
    WindowButtons *buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WindowMoveArea *moveArea_;
    WindowButtons *buttons_;
};

} // namespace gl
