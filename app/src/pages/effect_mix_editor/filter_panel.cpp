/*
 * Turns choices and drawn curves into new values of one filter transform and shows that transform
 * again in its widgets. In the pane, a drop-down or editor callback replaces working_, refresh()
 * brings the widgets in line, and the result goes to the holder at once or through the restarted
 * timer. The button keeps a copy of its own, from which a pane is made when the panel opens.
 * Changes travel from the pane straight to the holder; button and pane take them back through
 * setTransform(), where comparing with the present value ends the round trip.
 */
#include "pages/effect_mix_editor/filter_panel.h"

#include "core/services.h"
#include "data/signal_data.h"
#include "data/transform.h"
#include "l10n/app_localizations.h"
#include "theme/app_icon.h"
#include "theme/app_layouts.h"
#include "widgets/app_dropdown.h"
#include "widgets/curve_editor.h"
#include "widgets/curve_painter.h"
#include "widgets/filter_editor.h"
#include "widgets/tool_panel.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace gl {

namespace {

// Material icons of the four targets.
constexpr char16_t kGradientIcon = 0xe3e9;
constexpr char16_t kBrightnessIcon = 0xe1ae;
constexpr char16_t kWaterDropIcon = 0xe798;

// The binding drop-down's entries: beat, downbeat and the four bands (instant).
Binding bindingEntry(int entry) {
    // entryOf() uses the variant's index as the entry, so these numbers must follow the order of
    // Binding's alternatives: entry 2 has to build the alternative at index 2. Inserting an
    // alternative there without changing this switch would make the drop-down show another binding
    // than the one chosen.
    switch (entry) {
    case 1: return Binding_Downbeat{};
    case 2: return Binding_EqHigh{EqBindingOption::instant};
    case 3: return Binding_EqMidHigh{EqBindingOption::instant};
    case 4: return Binding_EqMidLow{EqBindingOption::instant};
    case 5: return Binding_EqLow{EqBindingOption::instant};
    default: return Binding_Beat{};
    }
}

// The entry that shows a binding; every case without an entry shows as beat.
int entryOf(const Binding &binding) {
    const auto index = int(binding.index());
    // An index of 6 or more gives 0, the default case of bindingEntry(). This only decides what is
    // displayed: working_ keeps its real binding until the user picks an entry.
    return index <= 5 ? index : 0;
}

QString bindingName(const Binding &binding) {
    // The conversion throws for a binding it has no name for. Caught here, that leaves an empty
    // label instead of an exception passing out of the pane's constructor or refresh().
    try {
        return BindingToString::toLocalizedString(binding, AppLocalizations::current());
    } catch (const UnknownBindingError &) {
        return {}; // the four band cases without an option are never offered here
    }
}

// Shapes for the thumbnails in the curve-type list only. The parameters a new filter type starts
// with come from CurveParameters::fromType() in chooseCurveType(), so changing these numbers
// changes no filter.
CurveParameters previewParameters(CurveType type) {
    switch (type) {
    case CurveType::lowPass: return CurveParameters_LowPass{0.6, 0.1, 0, 1};
    case CurveType::highPass: return CurveParameters_HighPass{0.4, 0.1, 0, 1};
    case CurveType::bandPass: return CurveParameters_BandPass{0.3, 0.1, 0.7, 0.1, 0, 1};
    case CurveType::custom: break;
    }
    return CurveParameters_Custom{};
}

QString averagingLabel(EqBindingOption option, const AppLocalizations &t) {
    switch (option) {
    case EqBindingOption::instant: return t.curvesAverageInstant();
    case EqBindingOption::average1: return t.curvesAverage1();
    case EqBindingOption::average2: return t.curvesAverage2();
    case EqBindingOption::average3: return t.curvesAverage3();
    case EqBindingOption::average4: return t.curvesAverage4();
    case EqBindingOption::average5: return t.curvesAverage5();
    }
    return {};
}

// The pane's editor of that kind takes the configuration; a new one goes below the controls.
template <class Editor, class Config>
void configureEditor(QPointer<Editor> &editor, Config config, SignalHistoryState &history, QWidget *pane) {
    // An existing editor is kept and reconfigured, because refresh() also runs from within that
    // editor's own callback while the user drags. The QPointer turns null when showEditor()
    // deletes an editor, which is what leads to a new one here. The cast is unchecked, so the
    // pane's layout must be a QVBoxLayout; stretch 1 gives the editor the height the controls
    // leave.
    if (editor) {
        editor->setConfig(std::move(config));
        return;
    }
    editor = new Editor(std::move(config), history, pane);
    static_cast<QVBoxLayout *>(pane->layout())->addWidget(editor, 1);
}

} // namespace

