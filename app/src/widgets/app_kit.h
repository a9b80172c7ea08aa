// The shared widget kit: thin controls with the application's fixed looks.
#pragma once

#include "theme/app_icon.h"
#include "theme/app_spacer.h"
#include "theme/app_theme.h"
#include "widgets/plain_label.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QHBoxLayout;
class QVBoxLayout;

namespace gl {

using Action = std::function<void()>;

// The setter of a value a widget paints from: a new value repaints the widget, an equal one
// changes nothing.
template <typename T>
void repaintOnChange(QWidget *widget, T &field, const T &value) {
    if (field == value) return;
    field = value;
    widget->update();
}

// Where the status box (shell/status_widget.h) lies over every page and dialog: 250 × 60, 20 from
// the window's left and bottom edges. The last rows of a list and a page's buttons at its foot
// keep clear of it.
struct StatusBoxPlace {
    static constexpr int kMargin = 20;
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 60;
    static constexpr int kReach = kMargin + kHeight; // how far above the window's bottom edge it reaches
    static QRect in(QSize window) { return {kMargin, window.height() - kReach, kWidth, kHeight}; }
};

// The standard raised button; without an action it is disabled.
class AppButton : public QPushButton {
    Q_OBJECT
public:
    explicit AppButton(const QString &label, Action onPressed = {}, QWidget *parent = nullptr);
    void setOnPressed(Action onPressed);
    bool hasAction() const { return static_cast<bool>(onPressed_); }

private:
    Action onPressed_;
};

// A flat button around an AppIcon (or another small child), with a light hover shade;
// without an action it neither reacts nor highlights.
class AppIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AppIconButton(QWidget *icon, Action onPressed = {}, std::optional<QMargins> padding = std::nullopt,
                           QWidget *parent = nullptr);
    AppIconButton(char16_t glyph, Action onPressed, QWidget *parent = nullptr);
    void setOnPressed(Action onPressed);
    bool hasAction() const { return static_cast<bool>(onPressed_); }
    bool isHighlighted() const { return hovered_ && hasAction(); }
    QWidget *iconWidget() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *icon_;
    Action onPressed_;
    QMargins padding_;
    bool hovered_ = false;
};

enum class AppLabelStyle { normal, bold };

class AppLabel : public PlainLabel {
    Q_OBJECT
public:
    explicit AppLabel(const QString &text, AppLabelStyle style = AppLabelStyle::normal, QWidget *parent = nullptr);
};

