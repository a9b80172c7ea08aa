/*
 * Builds the application's small widgets on Qt and paints many of them by hand from their own
 * fields, so a setter that changes a painted field also calls update(). Input travels from a Qt
 * event or signal to a stored std::function. The click handlers copy that function before calling
 * it, because the call may replace it or destroy the widget, and they touch no member afterwards.
 * An empty function means "no action": buttons, the toggle and the slider then change their
 * enabled state or cursor to match. The checkbox and the text box hold their own value, while the
 * toggle only reports the value wanted and waits for setValue().
 */
#include "widgets/app_kit.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/plain_label.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QApplication>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace gl {

namespace {

// QColor::name() drops the alpha channel, so a translucent colour is written out with all four
// channels from 0 to 255: half-transparent red gives rgba(255,0,0,128).
QString rgba(QColor c) { return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()); }

} // namespace

// --- AppButton ---------------------------------------------------------------

AppButton::AppButton(const QString &label, Action onPressed, QWidget *parent) : QPushButton(label, parent) {
    QFont f = AppTheme::textStyle();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(10, 12);
    // The theme's 12 × 14 padding at compact density: the density takes 8 off the vertical
    // padding and leaves the horizontal one (a button never gets narrower by density).
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 8px;"
                                 " padding: 6px 12px; }"
                                 "QPushButton:disabled { color: %2; }")
                      .arg(AppTheme::backgroundColorL1().name(), AppTheme::disabledTextColor().name()));
    // Connected once: the lambda reads onPressed_ at the time of the click, so setOnPressed() can
    // swap the action without reconnecting.
    connect(this, &QPushButton::clicked, this, [this] {
        if (!onPressed_) return;
        auto action = onPressed_; // the action may replace itself or delete this button
        action();
    });
    // Goes through the setter so that a button built without an action starts disabled and with
    // the arrow cursor, replacing the hand set above.
    setOnPressed(std::move(onPressed));
}