std::optional<QStringList> FilterEditorPane::tickLabelsFor(const Binding &binding) {
    const AppLocalizations &t = AppLocalizations::current();
    if (std::holds_alternative<Binding_Beat>(binding)) return QStringList{t.curvesHalf(), t.bindingBeat(), t.curvesHalf()};
    if (std::holds_alternative<Binding_Downbeat>(binding))
        return QStringList{t.curvesHalf(), t.bindingDownbeat(), t.curvesHalf()};
    return std::nullopt;
}

// sanitized() is called while the members are still being initialised, which works because it
// reads nothing but its argument. Keep it free of member access, since report_ and the drop-downs
// do not exist yet at that point.
FilterEditorPane::FilterEditorPane(LayerTransform transform, OnChanged onChanged, SignalHistoryState &history,
                                   QWidget *parent)
    : QWidget(parent), onChanged_(std::move(onChanged)), history_(history), working_(sanitized(transform)),
      // Precise: a coarse timer may fire 25 ms early.
      report_(this, kReportDelayMs, [this] { reportNow(); }, Qt::PreciseTimer) {
    const AppLocalizations &t = AppLocalizations::current();

    QList<AppDropDownItem> targets;
    for (Target target : {Target::opacity, Target::brightness, Target::saturation, Target::hue})
        targets.append({TargetToString::toLocalizedString(target, t), int(target), {}, {}});
    QList<AppDropDownItem> bindings;
    // The item's value is the entry number, so the loop has to cover the cases of bindingEntry():
    // 1 to 5, and 0 through its default.
    for (int entry = 0; entry < 6; ++entry) bindings.append({bindingName(bindingEntry(entry)), entry, {}, {}});
    QList<AppDropDownItem> options;
    for (int option = 0; option < int(kEqBindingOptionCount); ++option)
        options.append({averagingLabel(EqBindingOption(option), t), option, {}, {}});
    QList<AppDropDownItem> types;
    for (CurveType type : {CurveType::lowPass, CurveType::highPass, CurveType::bandPass, CurveType::custom}) {
        // Computed once per type and captured by value, since the drop-down may call the builder
        // after this loop has ended.
        const Curve preview = Curve::fromParameters(previewParameters(type));
        types.append({CurveTypeToString::toLocalizedString(type, t), int(type),
                      [preview] {
                          auto *mini = new MiniCurve(preview, PlotInsets::uniform(4));
                          mini->setFixedSize(60, 20);
                          return mini;
                      },
                      {}});
    }

    AppDropDownOptions labelTakesSpace;
    labelTakesSpace.expandLabel = true;
    target_ = new AppDropDown(targets, {}, [this](const QVariant &v) { chooseTarget(Target(v.toInt())); },
                              labelTakesSpace, this);
    binding_ = new AppDropDown(bindings, {}, [this](const QVariant &v) { chooseBinding(v.toInt()); }, labelTakesSpace,
                               this);
    AppDropDownOptions narrow = labelTakesSpace;
    narrow.width = 100;
    averaging_ = new AppDropDown(options, {}, [this](const QVariant &v) { chooseAveraging(EqBindingOption(v.toInt())); },
                                 narrow, this);
    curveType_ = new AppDropDown(types, {}, [this](const QVariant &v) { chooseCurveType(CurveType(v.toInt())); }, {},
                                 this);
    target_->setObjectName(QStringLiteral("filterTarget"));
    binding_->setObjectName(QStringLiteral("filterBinding"));
    averaging_->setObjectName(QStringLiteral("filterAveraging"));
    curveType_->setObjectName(QStringLiteral("filterCurveType"));

    auto *column = columnLayout(this, 4, {4, 4, 4, 4});
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(target_);
    row->addWidget(binding_);
    row->addWidget(averaging_);
    row->addStretch(1);
    row->addWidget(curveType_);
    column->addLayout(row);
    // The drop-downs were made without a value. This first refresh fills them, hides the averaging
    // one for a binding without an option and creates the editor; it needs the layout above, to
    // which configureEditor() adds the editor.
    refresh();
}

LayerTransform FilterEditorPane::sanitized(const LayerTransform &transform) const {
    // Curve and parameters are both cleaned, as the transform stores the two side by side. The
    // constructor and setTransform() take transforms in through here, so the working copy is
    // compared with values treated the same way.
    return transform.copyWith(CurveValues::sanitized(transform.curve()),
                              CurveValues::sanitized(transform.curveParameters()));
}

