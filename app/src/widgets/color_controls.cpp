/*
 * Draws the colour controls and carries a picked colour between them. The wheel and the slider
 * turn a pointer position into an HSV colour and hand it to a callback without storing it, so
 * their owner has to send it back through setHsv(). ColorPanel keeps one HSV colour and pushes it
 * to its wheel, slider, swatch and hex box after a pick or a hex entry. RgbColorEditor keeps the
 * working RGB colour, copies it to its hex box, swatch and open panel, and restarts the report
 * delay. The setters do not call the change callbacks, which keeps these round trips from looping.
 */
#include "widgets/color_controls.h"

#include "data/color_util.h"
#include "data/effect_color.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/tool_panel.h"

#include <QConicalGradient>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gl {

// --- ColorBox ----------------------------------------------------------------

ColorBox::ColorBox(double size, ColorBoxShape shape, const QColor &color, QWidget *parent)
    : QWidget(parent), shape_(shape), color_(color) {
    // Rounded once and used for both edges, so a fractional size still gives a square: 15.5
    // becomes 16 by 16.
    const int edge = qRound(size);
    setFixedSize(edge, edge);
}

void ColorBox::setColor(const QColor &color) { repaintOnChange(this, color_, color); }

void ColorBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Without a pen the fill ends exactly at the widget's edges; an outline would reach past
    // rect() and be cut off.
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    if (shape_ == ColorBoxShape::circle) {
        p.setRenderHint(QPainter::Antialiasing);
        p.drawEllipse(QRectF(rect()));
    } else {
        p.drawRect(rect());
    }
}

// --- SelectableColorBox ------------------------------------------------------

SelectableColorBox::SelectableColorBox(const QColor &color, bool selected, std::function<void()> onTap,
                                       QWidget *parent)
    : QWidget(parent), selected_(selected), onTap_(std::move(onTap)) {
    // The margin keeps a ring of kInset pixels around the box uncovered, which is where the
    // selection shows.
    auto *layout = rowLayout(this, kStyleSpacing, {kInset, kInset, kInset, kInset});
    box_ = new ColorBox(15, ColorBoxShape::square, color, this);
    layout->addWidget(box_);
    setFixedSize(15 + 2 * kInset, 15 + 2 * kInset);
    setCursor(Qt::PointingHandCursor);
}

void SelectableColorBox::setSelected(bool selected) { repaintOnChange(this, selected_, selected); }

void SelectableColorBox::paintEvent(QPaintEvent *) {
    if (!selected_) return;
    QPainter p(this);
    // Fills the whole widget, but the child box is painted on top afterwards, so only the ring
    // around it looks lighter.
    p.fillRect(rect(), AppTheme::backgroundColorL2());
}

// The inner ColorBox handles no mouse events, so Qt passes a click on it up to here. A press that
// is dragged off the widget and released outside does not count as a tap.
void SelectableColorBox::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// --- ColorSchemePreview ------------------------------------------------------

ColorSchemePreview::ColorSchemePreview(const EffectColorScheme &scheme, QWidget *parent) : QWidget(parent) {
    auto *row = rowLayout(this, 2);
    for (const auto &[role, rgb] : EffectColorSchemeHelper::colors(scheme)) {
        if (role == ColorRole::custom) continue;
        auto *box = new ColorBox(15, ColorBoxShape::circle, RgbColorConversion::toColor(rgb), this);
        boxes_.append(box);
        row->addWidget(box);
    }
    row->addStretch();
}

// Adds up the widths from the left. With a spacing of 2 and a width of 40, the first circle uses
// 15, the second brings it to 32, and the third would need 49 and is hidden.
void ColorSchemePreview::showFitting(int width) {
    const int spacing = layout()->spacing();
    int used = 0;
    bool full = false;
    for (ColorBox *box : boxes_) {
        const int step = box->minimumWidth() + (used > 0 ? spacing : 0); // the box is of fixed size
        // Once set, full stays set, so the visible circles are an unbroken run from the start. The
        // test on used lets the first circle through however small the width is.
        full = full || (used > 0 && used + step > width);
        box->setVisible(!full);
        if (!full) used += step;
    }
}