// The enabled state follows the action and is overwritten at each call, so a separate setEnabled()
// lasts only until the next setOnPressed().
void AppButton::setOnPressed(Action onPressed) {
    onPressed_ = std::move(onPressed);
    setEnabled(static_cast<bool>(onPressed_));
    setCursor(onPressed_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// --- AppIconButton -----------------------------------------------------------

AppIconButton::AppIconButton(QWidget *icon, Action onPressed, std::optional<QMargins> padding, QWidget *parent)
    : QAbstractButton(parent), icon_(icon), padding_(padding.value_or(QMargins(5, 5, 5, 5))) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (icon_) {
        icon_->setParent(this);
        // The icon lets the pointer through, so presses and releases on it arrive at the button,
        // whose handlers test the button's own rectangle.
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setOnPressed(std::move(onPressed));
}

// The icon is created without a parent; the constructor delegated to makes it a child of the
// button, which then owns it.
AppIconButton::AppIconButton(char16_t glyph, Action onPressed, QWidget *parent)
    : AppIconButton(new AppIcon(glyph), std::move(onPressed), std::nullopt, parent) {}

// Unlike AppButton, this button stays enabled without an action; the event handlers ask
// hasAction() instead. The repaint is needed because the hover shade depends on the action too.
void AppIconButton::setOnPressed(Action onPressed) {
    onPressed_ = std::move(onPressed);
    setCursor(onPressed_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// The padding is added around the icon here and taken off again in resizeEvent(), so both must use
// padding_. With the default 5 on each side, an icon of 24 × 24 gives a button of 34 × 34.
QSize AppIconButton::sizeHint() const {
    const QSize inner = icon_ ? icon_->sizeHint() : QSize(AppTheme::iconSize, AppTheme::iconSize);
    return inner.grownBy(padding_);
}

void AppIconButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    if (icon_) icon_->setGeometry(rect().marginsRemoved(padding_));
}

void AppIconButton::paintEvent(QPaintEvent *) {
    if (isHighlighted()) paintRoundedFace(this, QRectF(rect()), 4, AppTheme::iconButtonHover());
}

void AppIconButton::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AppIconButton::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The base class is not called: the mouse runs the action straight from the release handler and
// not through clicked(). An ignored event goes on to the parent, so a button without an action
// inside a list row leaves the click to the row.
void AppIconButton::mousePressEvent(QMouseEvent *event) {
    if (!hasAction()) {
        event->ignore();
        return;
    }
    event->accept();
}

void AppIconButton::mouseReleaseEvent(QMouseEvent *event) {
    if (!hasAction() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Releasing outside the button cancels the click, as the widget that took the press also gets
    // the release wherever the pointer has gone.
    if (rect().contains(event->position().toPoint())) {
        auto action = onPressed_; // the action may replace or delete this button
        action();
    }
}

// The action runs when the key goes down, not when it is released. Other keys, and any key while
// there is no action, keep the base class's handling.
void AppIconButton::keyPressEvent(QKeyEvent *event) {
    if (hasAction() && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return)) {
        auto action = onPressed_;
        action();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// --- AppLabel, AppLinkButton -------------------------------------------------

AppLabel::AppLabel(const QString &text, AppLabelStyle style, QWidget *parent) : PlainLabel(text, parent) {
    QFont f = AppTheme::font(TextStyle::labelMedium);
    f.setWeight(style == AppLabelStyle::bold ? QFont::Bold : QFont::Normal);
    setFont(f);
}

AppLinkButton::AppLinkButton(const QString &label, Action onTap, QWidget *parent)
    : PlainLabel(label, parent), onTap_(std::move(onTap)) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::linkColor().name()));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppLinkButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
        auto action = onTap_;
        action();
    }
}

// --- AppTextBox --------------------------------------------------------------

AppTextBox::AppTextBox(AppTextBoxOptions options, QWidget *parent) : QWidget(parent), options_(std::move(options)) {
    auto *layout = columnLayout(this);
    // A collapsed decoration reserves nothing: without a padding the text touches the edges.
    const QMargins pad = options_.contentPadding.value_or(QMargins());
    const QString fill = options_.noFill ? QStringLiteral("transparent") : AppTheme::backgroundColorD1().name();
    // A style sheet lists padding as top, right, bottom, left, while QMargins is built as left,
    // top, right, bottom. QMargins(4, 2, 6, 3) must therefore become "2px 6px 3px 4px".
    const QString sheet = QStringLiteral("background-color: %1; color: white; border: none; border-radius: 4px;"
                                         " padding: %2px %3px %4px %5px; selection-background-color: %6;")
                              .arg(fill)
                              .arg(pad.top())
                              .arg(pad.right())
                              .arg(pad.bottom())
                              .arg(pad.left())
                              .arg(rgba(AppTheme::primary()));
    const QFont font = options_.style.value_or(AppTheme::font(TextStyle::bodyLarge));
    // Exactly one of line_ and multi_ is created here and the other stays null for good. text(),
    // setText(), editor() and applyFilters() choose between them by testing line_.
    if (options_.maxLines <= 1) {
        line_ = new QLineEdit(this);
        line_->setFont(font);
        line_->setPlaceholderText(options_.placeholder);
        line_->setFrame(false);
        line_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(sheet));
        // The one-line editor enforces the limit itself; QPlainTextEdit has no such setting, so
        // applyFilters() cuts its text instead.
        if (options_.maxLength) line_->setMaxLength(*options_.maxLength);
        if (options_.obscureText) {
            line_->setEchoMode(QLineEdit::Password);
            line_->setStyleSheet(line_->styleSheet() + QStringLiteral(" QLineEdit[echoMode=\"2\"] { lineedit-password-character: 8226; }"));
        }
        // textChanged also fires for text set by the program, so setText() passes through the
        // filters and is reported like typing.
        connect(line_, &QLineEdit::textChanged, this, [this](const QString &t) { applyFilters(t); });
        connect(line_, &QLineEdit::returnPressed, this, [this] {
            // The text is copied first, so the callback and the signal get the same text even when
            // the callback clears the box.
            const QString t = line_->text();
            if (options_.onSubmitted) options_.onSubmitted(t);
            emit submitted(t);
        });
        layout->addWidget(line_);
    } else {
        multi_ = new QPlainTextEdit(this);
        multi_->setFont(font);
        multi_->setPlaceholderText(options_.placeholder);
        multi_->setFrameShape(QFrame::NoFrame);
        multi_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(sheet));
        const int lineHeight = QFontMetrics(font).lineSpacing();
        // The height is fixed, so further lines scroll. With a line spacing of 20, three lines and
        // 4 of padding above and below, it is 60 + 8 + 8 = 76.
        multi_->setFixedHeight(lineHeight * options_.maxLines + pad.top() + pad.bottom() + 8);
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] { applyFilters(multi_->toPlainText()); });
        layout->addWidget(multi_);
    }
    // Focus given to the box itself is passed on to the editor inside it.
    setFocusProxy(editor());
}

