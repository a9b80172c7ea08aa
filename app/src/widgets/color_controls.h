// The small colour controls the colour editors share: swatches, a scheme's role colours,
// the picker of the "Color" tool panels, the hex box and the RGB row with its picker.
#pragma once

#include "engine/api/effect_color.h"
#include "widgets/delayed_report.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace gl {

class AppTextBox;
class ToolPanelBuilder;
class ToolPanelController;

enum class ColorBoxShape { circle, square };

// A box `size` wide and high filled with one colour.
class ColorBox : public QWidget {
    Q_OBJECT
public:
    ColorBox(double size, ColorBoxShape shape, const QColor &color, QWidget *parent = nullptr);
    QColor color() const { return color_; }
    ColorBoxShape shape() const { return shape_; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorBoxShape shape_;
    QColor color_;
};

// A 15-px square swatch that can be tapped; selected, its surrounding area is lighter.
class SelectableColorBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 3;

    SelectableColorBox(const QColor &color, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    ColorBox *box() const { return box_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ColorBox *box_;
    bool selected_;
    std::function<void()> onTap_;
};

// One row of 15-px circles: the scheme's role colours except custom, in role order.
class ColorSchemePreview : public QWidget {
    Q_OBJECT
public:
    explicit ColorSchemePreview(const EffectColorScheme &scheme, QWidget *parent = nullptr);
    QList<ColorBox *> boxes() const { return boxes_; }
    // Shows the first circles that fit in `width` (at least one), in role order; the others are
    // hidden until it is called again with more room.
    void showFitting(int width);

private:
    QList<ColorBox *> boxes_;
};

// A part of the picker that shows the current colour and reports the colour under the
// pointer while the left button is down on it.
class HsvPickArea : public QWidget {
    Q_OBJECT
public:
    void setHsv(const QColor &hsv);
    // The colour under a point of the widget.
    virtual QColor pick(QPointF position) const = 0;

protected:
    HsvPickArea(const QColor &hsv, std::function<void(const QColor &)> onPicked, QWidget *parent);
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

    QColor hsv_;

private:
    std::function<void(const QColor &)> onPicked_;
};

// The picker's hue-and-saturation wheel; value stays as given.
class ColorWheel : public HsvPickArea {
    Q_OBJECT
public:
    ColorWheel(const QColor &hsv, std::function<void(const QColor &)> onPicked, QWidget *parent = nullptr);
    // Hue by angle, saturation by distance.
    QColor pick(QPointF position) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double radius() const;
};

// The picker's lightness (HSV value) slider; its thumb shows the current colour.
class LightnessSlider : public HsvPickArea {
    Q_OBJECT
public:
    LightnessSlider(const QColor &hsv, std::function<void(const QColor &)> onPicked, QWidget *parent = nullptr);
    // Value by the distance along the track; the height does not count.
    QColor pick(QPointF position) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A six-digit hex colour box: hex digits only, upper case, completed when it loses focus.
class HexColorField : public QWidget {
    Q_OBJECT
public:
    HexColorField(const QColor &color, std::function<void(const QColor &)> onChanged, int width,
                  QWidget *parent = nullptr);
    // A new configuration: a colour that differs from the last one replaces the text.
    void setColor(const QColor &color);
    QString text() const;
    QLineEdit *lineEdit() const;
    // Typed text not committed yet that names another colour is committed now, as leaving
    // the box would; false when there was none.
    bool commitTyped();
    // The committed form of a box's text: three digits doubled, then padded with 0 to six.
    static QString completeHex(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commit();

    QColor color_;
    std::function<void(const QColor &)> onChanged_;
    AppTextBox *box_;
};

// The picker of the "Color" tool panels: wheel, lightness slider, swatch and hex box.
class ColorPanel : public QWidget {
    Q_OBJECT
public:
    ColorPanel(const QColor &color, std::function<void(const QColor &)> onChanged, QWidget *parent = nullptr);
    // A new configuration: a colour that differs from the last one resets the picked colour.
    void setColor(const QColor &color);
    QColor hsvColor() const { return hsv_; }
    ColorWheel *wheel() const { return wheel_; }
    LightnessSlider *slider() const { return slider_; }
    HexColorField *hexField() const { return hex_; }
    ColorBox *swatch() const { return swatch_; }

private:
    void picked(const QColor &hsv);
    void showHsv();

    QColor color_;
    QColor hsv_;
    std::function<void(const QColor &)> onChanged_;
    ColorWheel *wheel_;
    LightnessSlider *slider_;
    ColorBox *swatch_;
    HexColorField *hex_;
};

// One RGB colour as a hex box and a swatch that opens a ColorPanel in a tool panel; a change
// is reported 200 ms after the last one, and not at all when the editor closes first. What is
// pending (typed hex text included) is handed on at once when a navigation is asked for
// (AppNavigation::navigationRequested) and when its holder calls flush() before a switch.
class RgbColorEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReportDelayMs = 200;

    // `toolPanelArea` is the area the panel stays inside.
    RgbColorEditor(const RgbColor &color, std::function<void(const RgbColor &)> onChanged,
                   ToolPanelController *toolPanelController, QWidget *toolPanelArea, QWidget *parent = nullptr);
    // A new configuration: only a colour that differs from the last one replaces the working copy.
    void setColor(const RgbColor &color);
    RgbColor color() const { return color_; }
    HexColorField *hexField() const { return hex_; }
    ColorBox *swatch() const { return swatch_; }
    ToolPanelBuilder *toolPanelBuilder() const { return builder_; }
    // The open panel's picker, if any.
    ColorPanel *colorPanel() const { return panel_; }
    bool isReportPending() const { return pending_.isPending(); }
    int reportRemainingMs() const { return pending_.remainingMs(); }
    // Reports a pending change now.
    void flush();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void colorChanged(const QColor &color);

    RgbColor config_;
    RgbColor color_;
    std::function<void(const RgbColor &)> onChanged_;
    ToolPanelController *controller_;
    HexColorField *hex_;
    ColorBox *swatch_ = nullptr;
    ToolPanelBuilder *builder_;
    QPointer<ColorPanel> panel_;
    DelayedReport pending_;
};

} // namespace gl