// --- HsvPickArea -------------------------------------------------------------

namespace {

// The clamping is needed because QColor::fromHsvF gives an invalid colour for components outside 0
// to 1, and a drag beyond a control's edge produces such values.
QColor opaqueHsv(double hue, double saturation, double value) {
    return QColor::fromHsvF(float(std::clamp(hue, 0.0, 1.0)), float(std::clamp(saturation, 0.0, 1.0)),
                            float(std::clamp(value, 0.0, 1.0)));
}

// An achromatic colour has no hue in Qt (-1); the picker keeps hue 0 for it.
double hueOf(const QColor &hsv) { return std::max(0.0, double(hsv.hsvHueF())); }

} // namespace

HsvPickArea::HsvPickArea(const QColor &hsv, std::function<void(const QColor &)> onPicked, QWidget *parent)
    : QWidget(parent), hsv_(hsv), onPicked_(std::move(onPicked)) {}

void HsvPickArea::setHsv(const QColor &hsv) {
    hsv_ = hsv;
    update();
}

void HsvPickArea::mousePressEvent(QMouseEvent *event) {
    // pick() takes the components its control does not change from hsv_, so the owner has to keep
    // hsv_ current between events.
    if (event->button() == Qt::LeftButton && onPicked_) onPicked_(pick(event->position()));
}

void HsvPickArea::mouseMoveEvent(QMouseEvent *event) {
    // A move event names no single button, so the held buttons are tested. Qt keeps sending moves
    // here after a press even when the pointer leaves the widget, so pick() must cope with points
    // outside it.
    if ((event->buttons() & Qt::LeftButton) && onPicked_) onPicked_(pick(event->position()));
}

// --- ColorWheel --------------------------------------------------------------

ColorWheel::ColorWheel(const QColor &hsv, std::function<void(const QColor &)> onPicked, QWidget *parent)
    : HsvPickArea(hsv, std::move(onPicked), parent) {
    setMinimumSize(40, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

// The floor of 1 keeps the divisor in pick() positive at any size. At the minimum of 40 by 40 the
// radius is 16.
double ColorWheel::radius() const { return std::max(1.0, std::min(width(), height()) / 2.0 - 4); }

QColor ColorWheel::pick(QPointF position) const {
    const QPointF d = position - QRectF(rect()).center();
    // Hue runs counter-clockwise from the right, as the wheel is painted.
    double angle = std::atan2(-d.y(), d.x()) / (2 * std::numbers::pi);
    // atan2 covers half a turn either way, so the lower half comes out negative. Straight below
    // the centre gives -0.25, which becomes hue 0.75; straight above is 0.25 already.
    if (angle < 0) angle += 1;
    // Exceeds 1 outside the wheel and is clamped in opaqueHsv(), so dragging past the rim picks
    // the rim colour at that angle.
    const double saturation = std::hypot(d.x(), d.y()) / radius();
    // A tiny negative angle plus 1 can round to exactly 1, which fmod brings back to hue 0, the
    // same red.
    return opaqueHsv(std::fmod(angle, 1.0), saturation, hsv_.valueF());
}

void ColorWheel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = radius();
    const double value = hsv_.valueF();
    QConicalGradient hues(c, 0);
    // Seven stops, a sixth of a turn apart. Between neighbouring stops only one RGB channel
    // changes, and it does so linearly, so the blend shows the true hues. The last stop wraps to
    // hue 0 and closes the circle without a seam.
    for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, opaqueHsv(std::fmod(i / 6.0, 1.0), 1, value));
    p.setPen(Qt::NoPen);
    p.setBrush(hues);
    p.drawEllipse(c, r, r);
    // Lays grey over the hues, opaque at the centre and clear at the rim. At a fraction s of the
    // radius the result is s parts hue and 1 - s parts grey, which is the HSV colour of saturation
    // s, so the picture agrees with pick().
    QRadialGradient centre(c, r);
    QColor grey = opaqueHsv(0, 0, value);
    centre.setColorAt(0, grey);
    grey.setAlphaF(0);
    centre.setColorAt(1, grey);
    p.setBrush(centre);
    p.drawEllipse(c, r, r);
    // The marker of the current hue and saturation.
    const double angle = hueOf(hsv_) * 2 * std::numbers::pi;
    const double dist = hsv_.hsvSaturationF() * r;
    // The reverse of pick(). The sine is subtracted because y grows downwards in a widget: hue
    // 0.25 at full saturation lands at the top of the wheel.
    const QPointF at(c.x() + std::cos(angle) * dist, c.y() - std::sin(angle) * dist);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(at, 5, 5);
}

