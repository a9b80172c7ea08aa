/*
 * Provides the editors for the kinds of effect parameter, each a widget with a name row and
 * controls for its value. A dispatcher picks the editor by the parameter's type and replaces it
 * when that type changes. User input builds a changed copy of the current parameter, which is
 * stored first and then handed to the callback, so a parent that sends the same value back causes
 * no further work. Values from outside pass through setParameter, which updates the controls. The
 * number helpers turn typed bounds into ranges that the numeric editor then shows and uses for its
 * slider.
 */
#include "widgets/effect_parameter_editors.h"

#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_kit.h"
#include "widgets/effect_color_editor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <limits>

namespace gl {

// ----------------------------------------------------------------- numbers

QString ParameterNumbers::valueText(double value) { return QString::number(value, 'f', 2); }

// Writes a bound so that it reads back as the same double, in plain decimals from 1e-6 up to but
// not including 1e21 and with an exponent outside that. Whole numbers keep a ".0", and a negative
// zero keeps its sign.
QString ParameterNumbers::boundText(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // The shortest digits that read back as this double, with their exponent.
    char buffer[64];
    // The longest finite double takes 24 characters in this form, for example
    // -1.7976931348623157e+308, so the buffer cannot run short.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QString sci = QString::fromLatin1(buffer, int(result.ptr - buffer));
    const qsizetype e = sci.indexOf(u'e');
    QString mantissa = sci.left(e);
    // The exponent text has a sign and at least two digits, such as "+03", which toInt() reads as
    // 3.
    const int exponent = sci.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith(u'-');
    if (negative) mantissa.remove(0, 1);
    QString digits = mantissa;
    // Without its point the mantissa is a plain run of digits, and the exponent alone says where
    // the point goes: 1234.5 gives "12345" with exponent 3.
    digits.remove(u'.');
    const double magnitude = std::fabs(value);
    QString out;
    if (magnitude < 1e-6 || magnitude >= 1e21) {
        out = digits.left(1);
        if (digits.size() > 1) out += u'.' + digits.mid(1);
        out += (exponent < 0 ? QStringLiteral("e-") : QStringLiteral("e+")) + QString::number(std::abs(exponent));
    } else if (exponent < 0) {
        // The first digit stands at the place given by the exponent, so one zero fewer goes before
        // it: 0.05 has digit 5 and exponent -2, hence one zero after the point.
        out = QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
    } else if (digits.size() <= exponent + 1) {
        // All digits lie before the point, and zeros fill up the rest: 100 has digit 1 and
        // exponent 2, so two zeros are added and the text is "100.0".
        out = digits + QString(exponent + 1 - digits.size(), u'0') + QStringLiteral(".0");
    } else {
        // The point falls inside the digits: "12345" with exponent 3 is cut after four digits and
        // gives "1234.5".
        out = digits.left(exponent + 1) + u'.' + digits.mid(exponent + 1);
    }
    return negative ? u'-' + out : out;
}

// Reads a typed bound or returns nothing. The pattern lets through forms such as "1.", ".5" and
// "-2e3" and keeps out empty text, words like "inf" or "nan" and a decimal comma.
std::optional<double> ParameterNumbers::readFloat(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // The engine holds 32-bit floats: a bound beyond their range would become infinite there.
    if (!ok || !std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return value;
}

// Reads whole numbers only, so "1.5" gives nothing. A number that is too large is not refused but
// moved to the nearest 32-bit limit: 99999999999 becomes 2147483647.
std::optional<int64_t> ParameterNumbers::readInteger(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?\d+$)"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    qlonglong value = trimmed.toLongLong(&ok);
    // The pattern has already matched, so a failed conversion means too many digits for 64 bits.
    // The sign then tells which end of the range was passed.
    if (!ok) value = trimmed.startsWith(u'-') ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
    return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

namespace {

// The bound 0.0001 below (or above) `other`, or the nearest 32-bit float that differs
// from it where 0.0001 is lost in the narrowing; `other` itself at the end of the range.
double distinctFrom(double other, double direction) {
    const double candidate = other + direction * 0.0001;
    const float narrowedOther = float(other);
    // Compared as 32-bit floats, since two doubles that differ may become equal there. At 5 the
    // step to 4.9999 survives. At 10000000 neighbouring floats are 1 apart, so 9999999.9999 falls
    // back to 10000000 and the next float, 9999999, is used.
    if (direction < 0 ? float(candidate) < narrowedOther : float(candidate) > narrowedOther) return candidate;
    const float next = std::nextafter(narrowedOther, direction < 0 ? -std::numeric_limits<float>::infinity()
                                                                   : std::numeric_limits<float>::infinity());
    // Beyond the largest float comes infinity, which is no usable bound, so the two bounds meet
    // instead.
    return std::isfinite(next) ? double(next) : other;
}

} // namespace

// The other bound stays and the new one gives way: with max 5 a typed min of 7 becomes 4.9999. The
// value is raised to the new min if it lies below, so a value of 3 becomes 4.9999 too.
EffectParameter_Float ParameterNumbers::withMin(const EffectParameter_Float &p, double min) {
    if (min >= p.max) min = distinctFrom(p.max, -1);
    return {p.name, std::max(min, p.value), min, p.max};
}

// Mirrors withMin() from the other side, except that a max equal to min is taken as it is. With
// min 2 a typed max of 1 becomes 2.0001, and a larger value is lowered to it.
EffectParameter_Float ParameterNumbers::withMax(const EffectParameter_Float &p, double max) {
    if (max < p.min) max = distinctFrom(p.min, +1);
    return {p.name, std::min(max, p.value), p.min, max};
}

// Integers step aside by 1: with max 10 a typed min of 12 becomes 9, and a value of 4 is raised to
// 9.
EffectParameter_Integer ParameterNumbers::withMin(const EffectParameter_Integer &p, int64_t min) {
    // At the bottom of the 32-bit range the bounds meet instead of overflowing.
    if (min >= p.max) min = p.max > std::numeric_limits<int32_t>::min() ? p.max - 1 : p.max;
    return {p.name, std::max(min, p.value), min, p.max};
}

// With min 3 a typed max of 1 becomes 4, and a value of 8 is lowered to 4. At the top of the
// 32-bit range the bounds meet, as they do at the bottom in withMin().
EffectParameter_Integer ParameterNumbers::withMax(const EffectParameter_Integer &p, int64_t max) {
    if (max < p.min) max = p.min < std::numeric_limits<int32_t>::max() ? p.min + 1 : p.min;
    return {p.name, std::min(max, p.value), p.min, max};
}

// Cuts towards zero instead of rounding: 2.9 gives 2 and -2.9 gives -2. A positive maximum is
// therefore reached only when the slider stands right at its end.
int64_t ParameterNumbers::sliderInteger(double value) { return static_cast<int64_t>(std::trunc(value)); }

// ------------------------------------------------------------ shared parts

QWidget *ParameterValueEditor::buildNameRow(const RemoveAction &onRemove, bool editable, QList<QWidget *> extras) {
    auto *row = new QWidget(this);
    auto *layout = rowLayout(row, 4);
    if (editable) {
        AppTextBoxOptions options;
        options.noFill = true;
        options.onChanged = [this](const QString &text) {
            // showName() writes to this box too; without the check its text would come back as a
            // change made by the user.
            if (settingText_) return;
            report(parameter_.copyWith(text));
        };
        nameBox_ = new AppTextBox(options, row);
        layout->addWidget(nameBox_, 1);
    } else {
        nameLabel_ = new ElidedLabel(parameter_.name(), row);
        nameLabel_->setFont(AppTheme::font(TextStyle::labelMedium));
        layout->addWidget(nameLabel_, 1);
    }
    for (QWidget *extra : extras) {
        // Extras may have been made without a parent; from here on the row owns them.
        extra->setParent(row);
        layout->addWidget(extra);
    }
    if (editable) {
        removeButton_ = new AppIconButton(icons::remove, onRemove, row);
        layout->addWidget(removeButton_);
    }
    showName();
    return row;
}

void ParameterValueEditor::showName() {
    // Text that already matches is left alone, so a name sent back while the user types does not
    // rewrite the box and disturb the cursor.
    if (nameBox_ && nameBox_->text() != parameter_.name()) {
        settingText_ = true;
        nameBox_->setText(parameter_.name());
        settingText_ = false;
    }
    if (nameLabel_) nameLabel_->setFullText(parameter_.name());
}

// The one way out for changes made by the user. The parameter is stored before the callback runs,
// so a parent that answers with the same value meets the equality check in setParameter() and
// nothing is rebuilt.
void ParameterValueEditor::report(EffectParameter parameter) {
    parameter_ = std::move(parameter);
    if (onChanged_) onChanged_(parameter_);
}

namespace {

QVBoxLayout *editorColumn(QWidget *editor) {
    auto *column = columnLayout(editor, 4, {0, 4, 0, 4});
    return column;
}

} // namespace

// ------------------------------------------------------------------ boolean

EffectBoolean::EffectBoolean(const EffectParameter &parameter, ParameterChanged onChanged, RemoveAction onRemove,
                             QWidget *parent)
    : ParameterValueEditor(parent) {
    // Stored before the row is built, since buildNameRow() and the toggle read from it.
    parameter_ = parameter;
    onChanged_ = std::move(onChanged);
    auto *column = editorColumn(this);
    column->addWidget(buildNameRow(onRemove, static_cast<bool>(onRemove)));
    toggle_ = new AppToggle(std::get<EffectParameter_Boolean>(parameter_).value, [this](bool value) {
        // Starts from the current parameter_, not from the one given to the constructor, so a name
        // changed in the meantime is kept.
        report(withField(std::get<EffectParameter_Boolean>(parameter_), &EffectParameter_Boolean::value, value));
        toggle_->setValue(value);
    }, this);
    column->addWidget(toggle_, 0, Qt::AlignLeft);
}

void EffectBoolean::setParameter(const EffectParameter &parameter) {
    // A parameter of another type is ignored here; the dispatcher swaps the whole editor in that
    // case.
    if (parameter == parameter_ || !std::holds_alternative<EffectParameter_Boolean>(parameter)) return;
    parameter_ = parameter;
    showName();
    toggle_->setValue(std::get<EffectParameter_Boolean>(parameter_).value);
}

// ------------------------------------------------------------------ numeric

namespace {

struct NumericView {
    double value, min, max;
    bool isFloat;
};

// Gives floats and integers one common shape for the slider and for comparing ranges. Any other
// type throws, which makes this the type check of the numeric editor as well.
NumericView numericView(const EffectParameter &parameter) {
    if (const auto *f = std::get_if<EffectParameter_Float>(&parameter)) return {f->value, f->min, f->max, true};
    if (const auto *i = std::get_if<EffectParameter_Integer>(&parameter))
        return {double(i->value), double(i->min), double(i->max), false};
    throw std::invalid_argument("Unsupported parameter type: " + toString(parameter).toStdString());
}

} // namespace

EffectParameterNumeric::EffectParameterNumeric(const EffectParameter &parameter, ParameterChanged onChanged,
                                               RemoveAction onRemove, QWidget *parent)
    : ParameterValueEditor(parent) {
    numericView(parameter); // refuses other cases
    parameter_ = parameter;
    onChanged_ = std::move(onChanged);
    column_ = editorColumn(this);
    const bool editable = static_cast<bool>(onRemove);
    column_->addWidget(buildNameRow(onRemove, editable));
    if (editable) {
        auto *bounds = new QWidget(this);
        auto *row = rowLayout(bounds, 4);
        const AppLocalizations &texts = AppLocalizations::current();
        // Takes the member pointer by reference, so minBox_ or maxBox_ is set by the time
        // eventFilter() compares against it.
        auto box = [&](AppTextBox *&target) {
            AppTextBoxOptions options;
            target = new AppTextBox(options, bounds);
            target->setFixedWidth(50);
            // Bounds are taken over when the line edit loses focus, not with each typed character;
            // a half-typed number would otherwise already move the range.
            target->lineEdit()->installEventFilter(this);
        };
        row->addWidget(new AppLabel(texts.effectParameterMin(), AppLabelStyle::normal, bounds));
        box(minBox_);
        row->addWidget(minBox_);
        row->addWidget(new AppLabel(texts.effectParameterMax(), AppLabelStyle::normal, bounds));
        box(maxBox_);
        row->addWidget(maxBox_);
        row->addStretch();
        column_->addWidget(bounds);
        showBounds();
    }
    sliderRow_ = new QWidget(this);
    auto *sliderLayout = rowLayout(sliderRow_);
    valueLabel_ = new AppLabel(QString(), AppLabelStyle::normal, sliderRow_);
    valueLabel_->setMinimumWidth(40);
    sliderLayout->addWidget(valueLabel_);
    column_->addWidget(sliderRow_);
    // Comes last because it inserts the slider into the row's layout and writes to valueLabel_,
    // and both have to exist.
    rebuildSlider();
}

// Makes a new slider, as the range is handed over in its constructor. It goes in at position 0 to
// stand before the value label again, with the stretch that gives it the free width.
void EffectParameterNumeric::rebuildSlider() {
    const NumericView view = numericView(parameter_);
    auto *layout = static_cast<QHBoxLayout *>(sliderRow_->layout());
    delete slider_;
    slider_ = new AppSlider(view.value, view.min, view.max, [this](double value) { slide(value); }, sliderRow_);
    layout->insertWidget(0, slider_, 1);
    showValue();
}

void EffectParameterNumeric::showValue() {
    if (const auto *f = std::get_if<EffectParameter_Float>(&parameter_)) valueLabel_->setText(ParameterNumbers::valueText(f->value));
    else valueLabel_->setText(QString::number(std::get<EffectParameter_Integer>(parameter_).value));
}

void EffectParameterNumeric::showBounds() {
    // An editor without a remove action has no bound boxes.
    if (!minBox_) return;
    settingText_ = true;
    if (const auto *f = std::get_if<EffectParameter_Float>(&parameter_)) {
        minBox_->setText(ParameterNumbers::boundText(f->min));
        maxBox_->setText(ParameterNumbers::boundText(f->max));
    } else {
        const auto &i = std::get<EffectParameter_Integer>(parameter_);
        minBox_->setText(ParameterNumbers::boundText(i.min));
        maxBox_->setText(ParameterNumbers::boundText(i.max));
    }
    settingText_ = false;
}

// An integer parameter takes the truncated position, so the label is written from the stored
// parameter and not from the raw slider value: at 2.9 it shows 2.
void EffectParameterNumeric::slide(double value) {
    if (const auto *f = std::get_if<EffectParameter_Float>(&parameter_)) report(withField(*f, &EffectParameter_Float::value, value));
    else
        report(withField(std::get<EffectParameter_Integer>(parameter_), &EffectParameter_Integer::value,
                         ParameterNumbers::sliderInteger(value)));
    showValue();
}

void EffectParameterNumeric::setParameter(const EffectParameter &parameter) {
    if (parameter == parameter_) return;
    // Both views are taken before anything is changed: an unsupported type throws with the editor
    // still intact, and the old range is needed for the comparison below.
    const NumericView view = numericView(parameter);
    const NumericView before = numericView(parameter_);
    parameter_ = parameter;
    showName();
    showBounds();
    // The slider is replaced only if the range or the number type differs. With the same range the
    // existing one just moves, so a new value or name does not throw away a slider in use.
    if (view.min != before.min || view.max != before.max || view.isFloat != before.isFloat) rebuildSlider();
    else {
        slider_->setValueF(view.value);
        showValue();
    }
}

// Takes over typed text as a bound. Text that cannot be read changes nothing and stays in the box,
// while a readable bound may still be adjusted by withMin() or withMax() before it is reported.
void EffectParameterNumeric::commitBound(const QString &text, Bound bound) {
    if (const auto *f = std::get_if<EffectParameter_Float>(&parameter_)) {
        const auto value = ParameterNumbers::readFloat(text);
        if (!value) return;
        // The new parameter is complete before report() overwrites parameter_. The pointer f looks
        // into parameter_ and must not be used after this line.
        report(bound == Bound::min ? ParameterNumbers::withMin(*f, *value) : ParameterNumbers::withMax(*f, *value));
    } else {
        const auto &integer = std::get<EffectParameter_Integer>(parameter_);
        const auto value = ParameterNumbers::readInteger(text);
        if (!value) return;
        report(bound == Bound::min ? ParameterNumbers::withMin(integer, *value)
                                   : ParameterNumbers::withMax(integer, *value));
    }
    // Writes back what was really stored: a typed "7" reads "7.0" for a float, and an adjusted
    // bound such as 4.9999 replaces the typed one.
    showBounds();
    rebuildSlider();
}

bool EffectParameterNumeric::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusOut) {
        if (minBox_ && watched == minBox_->lineEdit()) commitMin();
        else if (maxBox_ && watched == maxBox_->lineEdit()) commitMax();
    }
    // The event is passed on rather than consumed, so the line edit still handles its own loss of
    // focus.
    return ParameterValueEditor::eventFilter(watched, event);
}