void FilterEditorPane::setTransform(const LayerTransform &transform) {
    const LayerTransform taken = sanitized(transform);
    // The usual case is the pane's own report coming back: it equals working_, and returning here
    // keeps the editor untouched in the middle of a drag. A different transform replaces the
    // working copy without being reported.
    if (taken == working_) return;
    working_ = taken;
    refresh();
}

void FilterEditorPane::chooseTarget(Target target) {
    working_ = working_.withTarget(target);
    // Refreshing comes before reporting because the holder may call setTransform() from within the
    // report; it then finds working_ already equal. The report carries the whole transform, so a
    // curve edit still waiting for its delay goes out with the new target.
    refresh();
    reportNow();
}

void FilterEditorPane::chooseBinding(int entry) {
    // A band entry comes with the option `instant`, so the averaging does not carry over: going
    // from EqLow with average3 to entry 2 gives EqHigh with instant.
    working_ = working_.withBinding(bindingEntry(entry));
    refresh();
    reportNow();
}

void FilterEditorPane::chooseAveraging(EqBindingOption option) {
    // Beat and downbeat have no averaging option to replace. For a band, only the option changes:
    // EqLow with average1 becomes EqLow with the chosen one.
    if (!eqBindingOption(working_.binding())) return;
    working_ = working_.withBinding(TransformBindingUtil::withEqBindingOption(working_.binding(), option));
    refresh();
    reportNow();
}

void FilterEditorPane::chooseCurveType(CurveType type) {
    // Choosing the type already shown must change nothing: going on would replace the user's curve
    // and parameters with the type's starting values.
    if (type == working_.curveParameters().curveType()) return;
    const CurveParameters parameters = CurveValues::sanitized(CurveParameters::fromType(type));
    // The curve is derived from the new parameters so that the two stored values describe the same
    // shape.
    const Curve curve = CurveValues::sanitized(Curve::fromParameters(parameters));
    working_ = working_.copyWith(curve, parameters);
    refresh();
    reportNow();
}

void FilterEditorPane::curveEdited(const Curve &curve) {
    // Only the curve is replaced. The curve editor exists just for the custom type, so the
    // parameters stay custom and refresh() keeps this same editor.
    working_ = working_.copyWith(curve);
    refresh();
    // Each movement starts the delay anew: edits at 0, 200 and 400 ms lead to one report at 900
    // ms.
    report_.restart();
}

void FilterEditorPane::parametersEdited(const CurveParameters &parameters) {
    // The filter editor hands over parameters only, so the curve is worked out again here; without
    // that, the button's thumbnail would go on showing the old shape.
    const Curve curve = CurveValues::sanitized(Curve::fromParameters(parameters));
    working_ = working_.copyWith(curve, parameters);
    refresh();
    report_.restart();
}

void FilterEditorPane::reportNow() {
    // Sends the working copy as it is when the call is made, not as it was when the timer was
    // started. An empty callback is allowed.
    if (onChanged_) onChanged_(working_);
}

void FilterEditorPane::flush() {
    report_.flush();
}

void FilterEditorPane::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the pane becomes visible, so this registration can run more
    // than once in the life of a pane.
    report_.flushOnNavigationRequests(this, [this] { flush(); });
}

// Both tests pass only when the pane is hidden by the program while its window stays on screen.
// The flush comes before the base class call, with the working copy still intact.
void FilterEditorPane::hideEvent(QHideEvent *event) {
    // Closing the panel hands on what is pending. A minimised window is no close, and a
    // closing window asked the navigation guard first, which flushed already.
    if (!event->spontaneous() && window()->isVisible()) flush();
    QWidget::hideEvent(event);
}

void FilterEditorPane::refresh() {
    // A drop-down rebuilds its button on every new value; a drag refreshes per movement.
    auto show = [](AppDropDown *dropDown, int value) {
        if (dropDown->value() != QVariant(value)) dropDown->setValue(value);
    };
    show(target_, int(working_.target()));
    show(binding_, entryOf(working_.binding()));
    const auto option = eqBindingOption(working_.binding());
    averaging_->setVisible(option.has_value());
    // While hidden, the drop-down keeps its old value; the refresh that shows it again also sets
    // the option of the new binding.
    if (option) show(averaging_, int(*option));
    show(curveType_, int(working_.curveParameters().curveType()));
    showEditor();
}