QWidget *AppTextBox::editor() const { return line_ ? static_cast<QWidget *>(line_) : multi_; }

QString AppTextBox::text() const { return line_ ? line_->text() : multi_->toPlainText(); }

void AppTextBox::setText(const QString &text) {
    if (line_)
        line_->setText(text);
    else
        multi_->setPlainText(text);
}

void AppTextBox::focusEditor() { editor()->setFocus(Qt::OtherFocusReason); }

// Runs after every change of the editor's text. All filters get the last accepted text as
// "before", and each gets the previous filter's result as "after". With a limit of 5 in the
// multi-line editor, typing "!" after "hello" is cut back to "hello"; that equals lastText_, so
// the editor is corrected and nothing is reported.
void AppTextBox::applyFilters(const QString &after) {
    if (filtering_) return;
    QString kept = after;
    for (const auto &filter : options_.inputFormatters) kept = filter(lastText_, kept);
    if (options_.maxLength && !line_ && kept.size() > *options_.maxLength) kept.truncate(*options_.maxLength);
    if (kept != after) {
        // Writing the text back fires textChanged at once and enters this method again; the flag
        // makes that inner call return, so the change is handled only here.
        filtering_ = true;
        setText(kept);
        filtering_ = false;
    }
    if (kept == lastText_) return;
    // Stored before the callbacks run, so that a callback which calls setText() is compared with
    // the text just accepted and setting the same text again ends there.
    lastText_ = kept;
    if (options_.onChanged) options_.onChanged(kept);
    emit textEdited(kept);
}

void AppTextBox::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first showing takes the focus, so returning to a page does not steal it. The zero
    // timer waits for the event loop, when the showing is over, and is dropped if the box is
    // destroyed first.
    if (options_.autofocus && !focusedOnce_) {
        focusedOnce_ = true;
        QTimer::singleShot(0, this, [this] { focusEditor(); });
    }
}

// --- AppCheckbox -------------------------------------------------------------

namespace {

// Draws the square from a bool that belongs to the checkbox around it. The pointer stays good
// because the square is a child of the widget holding the bool, but it notices no change: the
// owner must call update().
class CheckboxBox : public QWidget {
public:
    CheckboxBox(const bool *value, QWidget *parent) : QWidget(parent), value_(value) {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (*value_) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::secondary());
            p.drawRoundedRect(r, 2, 2);
            QPen pen(Qt::black, 2);
            p.setPen(pen);
            // The points of the tick are absolute and fit only the fixed 18 × 18 size; changing
            // the size means changing them too.
            p.drawPolyline(QPolygonF({QPointF(4.5, 9), QPointF(7.5, 12), QPointF(13.5, 5.5)}));
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 178), 2));
            p.setBrush(Qt::NoBrush);
            // Inset once more because the 2-wide pen straddles its path: the path runs from 2 to
            // 16, so the outline covers 1 to 17, the same area as the filled box.
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
        }
    }

private:
    const bool *value_;
};

} // namespace

AppCheckbox::AppCheckbox(bool value, std::function<void(bool)> onChanged, QWidget *label, QWidget *parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), label_(label) {
    auto *row = rowLayout(this, 0);
    box_ = new CheckboxBox(&value_, this);
    row->addWidget(box_);
    row->addSpacing(8);
    if (label_) {
        row->addWidget(label_, 1);
        label_->installEventFilter(this);
    }
    // The box and the label would otherwise receive the pointer's events themselves; the filter
    // lets the checkbox see their releases first.
    box_->installEventFilter(this);
    setCursor(Qt::PointingHandCursor);
}