// ------------------------------------------------------------------- colour

EffectParameterColor::EffectParameterColor(const EffectColorScheme &scheme, const EffectParameter &parameter,
                                           ParameterChanged onChanged, RemoveAction onRemove,
                                           ToolPanelController *toolPanelController, QWidget *toolPanelArea,
                                           QWidget *parent)
    : ParameterValueEditor(parent), scheme_(scheme) {
    parameter_ = parameter;
    onChanged_ = std::move(onChanged);
    auto *column = editorColumn(this);
    column->addWidget(buildNameRow(onRemove, static_cast<bool>(onRemove)));
    editor_ = new EffectColorEditor(
        scheme_, std::get<EffectParameter_Color>(parameter_).value,
        [this](const EffectColor &color) {
            // The colour editor decides when this runs; it may come some time after the user's
            // action, so the change is applied to whatever parameter_ holds by then.
            report(withField(std::get<EffectParameter_Color>(parameter_), &EffectParameter_Color::value, color));
        },
        toolPanelController, toolPanelArea, this);
    column->addWidget(editor_);
}

void EffectParameterColor::setParameter(const EffectParameter &parameter) {
    if (parameter == parameter_ || !std::holds_alternative<EffectParameter_Color>(parameter)) return;
    parameter_ = parameter;
    showName();
    editor_->setConfiguration(scheme_, std::get<EffectParameter_Color>(parameter_).value);
}