// An underlined light-blue text that runs its action when clicked.
class AppLinkButton : public PlainLabel {
    Q_OBJECT
public:
    AppLinkButton(const QString &label, Action onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Action onTap_;
};

// An input filter: given the text before and after an edit, gives the text to keep.
using InputFilter = std::function<QString(const QString &before, const QString &after)>;

struct AppTextBoxOptions {
    QString placeholder;
    int maxLines = 1;
    std::optional<int> maxLength;
    QList<InputFilter> inputFormatters;
    std::optional<QMargins> contentPadding;
    bool noFill = false;
    bool autofocus = false;
    bool obscureText = false;
    std::optional<QFont> style;
    std::function<void(const QString &)> onChanged;
    std::function<void(const QString &)> onSubmitted;
};

// The text field: one line (Enter submits) or several. Without a caller-held text
// it keeps its own; text()/setText() are the holder.
class AppTextBox : public QWidget {
    Q_OBJECT
public:
    explicit AppTextBox(AppTextBoxOptions options = {}, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QWidget *editor() const;
    QLineEdit *lineEdit() const { return line_; }
    QPlainTextEdit *plainTextEdit() const { return multi_; }
    void focusEditor();

signals:
    void textEdited(const QString &text);
    void submitted(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyFilters(const QString &after);

    AppTextBoxOptions options_;
    QLineEdit *line_ = nullptr;
    QPlainTextEdit *multi_ = nullptr;
    QString lastText_;
    bool filtering_ = false;
    bool focusedOnce_ = false;
};

// A checkbox with a label that keeps its own value from its creation: a click on the
// box or the label flips it, redraws, then reports the new value.
class AppCheckbox : public QWidget {
    Q_OBJECT
public:
    AppCheckbox(bool value, std::function<void(bool)> onChanged, QWidget *label, QWidget *parent = nullptr);
    bool value() const { return value_; }
    QWidget *box() const { return box_; }
    QWidget *label() const { return label_; }
    void toggle();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool value_;
    std::function<void(bool)> onChanged_;
    QWidget *box_;
    QWidget *label_;
};

// An on/off switch 20 high; shows the value given and keeps none of its own.
class AppToggle : public QAbstractButton {
    Q_OBJECT
public:
    AppToggle(bool value, std::function<void(bool)> onChanged = {}, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const { return value_; }
    void setOnChanged(std::function<void(bool)> onChanged);
    QSize sizeHint() const override { return {36, 20}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
    void checkStateSet() override {}

private:
    bool value_;
    std::function<void(bool)> onChanged_;
};

// A continuous slider over doubles; shows the value given.
class AppSlider : public QSlider {
    Q_OBJECT
public:
    AppSlider(double value, double min, double max, std::function<void(double)> onChanged = {},
              QWidget *parent = nullptr);
    void setValueF(double value);
    double valueF() const;
    void setOnChanged(std::function<void(double)> onChanged);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kSteps = 10000;
    double min_, max_;
    std::function<void(double)> onChanged_;
    bool settingValue_ = false;
};

// An icon whose tooltip shows above it.
class AppTooltip : public QWidget {
    Q_OBJECT
public:
    AppTooltip(AppIcon *icon, const QString &message, QWidget *parent = nullptr);
    QString message() const { return message_; }
    // An empty message shows no tooltip.
    void setMessage(const QString &message) { message_ = message; }

protected:
    bool event(QEvent *event) override;

private:
    QString message_;
};

// A circular progress indicator that turns without a value.
class AppProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit AppProgressRing(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int timer_ = 0;
    int phase_ = 0;
};

// A label shortened with an ellipsis to fit on one line; shortened, its tooltip is the whole
// text. It asks for no width of its own, so a long name beside buttons never squeezes them.
class ElidedLabel : public PlainLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return full_; }
    QString shownText() const;
    bool isElided() const { return shownText() != full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();
    QString full_;
};

// A tooltip that shows a text character for character and wraps it, even a long run without
// blanks, instead of running off the screen.
QString wrappingToolTip(const QString &text);

// For a widget that takes the pointer over a shortened label (the label lets it through): shows
// the label's whole text for a tooltip event. True when it did.
bool showElidedToolTip(QEvent *event, const ElidedLabel *label, QWidget *owner);

// A row title, shortened with an ellipsis, optionally over a freely wrapping subtitle.
class AppListTileText : public QWidget {
    Q_OBJECT
public:
    explicit AppListTileText(const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);
    ElidedLabel *title() const { return title_; }

private:
    ElidedLabel *title_;
};

// The side column of an editor page: `width` wide where the page has room, narrower (never
// wider) in a small window, so that its controls stay inside the window; the page's free area
// beside it gives up its width first.
class SideColumn : public QWidget {
    Q_OBJECT
public:
    explicit SideColumn(int width, QWidget *parent = nullptr);
    QSize sizeHint() const override;

private:
    int width_;
};

// A title in the headline font.
PlainLabel *headline(const QString &text, QWidget *parent = nullptr);
// A header row's title in the headline font, at its left end: the row's free space follows it.
PlainLabel *addHeading(QBoxLayout *row, const QString &text, QWidget *parent = nullptr);

// Editors' preview areas and side columns are drawn on black.
void paintBlack(QWidget *widget);

// The head of an item editor's side column, put into `row` and that into `column`: the
// item's name, shortened, then Undo and Save (disabled until they have an action).
struct EditorTitleRow {
    ElidedLabel *title;
    AppButton *undo;
    AppButton *save;
};
EditorTitleRow addEditorTitleRow(QBoxLayout *column, QBoxLayout *row, QWidget *parent, const QString &titleName,
                                 TextStyle font, Action onUndo = {}, Action onSave = {});

// A selectable list row; the whole row is one tap area.
class AppListTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString subtitle;
        Action onTap;
        std::optional<Qt::CursorShape> cursor;
        bool selected = false;
        QWidget *leading = nullptr;
        QWidget *trailing = nullptr;
    };
    // Between the leading part, the title and the trailing part.
    static constexpr int kGap = 8;
    explicit AppListTile(Options options, QWidget *parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    ElidedLabel *titleLabel() const { return text_->title(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Action onTap_;
    bool selected_;
    AppListTileText *text_ = nullptr;
};

// A page scaffold on the scaffold background; the body comes from the builder.
class AppScaffold : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(AppScaffold *scaffold)>;
    explicit AppScaffold(Builder builder, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A panel on the base colour with rounded corners.
class FloatingContainer : public QWidget {
    Q_OBJECT
public:
    FloatingContainer(QWidget *child, std::optional<double> width = std::nullopt,
                      std::optional<QMargins> padding = std::nullopt, std::optional<QMargins> margin = std::nullopt,
                      QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMargins margin_;
};

// The frame of a page beside the navigation rail.
class PageContainer : public QWidget {
    Q_OBJECT
public:
    using Decoration = std::function<void(QPainter &, const QRect &)>;
    struct Options {
        std::optional<QMargins> margin;
        std::optional<QMargins> padding;
        std::optional<QColor> color;
        Decoration decoration;
    };
    PageContainer(QWidget *child, Options options = {}, QWidget *parent = nullptr);
    QRect innerRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options options_;
    QMargins margin_;
};

// A titled block: title, free space, actions; the child below.
class Section : public QWidget {
    Q_OBJECT
public:
    Section(const QString &title, QList<QWidget *> actions, QWidget *child, QWidget *parent = nullptr);
};

// An 8 × 8 dot in the error colour over the top-right corner of its child, when shown.
class NotificationDot : public QWidget {
    Q_OBJECT
public:
    NotificationDot(bool show, QWidget *child, QWidget *parent = nullptr);
    void setShow(bool show);
    bool isDotShown() const;
    QWidget *dot() const { return dot_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *dot_;
};

} // namespace gl