// The value is flipped and the repaint requested before the callback, which must come last: it may
// destroy this checkbox, so no member may be used after it.
void AppCheckbox::toggle() {
    value_ = !value_;
    box_->update();
    if (!onChanged_) return;
    auto onChanged = onChanged_; // a list page may rebuild its rows from here
    onChanged(value_);
}

// Handles releases on the rest of the row, such as the gap of 8 between box and label; those on
// the box and the label are caught by eventFilter().
void AppCheckbox::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

bool AppCheckbox::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == box_ || watched == label_) && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        auto *w = static_cast<QWidget *>(watched);
        if (me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) toggle();
        // Consumes the release even when it did not toggle. Passed on, it could travel up to
        // mouseReleaseEvent() and flip the value a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- AppToggle ---------------------------------------------------------------

AppToggle::AppToggle(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : QAbstractButton(parent), value_(value) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reports the opposite of the shown value without storing it. An off switch that is clicked
    // calls back with true and still draws as off until the owner calls setValue(true).
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onChanged_) {
            auto cb = onChanged_;
            cb(!value_);
        }
    });
    setOnChanged(std::move(onChanged));
}

// Does not call onChanged_, so the owner may call it from within that callback without starting a
// loop.
void AppToggle::setValue(bool value) {
    value_ = value;
    update();
}

void AppToggle::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
    setEnabled(static_cast<bool>(onChanged_));
    setCursor(onChanged_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void AppToggle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The standard switch (track 34 × 14, thumb 20) scaled uniformly to the 20-high box.
    const double scale = height() / 20.0;
    // Everything below is drawn in units of a 20-high switch. At the hinted 36 × 20 the scale is
    // 1, the track covers 1 to 35 and the thumb 0 to 20 when off or 16 to 36 when on; at height 10
    // it all halves.
    p.scale(scale, scale);
    const QColor active = AppTheme::secondary();
    QColor track = value_ ? active : QColor(255, 255, 255, 77);
    if (value_) track.setAlpha(128);
    QColor thumb = value_ ? active : QColor::fromRgba(0xFFBDBDBD);
    // The disabled greys replace the on and off colours, so only the thumb's position still tells
    // the value.
    if (!isEnabled()) {
        track = QColor(255, 255, 255, 26);
        thumb = QColor::fromRgba(0xFF424242);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(1, 3, 34, 14), 7, 7);
    p.setBrush(thumb);
    p.drawEllipse(QRectF(value_ ? 16 : 0, 0, 20, 20));
}

// --- AppSlider ---------------------------------------------------------------

AppSlider::AppSlider(double value, double min, double max, std::function<void(double)> onChanged, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), min_(min), max_(max) {
    setRange(0, kSteps);
    setMinimumHeight(20);
    setValueF(value);
    connect(this, &QSlider::valueChanged, this, [this](int) {
        // Only the user's moves are reported. setValue() emits valueChanged before it returns, so
        // the flag raised in setValueF() covers the program's own changes.
        if (!settingValue_ && onChanged_) onChanged_(valueF());
    });
    setOnChanged(std::move(onChanged));
}

// Maps the value onto whole steps from 0 to kSteps, clamping it to the range; an empty range gives
// step 0. From 0 to 2, the value 0.50007 becomes 2500.35, is rounded to 2500 and reads back from
// valueF() as 0.5, so small differences are lost.
void AppSlider::setValueF(double value) {
    settingValue_ = true;
    const double span = max_ - min_;
    const double unit = span > 0 ? std::clamp((value - min_) / span, 0.0, 1.0) : 0.0;
    setValue(static_cast<int>(std::lround(unit * kSteps)));
    settingValue_ = false;
}

double AppSlider::valueF() const { return min_ + (max_ - min_) * value() / double(kSteps); }

void AppSlider::setOnChanged(std::function<void(double)> onChanged) {
    onChanged_ = std::move(onChanged);
    setEnabled(static_cast<bool>(onChanged_));
}

void AppSlider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = 6;
    // The track is shortened by the thumb's radius at both ends so that the thumb never leaves the
    // widget. At width 112 it runs from 6 to 106; a quarter of the way puts the centre at 31, and
    // at the far end the thumb reaches exactly 112.
    const QRectF track(radius, height() / 2.0 - 2, width() - 2 * radius, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::sliderTrack());
    p.drawRoundedRect(track, 2, 2);
    const double unit = value() / double(kSteps);
    const QPointF centre(track.left() + unit * track.width(), height() / 2.0);
    QColor thumb = AppTheme::sliderThumb();
    if (!isEnabled()) thumb = thumb.darker(160);
    p.setBrush(thumb);
    p.drawEllipse(centre, radius, radius);
}