// The value is the same as before, but the colour of a reference depends on the scheme, so the
// editor has to get both again.
void EffectParameterColor::setColorScheme(const EffectColorScheme &scheme) {
    scheme_ = scheme;
    editor_->setConfiguration(scheme_, std::get<EffectParameter_Color>(parameter_).value);
}

// ------------------------------------------------------------------ palette

EffectParameterPalette::EffectParameterPalette(const EffectColorScheme &scheme, const EffectParameter &parameter,
                                               ParameterChanged onChanged, RemoveAction onRemove, bool editable,
                                               ToolPanelController *toolPanelController, QWidget *toolPanelArea,
                                               QWidget *parent)
    : ParameterValueEditor(parent), scheme_(scheme), controller_(toolPanelController), area_(toolPanelArea) {
    parameter_ = parameter;
    onChanged_ = std::move(onChanged);
    auto *column = editorColumn(this);
    // Made without a parent; buildNameRow() puts it into the name row and gives it one.
    addButton_ = new AppIconButton(icons::add, [this] { addColor(); });
    column->addWidget(buildNameRow(onRemove, editable, {addButton_}));
    rows_ = columnLayout(nullptr, 2);
    column->addLayout(rows_);
    rebuildRows();
}

// Brings the rows in line with the stored palette while keeping existing editors. After removing
// the first of A, B and C the last row goes, the first is configured with B and the second with C,
// so no callback needs a new index.
void EffectParameterPalette::rebuildRows() {
    const auto &colors = palette().colors;
    // Rows are bound to their index; extra rows go, missing rows are made.
    while (editors_.size() > colors.size()) {
        QWidget *row = editors_.back()->parentWidget();
        editors_.pop_back();
        removeButtons_.pop_back();
        // Later: the row may hold the remove button whose click is running.
        row->hide();
        row->deleteLater();
    }
    for (size_t i = 0; i < colors.size(); ++i) {
        if (i < editors_.size()) {
            editors_[i]->setConfiguration(scheme_, colors[i]);
            continue;
        }
        auto *row = new QWidget(this);
        auto *layout = rowLayout(row, 4);
        // The callback captures the position, not the colour. This holds because rows are added
        // and dropped only at the end.
        auto *editor = new EffectColorEditor(
            scheme_, colors[i], [this, i](const EffectColor &color) { updateColor(i, color); }, controller_, area_,
            row);
        layout->addWidget(editor, 1);
        auto *remove = new AppIconButton(icons::remove, [this, i] { removeColor(i); }, row);
        layout->addWidget(remove);
        rows_->addWidget(row);
        editors_.push_back(editor);
        removeButtons_.push_back(remove);
    }
    // With one colour left the remove buttons disappear, so the user cannot empty the palette.
    // They come back as soon as there are two.
    for (AppIconButton *button : removeButtons_) button->setVisible(colors.size() > 1);
}