// --- LightnessSlider ---------------------------------------------------------

LightnessSlider::LightnessSlider(const QColor &hsv, std::function<void(const QColor &)> onPicked, QWidget *parent)
    : HsvPickArea(hsv, std::move(onPicked), parent) {
    setFixedSize(200, 30);
}

QColor LightnessSlider::pick(QPointF position) const {
    const double track = std::max(1, width() - height());
    // The track is inset by half the height at each end. At 200 by 30 it runs from x = 15 to 185,
    // so x = 100 gives 85 / 170 = 0.5; points beyond the ends are clamped to 0 or 1.
    const double value = (position.x() - height() / 2.0) / track;
    return opaqueHsv(hueOf(hsv_), hsv_.hsvSaturationF(), value);
}

void LightnessSlider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    // Must use the same inset as pick(), or the thumb would not sit under the pointer. The inset
    // also leaves room for the whole thumb at both ends.
    const QRectF track(h / 2, h / 2 - 5, width() - h, 10);
    QLinearGradient g(track.topLeft(), track.topRight());
    g.setColorAt(0, Qt::black);
    // Value scales the RGB channels evenly, so a plain blend from black to the full-value colour
    // shows the right colour at each point.
    g.setColorAt(1, opaqueHsv(hueOf(hsv_), hsv_.hsvSaturationF(), 1));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(track, 5, 5);
    const QPointF thumb(track.left() + hsv_.valueF() * track.width(), h / 2);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(opaqueHsv(hueOf(hsv_), hsv_.hsvSaturationF(), hsv_.valueF()));
    p.drawEllipse(thumb, h / 2 - 4, h / 2 - 4);
}

// --- HexColorField -----------------------------------------------------------

namespace {

// Hex digits only, then upper case; edits in place, so the cursor stays where it was.
class HexDigitsValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Input is never refused, only filtered. With "1g2" and the cursor at 3, the g is dropped and
    // the cursor moves to 2; characters dropped behind the cursor leave it alone. Empty text
    // passes too and is filled up at commit.
    State validate(QString &input, int &pos) const override {
        QString kept;
        int keptPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            const QChar ch = input.at(i);
            const bool hex = (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
            if (hex) kept.append(ch.toUpper());
            else if (i < pos) --keptPos;
        }
        input = kept;
        pos = keptPos;
        return Acceptable;
    }
};

} // namespace

HexColorField::HexColorField(const QColor &color, std::function<void(const QColor &)> onChanged, int width,
                             QWidget *parent)
    : QWidget(parent), color_(color), onChanged_(std::move(onChanged)) {
    auto *layout = rowLayout(this);
    AppTextBoxOptions options;
    options.maxLength = 6;
    options.noFill = true;
    box_ = new AppTextBox(std::move(options), this);
    // A QLineEdit does not own its validator, so the line edit is made its parent to tie their
    // lifetimes.
    box_->lineEdit()->setValidator(new HexDigitsValidator(box_->lineEdit()));
    box_->setText(ColorConversion::toHex(color));
    // Focus events go to the inner line edit, not to this widget, so they have to be watched
    // there.
    box_->lineEdit()->installEventFilter(this);
    layout->addWidget(box_);
    setFixedWidth(width);
    setFocusProxy(box_);
}