// --- AppTooltip --------------------------------------------------------------

AppTooltip::AppTooltip(AppIcon *icon, const QString &message, QWidget *parent) : QWidget(parent), message_(message) {
    auto *layout = rowLayout(this);
    layout->addWidget(icon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool AppTooltip::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        // Hiding the text also removes a tip that is still open from before the message was
        // emptied.
        if (message_.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // Above the icon, not below the pointer: Qt places its tip below and to the right of
        // the position given, so the shown tip is moved into place.
        QToolTip::showText(mapToGlobal(rect().center()), message_, this);
        const QPoint top = mapToGlobal(QPoint(width() / 2, 0));
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Qt's tip window is a private class, so it is found by its class name among the
            // top-level windows. For an icon whose top centre is at (300, 200), a tip of 80 × 24
            // moves to (260, 172), leaving a gap of 4.
            if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
            w->move(top.x() - w->width() / 2, top.y() - w->height() - 4);
        }
        return true;
    }
    return QWidget::event(event);
}

// --- AppProgressRing ---------------------------------------------------------

AppProgressRing::AppProgressRing(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppProgressRing::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The timer runs only while the ring is shown. The test prevents a second timer, and
    // hideEvent() resets the id to 0 so that the next showing starts a new one; phase_ is kept, so
    // the ring goes on from where it stopped.
    if (!timer_) timer_ = startTimer(16);
}

void AppProgressRing::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void AppProgressRing::timerEvent(QTimerEvent *) {
    // Each tick counts as 16 milliseconds whatever time really passed, so late ticks slow the ring
    // down instead of making it jump.
    phase_ = (phase_ + 16) % 1333;
    update();
}

void AppProgressRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const double stroke = 4;
    // Centres a square in the widget and insets it by half the stroke, as the pen straddles the
    // arc: at 36 × 36 the arc's square starts at 2 and is 32 wide.
    const QRectF r((width() - side) / 2 + stroke / 2, (height() - side) / 2 + stroke / 2, side - stroke, side - stroke);
    const double t = phase_ / 1333.0;
    // The arc grows over the first half and shrinks over the second while the whole ring turns.
    const double sweep = 10 + 260 * (t < 0.5 ? t * 2 : (1 - t) * 2);
    // In the second half the start also moves forward by what the sweep loses, so the arc shrinks
    // from its tail while its head keeps an even speed. At t = 0.5 the start is -270 and the sweep
    // 270, at t = 0.75 they are -535 and 140: the head goes from -540 to -675.
    const double start = -360.0 * t * 1.5 - (t < 0.5 ? 0 : 260 * (t - 0.5) * 2);
    QPen pen(AppTheme::primary(), stroke);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, and negative angles run clockwise.
    p.drawArc(r, static_cast<int>(start * 16), static_cast<int>(-sweep * 16));
}

// --- ElidedLabel, AppListTileText, AppListTile -------------------------------

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : PlainLabel(text, parent), full_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The label's own text is kept equal to full_, and the ellipsis exists only in shownText(). The
// tooltip is renewed here as well because a new text need not cause a resize.
void ElidedLabel::setFullText(const QString &text) {
    if (text == full_) return;
    full_ = text;
    setText(text);
    updateGeometry();
    updateToolTip();
    update();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width()); }

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    PlainLabel::resizeEvent(event);
    updateToolTip();
}

// An empty tooltip stands for "not shortened"; showElidedToolTip() relies on this to decide
// whether there is anything to show.
void ElidedLabel::updateToolTip() { setToolTip(isElided() ? wrappingToolTip(full_) : QString()); }