void FilterEditorPane::showEditor() {
    const AppLocalizations &t = AppLocalizations::current();
    const QString yLabel = TargetToString::toLocalizedString(working_.target(), t);
    const QString xLabel = bindingName(working_.binding());
    const auto ticks = tickLabelsFor(working_.binding());
    const bool custom = working_.curveParameters().curveType() == CurveType::custom;
    if (custom) {
        delete filterEditor_;
        CurveEditorConfig config{yLabel,
                                 xLabel,
                                 working_.curve(),
                                 [this](const Curve &curve) { curveEdited(curve); },
                                 ticks,
                                 std::holds_alternative<Binding_Beat>(working_.binding()) ||
                                     std::holds_alternative<Binding_Downbeat>(working_.binding()),
                                 kPlotInsets,
                                 working_.binding()};
        configureEditor(curveEditor_, std::move(config), history_, this);
    } else {
        // One editor exists at a time, and deleting a null QPointer does nothing. Deleting at once
        // is possible because curveEdited() leaves the type custom and so takes the other branch:
        // it never deletes the editor that is calling it.
        delete curveEditor_;
        FilterEditorConfig config{working_.curveParameters(),
                                  yLabel,
                                  xLabel,
                                  [this](const CurveParameters &parameters) { parametersEdited(parameters); },
                                  ticks,
                                  kPlotInsets,
                                  working_.binding()};
        configureEditor(filterEditor_, std::move(config), history_, this);
    }
}

char16_t FilterPanel::iconFor(Target target) {
    switch (target) {
    case Target::opacity: return kGradientIcon;
    case Target::brightness: return kBrightnessIcon;
    case Target::saturation: return kWaterDropIcon;
    case Target::hue: return icons::palette;
    }
    // Reached only by a value outside the four enumerators, which a cast from an integer can
    // produce.
    return kGradientIcon;
}

QString FilterPanel::titleFor(int index) {
    // Positions count from 0 and titles from 1: index 0 gives the prefix followed by 1.
    return AppLocalizations::current().curvesFilterTitlePrefix() + QString::number(index + 1);
}

FilterPanel::FilterPanel(LayerTransform transform, int index, QWidget *toolPanelBounds,
                         FilterEditorPane::OnChanged onChanged, QWidget *parent)
    : QWidget(parent), transform_(std::move(transform)), index_(index), onChanged_(std::move(onChanged)) {
    auto *layout = rowLayout(this);
    // Runs when the panel is built, not here, and reads transform_ at that time, so a pane opened
    // later starts from the latest transform. The pane gets the holder's callback itself: its
    // reports bypass this button, whose icon and thumbnail change only once the holder calls
    // setTransform().
    auto panel = [this](QWidget *holder) -> QWidget * {
        SignalHistoryState &history = requireService<SignalHistoryState>(this);
        pane_ = new FilterEditorPane(transform_, onChanged_, history, holder);
        return pane_;
    };
    // Sets icon_ and miniCurve_, which setTransform() uses without a null check; the builder must
    // therefore have called this before the first setTransform().
    auto anchor = [this](QWidget *holder) -> QWidget * {
        auto *row = new QWidget;
        auto *rowBox = rowLayout(row, 4);
        icon_ = new AppIcon(iconFor(transform_.target()), std::nullopt, QColor(255, 255, 255, 204), row);
        rowBox->addWidget(icon_);
        miniCurve_ = new MiniCurve(transform_.curve(), PlotInsets::uniform(8), row);
        miniCurve_->setFixedSize(90, 35);
        rowBox->addWidget(miniCurve_);
        auto *button = new AppIconButton(row, {}, QMargins(), holder);
        button->setObjectName(QStringLiteral("filterButton"));
        // Its own panel: opening it leaves every other tool panel open.
        button->setOnPressed([this] { builder_->toolPanel()->show(); });
        return button;
    };
    builder_ = new ToolPanelBuilder(titleFor(index_), panel, anchor, toolPanelBounds, kPanelWidth, kPanelHeight, this);
    layout->addWidget(builder_);
}

QWidget *FilterPanel::anchor() const { return builder_->anchor(); }

void FilterPanel::setTransform(const LayerTransform &transform) {
    if (transform == transform_) return;
    transform_ = transform;
    icon_->setGlyph(iconFor(transform_.target()));
    miniCurve_->setCurve(transform_.curve());
    // pane_ is null while no pane exists; the next one takes transform_ from the builder function.
    // An open pane compares for itself, so its own edit coming back updates the button and leaves
    // the pane as it is.
    if (pane_) pane_->setTransform(transform_);
}

void FilterPanel::setIndex(int index) {
    index_ = index;
    builder_->setTitle(titleFor(index_));
}

void FilterPanel::flush() {
    if (pane_) pane_->flush();
}

} // namespace gl