QString HexColorField::text() const { return box_->text(); }

QLineEdit *HexColorField::lineEdit() const { return box_->lineEdit(); }

void HexColorField::setColor(const QColor &color) {
    // Compares with the last colour set, not with the text, so setting the same colour again
    // leaves half-typed text alone. commit() does not update color_ itself; it relies on the
    // owner's callback passing the colour back here.
    if (color == color_) return;
    color_ = color;
    box_->setText(ColorConversion::toHex(color));
}

QString HexColorField::completeHex(const QString &text) {
    QString t = text.left(6).toUpper();
    // Only exactly three digits are doubled: "F80" becomes "FF8800", while "F8" becomes "F80000"
    // and empty text "000000".
    if (t.size() == 3) {
        const QChar doubled[] = {t[0], t[0], t[1], t[1], t[2], t[2]};
        t = QString(doubled, 6);
    }
    return t.leftJustified(6, u'0');
}

bool HexColorField::commitTyped() {
    // Compares the completed form, so "F80" is no change when the colour is already FF8800, and
    // the text then stays as typed.
    if (completeHex(box_->text()) == ColorConversion::toHex(color_)) return false;
    commit();
    return true;
}

void HexColorField::commit() {
    const QString hex = completeHex(box_->text());
    // Written back before the report, because setColor() skips an unchanged colour and would leave
    // the short text in the box.
    box_->setText(hex);
    QColor color;
    try {
        color = ColorConversion::fromHex(hex);
    } catch (const HexFormatError &) {
        return; // the validator lets only digits through, so this is never reached
    }
    if (onChanged_) onChanged_(color);
}

bool HexColorField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == box_->lineEdit()) {
        if (event->type() == QEvent::FocusIn) {
            // After the click that gave the focus has placed the cursor.
            QTimer::singleShot(0, box_->lineEdit(), [line = box_->lineEdit()] { line->selectAll(); });
        } else if (event->type() == QEvent::FocusOut) {
            commit();
        }
    }
    // Focus events are only observed here; the line edit still gets them for its own handling.
    return QWidget::eventFilter(watched, event);
}

// --- ColorPanel --------------------------------------------------------------