QString wrappingToolTip(const QString &text) {
    // Rich text wraps anywhere when a word is wider than the tip; escaped, it shows as typed.
    return QStringLiteral("<p style=\"white-space: pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

// A minimum width of 0 lets a layout shrink the label as far as it needs; the text is then elided
// rather than widening the window.
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ElidedLabel::sizeHint() const {
    // Rounded up: elidedText compares the fractional advance with the width.
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))) + 1, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    // A right-to-left name reads from the right, so its ellipsis stands at its left end; it keeps
    // the label's own alignment.
    p.setLayoutDirection(full_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // AlignAbsolute stops the painter from swapping left and right alignment under the
    // right-to-left direction set above.
    p.drawText(contentsRect(), static_cast<int>(alignment() | Qt::AlignVCenter | Qt::AlignAbsolute), shownText());
}

AppListTileText::AppListTileText(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent) {
    auto *column = columnLayout(this, 0);
    title_ = new ElidedLabel(title, this);
    title_->setFont(AppTheme::font(TextStyle::bodySmall));
    // The pointer passes through to the row, so the title gets no tooltip events of its own and
    // the row has to show its tooltip.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(title_);
    if (!subtitle.isEmpty()) {
        auto *s = new PlainLabel(subtitle, this);
        s->setFont(AppTheme::font(TextStyle::bodySmall));
        s->setWordWrap(true);
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(s);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SideColumn::SideColumn(int width, QWidget *parent) : QWidget(parent), width_(width) {
    setMaximumWidth(width);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The hinted width is the wanted one, whatever the contents ask for; only the height comes from
// them.
QSize SideColumn::sizeHint() const { return {width_, QWidget::sizeHint().height()}; }

PlainLabel *headline(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFont(AppTheme::font(TextStyle::headlineSmall));
    return label;
}

PlainLabel *addHeading(QBoxLayout *row, const QString &text, QWidget *parent) {
    auto *label = headline(text, parent);
    row->addWidget(label);
    row->addStretch(1);
    return label;
}

// The fill must be switched on, since a plain child widget does not paint its Window colour by
// itself. Only that one role of the palette changes; text and other colours stay.
void paintBlack(QWidget *widget) {
    widget->setAutoFillBackground(true);
    QPalette black = widget->palette();
    black.setColor(QPalette::Window, Qt::black);
    widget->setPalette(black);
}

// The title takes all the spare width and can shrink to nothing, so the buttons keep theirs.
// Giving a returned button an action later through setOnPressed() enables it.
EditorTitleRow addEditorTitleRow(QBoxLayout *column, QBoxLayout *row, QWidget *parent, const QString &titleName,
                                 TextStyle font, Action onUndo, Action onSave) {
    EditorTitleRow parts{new ElidedLabel(QString(), parent), nullptr, nullptr};
    parts.title->setObjectName(titleName);
    parts.title->setFont(AppTheme::font(font));
    row->addWidget(parts.title, 1);
    parts.undo = new AppButton(AppLocalizations::current().undoLabel(), std::move(onUndo), parent);
    parts.undo->setObjectName(QStringLiteral("undoButton"));
    parts.save = new AppButton(AppLocalizations::current().saveLabel(), std::move(onSave), parent);
    parts.save->setObjectName(QStringLiteral("saveButton"));
    row->addWidget(parts.undo);
    row->addWidget(parts.save);
    column->addLayout(row);
    return parts;
}

AppListTile::AppListTile(Options options, QWidget *parent)
    : QWidget(parent), onTap_(std::move(options.onTap)), selected_(options.selected) {
    auto *row = rowLayout(this, 0, {8, 8, 8, 8});
    if (options.leading) {
        row->addWidget(options.leading);
        row->addSpacing(kGap);
    }
    text_ = new AppListTileText(options.title, options.subtitle, this);
    row->addWidget(text_, 1);
    if (options.trailing) {
        row->addSpacing(kGap);
        row->addWidget(options.trailing);
    }
    if (options.cursor)
        setCursor(*options.cursor);
    else if (onTap_)
        setCursor(Qt::PointingHandCursor);
    // Without a cursor of its own the row shows what lies beneath (no cursor set).
}

void AppListTile::setSelected(bool selected) {
    selected_ = selected;
    update();
}

// Returns false without touching the event when the label is not shortened, so the caller can fall
// back to its normal handling.
bool showElidedToolTip(QEvent *event, const ElidedLabel *label, QWidget *owner) {
    if (event->type() != QEvent::ToolTip || !label || label->toolTip().isEmpty()) return false;
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), label->toolTip(), owner);
    return true;
}

bool AppListTile::event(QEvent *event) {
    // The row takes the pointer for its title: a shortened title shows whole as its tooltip.
    return (text_ && showElidedToolTip(event, text_->title(), this)) || QWidget::event(event);
}

void AppListTile::paintEvent(QPaintEvent *) {
    if (!selected_) return;
    QPainter p(this);
    p.fillRect(rect(), AppTheme::backgroundColorD1());
}

void AppListTile::mouseReleaseEvent(QMouseEvent *event) {
    // A release that is not a tap is passed on to the parent, so a row without an action does not
    // swallow clicks meant for what surrounds it.
    if (!onTap_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    auto action = onTap_;
    action();
}

// --- AppScaffold, FloatingContainer, PageContainer, Section ------------------

AppScaffold::AppScaffold(Builder builder, QWidget *parent) : QWidget(parent) {
    auto *layout = columnLayout(this);
    // The builder runs inside the constructor and may return null, which leaves an empty page with
    // only the background.
    if (builder)
        if (QWidget *body = builder(this)) layout->addWidget(body);
}

void AppScaffold::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppTheme::scaffoldBackground());
}