void EffectParameterPalette::addColor() {
    // At the limit a click on the add button does nothing.
    if (palette().colors.size() >= kMaxColors) return;
    // The colours sit in a read-only list, so each change copies them to a vector, edits that and
    // wraps it into a new list.
    std::vector<EffectColor> colors = palette().colors.toVector();
    colors.push_back(EffectColor_ColorReference{ColorReference(ColorRole::primary)});
    report(withField(palette(), &EffectParameter_Palette::colors, ReadOnlyList<EffectColor>(std::move(colors))));
    // Needed in addition to the report: a parent that sends the new palette back is stopped by the
    // equality check in setParameter(). It comes second because the rows are made from the stored
    // parameter.
    rebuildRows();
}

void EffectParameterPalette::removeColor(size_t i) {
    std::vector<EffectColor> colors = palette().colors.toVector();
    // Guards against an index from a row that no longer has a colour.
    if (i >= colors.size()) return;
    colors.erase(colors.begin() + std::ptrdiff_t(i));
    report(withField(palette(), &EffectParameter_Palette::colors, ReadOnlyList<EffectColor>(std::move(colors))));
    rebuildRows();
}

// Leaves the rows alone, as the editor that reports already shows its colour. The index check
// drops a late report from a row whose colour has been removed meanwhile.
void EffectParameterPalette::updateColor(size_t i, const EffectColor &color) {
    std::vector<EffectColor> colors = palette().colors.toVector();
    if (i >= colors.size()) return;
    colors[i] = color;
    report(withField(palette(), &EffectParameter_Palette::colors, ReadOnlyList<EffectColor>(std::move(colors))));
}