ColorPanel::ColorPanel(const QColor &color, std::function<void(const QColor &)> onChanged, QWidget *parent)
    : QWidget(parent), color_(color), hsv_(color.toHsv()), onChanged_(std::move(onChanged)) {
    auto *column = columnLayout(this);
    wheel_ = new ColorWheel(hsv_, [this](const QColor &c) { picked(c); }, this);
    column->addWidget(wheel_, 1);
    slider_ = new LightnessSlider(hsv_, [this](const QColor &c) { picked(c); }, this);
    column->addWidget(slider_, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    row->addStretch();
    swatch_ = new ColorBox(20, ColorBoxShape::square, color, this);
    row->addWidget(swatch_);
    hex_ = new HexColorField(
        color,
        [this](const QColor &c) {
            // Reports the typed colour directly, not converted back from HSV. A grey has no
            // saturation, so typing one puts the wheel's marker in the centre.
            hsv_ = c.toHsv();
            showHsv();
            if (onChanged_) onChanged_(c);
        },
        70, this);
    row->addWidget(hex_);
    row->addStretch();
    column->addLayout(row);
}

void ColorPanel::setColor(const QColor &color) {
    // color_ holds only what came from outside. Picks and hex entries change hsv_ alone, so
    // setting the same colour again does not undo them.
    if (color == color_) return;
    color_ = color;
    hsv_ = color.toHsv();
    showHsv();
}

void ColorPanel::picked(const QColor &hsv) {
    // Kept in HSV because there a value of 0 can still hold hue and saturation, which RGB black
    // cannot. The controls are updated before the callback, so a setColor() made from inside it
    // has the last word.
    hsv_ = hsv;
    showHsv();
    if (onChanged_) onChanged_(hsv.toRgb());
}

void ColorPanel::showHsv() {
    wheel_->setHsv(hsv_);
    slider_->setHsv(hsv_);
    // QColor equality also compares the colour model, so the hex box gets RGB here to match the
    // RGB colours it is otherwise given.
    const QColor rgb = hsv_.toRgb();
    swatch_->setColor(rgb);
    hex_->setColor(rgb);
}

// --- RgbColorEditor ----------------------------------------------------------

RgbColorEditor::RgbColorEditor(const RgbColor &color, std::function<void(const RgbColor &)> onChanged,
                               ToolPanelController *toolPanelController, QWidget *toolPanelArea, QWidget *parent)
    : QWidget(parent), config_(color), color_(color), onChanged_(std::move(onChanged)),
      controller_(toolPanelController), pending_(this, kReportDelayMs, [this] {
          // Reads color_ when the report is made, not when the change happened, so a drag across
          // many colours hands on only the latest.
          if (onChanged_) onChanged_(color_);
      }) {
    auto *row = rowLayout(this);
    const QColor shown = RgbColorConversion::toColor(color_);
    hex_ = new HexColorField(shown, [this](const QColor &c) { colorChanged(c); }, 75, this);
    row->addWidget(hex_);
    builder_ = new ToolPanelBuilder(
        AppLocalizations::current().colorPanelTitle(),
        [this](QWidget *host) -> QWidget * {
            auto *panel = new ColorPanel(
                RgbColorConversion::toColor(color_), [this](const QColor &c) { colorChanged(c); }, host);
            panel_ = panel;
            return panel;
        },
        [this, shown](QWidget *host) -> QWidget * {
            // setColor() and colorChanged() use swatch_ without a check, so this builder has to
            // run before either of them is called.
            swatch_ = new ColorBox(20, ColorBoxShape::square, shown, host);
            swatch_->setCursor(Qt::PointingHandCursor);
            swatch_->installEventFilter(this);
            return swatch_;
        },
        toolPanelArea, 200, 250, this);
    row->addWidget(builder_);
    row->addStretch();
}

void RgbColorEditor::setColor(const RgbColor &color) {
    // Compared with the last configuration, not the working copy: after red was set and blue
    // picked, setting red again keeps blue.
    if (color == config_) return;
    config_ = color;
    color_ = color;
    const QColor shown = RgbColorConversion::toColor(color_);
    hex_->setColor(shown);
    swatch_->setColor(shown);
    if (panel_) panel_->setColor(shown);
}

bool RgbColorEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == swatch_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (controller_) controller_->show(swatch_);
        else builder_->toolPanel()->show();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RgbColorEditor::flush() {
    // Typed text goes first, because committing it runs colorChanged(), which updates color_ and
    // restarts the delay. Flushing the delay before that would leave the typed colour waiting.
    hex_->commitTyped();
    if (panel_) panel_->hexField()->commitTyped();
    pending_.flush();
}

void RgbColorEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Hands over this class's flush() and not just the delay's, so uncommitted hex text is
    // included.
    pending_.flushOnNavigationRequests(this, [this] { flush(); });
}

void RgbColorEditor::colorChanged(const QColor &color) {
    color_ = RgbColorConversion::fromColor(color);
    // Converted back from color_, so the controls show exactly the colour that will be reported.
    // The hex box needs this call even when it was the source, since it updates its stored colour.
    const QColor shown = RgbColorConversion::toColor(color_);
    hex_->setColor(shown);
    swatch_->setColor(shown);
    if (panel_) panel_->setColor(shown);
    pending_.restart();
}

} // namespace gl