FloatingContainer::FloatingContainer(QWidget *child, std::optional<double> width, std::optional<QMargins> padding,
                                     std::optional<QMargins> margin, QWidget *parent)
    : QWidget(parent), margin_(margin.value_or(QMargins(8, 8, 8, 8))) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin_ + padding.value_or(QMargins()));
    if (child) layout->addWidget(child);
    // The given width is that of the visible panel, so the margins come on top: 300 with the
    // default margins of 8 fixes the widget at 316.
    if (width) setFixedWidth(static_cast<int>(std::lround(*width)) + margin_.left() + margin_.right());
}

void FloatingContainer::paintEvent(QPaintEvent *) {
    paintRoundedFace(this, QRectF(rect().marginsRemoved(margin_)), 8, AppTheme::baseColor());
}

PageContainer::PageContainer(QWidget *child, Options options, QWidget *parent)
    : QWidget(parent), options_(std::move(options)), margin_(options_.margin.value_or(QMargins(10, 0, 0, 0))) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin_ + options_.padding.value_or(QMargins()));
    if (child) layout->addWidget(child);
}

QRect PageContainer::innerRect() const { return rect().marginsRemoved(margin_); }

void PageContainer::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppTheme::scaffoldBackground());
    const QRect inner = innerRect();
    // A decoration takes over the whole inner area: neither the fill colour nor the line at the
    // left edge is drawn with it.
    if (options_.decoration) {
        options_.decoration(p, inner);
        return;
    }
    p.fillRect(inner, options_.color.value_or(Qt::black));
    p.fillRect(QRect(inner.left(), inner.top(), 1, inner.height()), AppTheme::backgroundColorL1());
}

Section::Section(const QString &title, QList<QWidget *> actions, QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *column = columnLayout(this, 0);
    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    // The heading's stretch comes before the actions, which pushes them to the right end of the
    // header.
    addHeading(header, title, this);
    for (QWidget *a : actions) header->addWidget(a);
    column->addLayout(header);
    if (child) column->addWidget(child, 1);
}

// --- NotificationDot ---------------------------------------------------------

namespace {

class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) {
        setFixedSize(8, 8);
        // Clicks on the dot go through to the child it covers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::error());
        p.drawEllipse(QRectF(rect()));
    }
};

} // namespace

NotificationDot::NotificationDot(bool show, QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *layout = columnLayout(this);
    if (child) layout->addWidget(child);
    // The dot is left out of the layout, so it takes no room from the child; resizeEvent() places
    // it by hand.
    dot_ = new Dot(this);
    setShow(show);
}

void NotificationDot::setShow(bool show) {
    dot_->setVisible(show);
    dot_->raise();
}

// Asks for the dot's own hidden flag: isVisible() would also be false while a page around it is
// not shown.
bool NotificationDot::isDotShown() const { return !dot_->isHidden(); }

void NotificationDot::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Keeps the dot in the top-right corner: at width 48 the 8-wide dot starts at 40.
    dot_->move(width() - dot_->width(), 0);
    dot_->raise();
}

} // namespace gl