void EffectParameterPalette::setParameter(const EffectParameter &parameter) {
    if (parameter == parameter_ || !std::holds_alternative<EffectParameter_Palette>(parameter)) return;
    parameter_ = parameter;
    showName();
    rebuildRows();
}

void EffectParameterPalette::setColorScheme(const EffectColorScheme &scheme) {
    scheme_ = scheme;
    // Each remaining editor is configured with the new scheme on the way; the number of rows does
    // not change.
    rebuildRows();
}

// --------------------------------------------------------------- dispatcher

EffectParameterEditor::EffectParameterEditor(const EffectColorScheme &scheme, const EffectParameter &parameter,
                                             ParameterChanged onChanged, ToolPanelController *toolPanelController,
                                             QWidget *toolPanelArea, RemoveAction onRemove, QWidget *parent)
    : QWidget(parent), scheme_(scheme), onChanged_(std::move(onChanged)), controller_(toolPanelController),
      area_(toolPanelArea), onRemove_(std::move(onRemove)) {
    columnLayout(this);
    build(parameter);
}

// Deletes the old editor before it reads the parameter, so the argument must not refer to the
// parameter held by that editor.
void EffectParameterEditor::build(const EffectParameter &parameter) {
    delete editor_;
    auto changed = [this](const EffectParameter &p) {
        if (onChanged_) onChanged_(p);
    };
    // The visited value only supplies its type; the editors receive the whole parameter. Types
    // without a branch of their own go to the numeric editor, whose constructor throws if they are
    // neither float nor integer.
    editor_ = std::visit(
        [&](const auto &c) -> ParameterValueEditor * {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, EffectParameter_Boolean>)
                return new EffectBoolean(parameter, changed, onRemove_, this);
            else if constexpr (std::is_same_v<T, EffectParameter_Color>)
                return new EffectParameterColor(scheme_, parameter, changed, onRemove_, controller_, area_, this);
            else if constexpr (std::is_same_v<T, EffectParameter_Palette>)
                return new EffectParameterPalette(scheme_, parameter, changed, onRemove_, static_cast<bool>(onRemove_),
                                                  controller_, area_, this);
            else
                return new EffectParameterNumeric(parameter, changed, onRemove_, this);
        },
        static_cast<const EffectParameter::variant &>(parameter));
    layout()->addWidget(editor_);
}

void EffectParameterEditor::setConfiguration(const EffectColorScheme &scheme, const EffectParameter &parameter) {
    const bool schemeChanged = !(scheme == scheme_);
    // Stored before a possible build(), which passes scheme_ to the new colour editors.
    scheme_ = scheme;
    // An editor cannot change its type, so a different alternative calls for a new one. It starts
    // with the new scheme and parameter, and nothing is left to update.
    if (editor_->parameter().index() != parameter.index()) {
        build(parameter);
        return;
    }
    // The scheme goes first, so that the new parameter is already resolved under it.
    if (schemeChanged) editor_->setColorScheme(scheme_);
    editor_->setParameter(parameter);
}

} // namespace gl
