/*
 * Edits one layer as a value: each change builds a new Layer from the working copy and goes
 * through apply(), which stores it, refreshes the widgets and tells the holder. setConfig() brings
 * the holder's layer in from the other side. Parameter and filter rows are tied to positions, so
 * they are reused, added or removed at the end. Reading the effect list, changing the effect and
 * adding a filter wait for the engine; after the wait they check that the editor still exists, and
 * the latter two also that dropPending() has not been called meanwhile.
 */
#include "pages/effect_mix_editor/layer_editor.h"

#include "core/async.h"
#include "data/effect_mix.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/effect_color_editor.h"
#include "widgets/effect_parameter_editors.h"
#include "widgets/curve_editor.h" // filter_panel.h needs the complete editor types
#include "widgets/filter_editor.h"
#include "pages/effect_mix_editor/filter_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace gl {

namespace {

constexpr double kCornerRadius = 8;

QVBoxLayout *plainColumn(QWidget *owner, int spacing = 4) {
    auto *column = columnLayout(owner, spacing);
    return column;
}

AppDropDownOptions fillWidth() {
    AppDropDownOptions options;
    options.expand = true;
    options.expandLabel = true;
    return options;
}

} // namespace

// --- BlendModeChooser ----------------------------------------------------------

BlendModeChooser::BlendModeChooser(const Layer &layer, std::function<void(const Layer &)> onChanged, QWidget *parent)
    : QWidget(parent), layer_(layer), onChanged_(std::move(onChanged)) {
    const AppLocalizations &texts = AppLocalizations::current();
    auto *column = plainColumn(this);
    column->addWidget(new AppLabel(texts.layerEditorBlend(), AppLabelStyle::normal, this));
    QList<AppDropDownItem> items;
    // The item's value is the enumerator's number, so this relies on the blends being numbered
    // from 0 to kBlendCount - 1 without gaps.
    for (int64_t i = 0; i < kBlendCount; ++i)
        items.push_back({BlendToString::toLocalizedString(Blend(i), texts), int(i), {}, {}});
    dropDown_ = new AppDropDown(
        items, int(layer_.blend()),
        [this](const QVariant &value) {
            if (onChanged_) onChanged_(layer_.withBlend(Blend(value.toInt())));
        },
        fillWidth(), this);
    column->addWidget(dropDown_);
}

void BlendModeChooser::setLayer(const Layer &layer) {
    // Stored even when the blend is the same, because the next choice is built from the whole of
    // layer_. With an old layer here, picking a blend would undo effect and filter edits made
    // since.
    layer_ = layer;
    if (dropDown_->value() != QVariant(int(layer.blend()))) dropDown_->setValue(int(layer.blend()));
}

// --- EffectChooser -------------------------------------------------------------

std::optional<QString> EffectChooser::shownId(const std::optional<Effect> &effect) {
    if (!effect) return std::nullopt;
    // The drop-down lists library effects by their ids. An effect embedded from one of them is
    // therefore looked up by the id it came from; its own id serves only when there is no such
    // origin.
    return effect->embeddedFrom() ? *effect->embeddedFrom() : effect->id();
}

EffectChooser::EffectChooser(std::vector<EffectItem> effects, const std::optional<Effect> &effect,
                             std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent) {
    auto *column = plainColumn(this);
    column->addWidget(new AppLabel(AppLocalizations::current().layerEditorEffect(), AppLabelStyle::normal, this));
    QList<AppDropDownItem> items;
    for (const EffectItem &item : effects) items.push_back({item.name, item.id, {}, {}});
    // No effect becomes an invalid QVariant, which leaves the drop-down without a selection; the
    // callback in turn ignores an invalid value.
    const std::optional<QString> shown = shownId(effect);
    dropDown_ = new AppDropDown(
        items, shown ? QVariant(*shown) : QVariant(),
        [onChanged = std::move(onChanged)](const QVariant &value) {
            if (value.isValid() && onChanged) onChanged(value.toString());
        },
        fillWidth(), this);
    column->addWidget(dropDown_);
}

void EffectChooser::setEffect(const std::optional<Effect> &effect) {
    const std::optional<QString> shown = shownId(effect);
    const QVariant value = shown ? QVariant(*shown) : QVariant();
    if (dropDown_->value() != value) dropDown_->setValue(value);
}

// --- LayerEditor ---------------------------------------------------------------

LayerEditor::LayerEditor(LayerEditorConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), layer_(config_.layer) {
    setObjectName(QStringLiteral("LayerEditor"));
    const AppLocalizations &texts = AppLocalizations::current();
    column_ = columnLayout(this, 10, {12, 10, 12, 12});

    // The blend goes to the working copy at once, so an edit made before the holder
    // hands the layer back keeps it.
    blend_ = new BlendModeChooser(layer_, [this](const Layer &next) { apply(next); }, this);
    column_->addWidget(blend_);

    // Keeps the place between blend and parameters, since the chooser is created only after
    // loadEffects() has the list.
    effectSlot_ = columnLayout();
    column_->addLayout(effectSlot_);

    parameterList_ = columnLayout(nullptr, 8);
    column_->addLayout(parameterList_);

    auto *filtersBox = new QWidget(this);
    filterList_ = plainColumn(filtersBox, 6);
    addFilter_ = new AppIconButton(icons::add, [this] { detach(addFilter(), QStringLiteral("adding a filter")); }, this);
    addFilter_->setObjectName(QStringLiteral("addFilterButton"));
    column_->addWidget(new Section(texts.layerEditorFilters(2), {addFilter_}, filtersBox, this));

    refresh();
    // A QCoro task runs at once up to its first wait, so this comes last, when effectSlot_ and the
    // other widgets exist.
    detach(loadEffects(), QStringLiteral("reading the library's effects"));
}

void LayerEditor::setConfig(LayerEditorConfig config) {
    // Compared with the layer handed in last, not with the working copy. If A was handed in and
    // the user has made B of it, getting A again leaves B alone, while getting B counts as new and
    // is taken over. Both comparisons must come before config_ is replaced.
    const bool newLayer = !(config.layer == config_.layer);
    const bool newScheme = !(config.colorScheme == config_.colorScheme);
    config_ = std::move(config);
    // The pane hands every layer back after each change of the mix: the same layer
    // under the same scheme leaves the editors alone.
    if (!newLayer && !newScheme) return;
    // A new colour scheme alone keeps the working copy and only refreshes the editors with it.
    if (newLayer) layer_ = config_.layer;
    refresh();
}

EffectParameterEditor *LayerEditor::parameterEditor(int i) const {
    // The test for negative values comes first, because -1 cast to size_t would be a huge index. A
    // position without a row gives null.
    return i >= 0 && size_t(i) < parameterEditors_.size() ? parameterEditors_[size_t(i)] : nullptr;
}

FilterPanel *LayerEditor::filterPanel(int i) const {
    return i >= 0 && size_t(i) < filters_.size() ? filters_[size_t(i)].panel : nullptr;
}

AppIconButton *LayerEditor::removeFilterButton(int i) const {
    return i >= 0 && size_t(i) < filters_.size() ? filters_[size_t(i)].remove : nullptr;
}

QCoro::Task<void> LayerEditor::loadEffects() {
    LifetimeGuard guard(this);
    std::optional<std::vector<EffectItem>> effects = co_await valueOrNone(Effect::list());
    // The editor may have been deleted during the wait, for instance when its tile was collapsed;
    // no member may be touched before this test.
    if (!guard) co_return;
    // Without the list the chooser stays hidden; the rest works.
    effects_ = std::move(effects).value_or(std::vector<EffectItem>{});
    if (!effects_.empty()) {
        effectChooser_ = new EffectChooser(
            effects_, layer_.effect(),
            [this](const QString &id) { detach(changeEffect(id), QStringLiteral("changing the effect")); }, this);
        effectSlot_->addWidget(effectChooser_);
    }
    // Emitted for an empty or failed list as well, so a listener always learns that the reading
    // has ended, provided the editor still exists.
    emit effectsLoaded();
}

QCoro::Task<void> LayerEditor::changeEffect(std::optional<QString> id) {
    if (!id) co_return;
    // Also for the effect already shown: embedding it anew takes the library's current
    // version and its values, the one way to refresh a single layer.
    LifetimeGuard guard(this);
    // Two separate guards: the ticket lapses when another effect is chosen, the generation when
    // dropPending() is called. Both are taken before the first wait, so that anything happening
    // during it is noticed.
    auto ticket = effectChanges_.begin();
    const uint64_t generation = layerGeneration_;
    const QString effectId = *id;
    std::optional<Effect> embedded;
    try {
        const Effect library = co_await Effect::read(effectId);
        if (!guard || !ticket) co_return;
        embedded = co_await library.embed();
    } catch (...) {
        // The layer keeps its effect.
        co_return;
    }
    // A later choice wins over this one.
    if (!guard || !ticket || generation != layerGeneration_) co_return;
    // Built on layer_ as it is now, so a blend or filter changed during the wait is kept.
    apply(layer_.withEffect(std::move(embedded)));
}

void LayerEditor::changeParameter(size_t i, const EffectParameter &parameter) {
    if (!layer_.effect()) return;
    // This reference points into layer_, so it must not be used after apply(), which replaces the
    // layer. The new layer is complete before apply() starts.
    const Effect &effect = *layer_.effect();
    std::vector<EffectParameter> list = effect.parameters().toVector();
    // A report for a position the present effect does not have is dropped, for example after a
    // change to an effect with fewer parameters.
    if (i >= list.size()) return;
    list[i] = parameter;
    apply(layer_.withEffect(effect.withParameters(ReadOnlyList<EffectParameter>(std::move(list)))));
}

QCoro::Task<void> LayerEditor::addFilter() {
    LifetimeGuard guard(this);
    // There is no ticket here, unlike in changeEffect(): two quick clicks are two requests, and
    // both filters are added. Only dropPending() or the end of the editor cancels them.
    const uint64_t generation = layerGeneration_;
    const CurveParameters custom = CurveParameters_Custom{};
    std::optional<LayerTransform> created;
    try {
        created = co_await LayerTransform::create(custom);
    } catch (...) {
        co_return; // an engine abort: no filter
    }
    if (!guard || generation != layerGeneration_) co_return;
    // Appended to the layer as it is now, so edits made while waiting stay.
    std::vector<LayerTransform> transforms = layer_.transforms().toVector();
    transforms.push_back(std::move(*created));
    withTransforms(std::move(transforms));
}

void LayerEditor::removeFilter(int i) {
    std::vector<LayerTransform> transforms = layer_.transforms().toVector();
    // The call arrives through a timer after the click, so the filter at this position may be gone
    // by then.
    if (i < 0 || size_t(i) >= transforms.size()) return;
    transforms.erase(transforms.begin() + i);
    withTransforms(std::move(transforms));
}

// Called by the panel at row i. apply() hands the transform straight back to that panel through
// refreshFilters(); its pane finds it equal to the working copy and stops, so a drag is not
// disturbed.
void LayerEditor::changeFilter(size_t i, const LayerTransform &transform) {
    std::vector<LayerTransform> transforms = layer_.transforms().toVector();
    if (i >= transforms.size()) return;
    transforms[i] = transform;
    withTransforms(std::move(transforms));
}

void LayerEditor::withTransforms(std::vector<LayerTransform> transforms) {
    apply(layer_.withTransforms(ReadOnlyList<LayerTransform>(std::move(transforms))));
}

void LayerEditor::dropPending() {
    // Waiting addFilter() and changeEffect() calls compare this number with the one they started
    // with and give up, so their results cannot land in a different layer. The working copy and
    // the reading of the effect list are left alone.
    ++layerGeneration_;
    effectChanges_.invalidate();
}

void LayerEditor::flushFilters() {
    // A flush can run changeFilter() and with it refreshFilters() during this loop. That replaces
    // a transform without changing their number, so no row is added to or removed from filters_
    // while it is being walked.
    for (const FilterRow &row : filters_) row.panel->flush();
    // The colours of the effect's parameters too: the tile may show another layer next.
    flushColorEditors(this);
}

void LayerEditor::apply(Layer next) {
    // Stored and shown before the holder hears of it, so the next edit starts from this layer
    // whether or not the holder hands it back.
    layer_ = std::move(next);
    refresh();
    if (config_.onChanged) config_.onChanged(layer_);
}

void LayerEditor::refresh() {
    blend_->setLayer(layer_);
    // Null until the effect list has been read; the chooser then starts with the effect the layer
    // has at that time.
    if (effectChooser_) effectChooser_->setEffect(layer_.effect());
    refreshParameters();
    refreshFilters();
}

void LayerEditor::refreshParameters() {
    // Rows by position: row i shows parameter i of the effect now shown.
    static const ReadOnlyList<EffectParameter> none;
    // A layer without an effect counts as having no parameters, so the loop below removes all
    // rows.
    const ReadOnlyList<EffectParameter> &parameters = layer_.effect() ? layer_.effect()->parameters() : none;
    while (parameterEditors_.size() > parameters.size()) {
        delete parameterEditors_.back();
        parameterEditors_.pop_back();
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i < parameterEditors_.size()) {
            parameterEditors_[i]->setConfiguration(config_.colorScheme, parameters[i]);
            continue;
        }
        // Capturing the position is enough because rows come and go only at the end: an editor
        // keeps its i for life, whatever parameter it shows.
        auto *editor = new EffectParameterEditor(
            config_.colorScheme, parameters[i], [this, i](const EffectParameter &p) { changeParameter(i, p); },
            config_.toolPanelController, config_.toolPanelArea, {}, this);
        parameterList_->addWidget(editor);
        parameterEditors_.push_back(editor);
    }
}

void LayerEditor::refreshFilters() {
    const ReadOnlyList<LayerTransform> &transforms = layer_.transforms();
    // Surplus rows go from the end, whichever filter was removed. With filters A, B and C and A
    // removed, row 2 is deleted, and rows 0 and 1 are given B and C below. Panel and button are
    // children of the row and go with it.
    while (filters_.size() > transforms.size()) {
        delete filters_.back().row;
        filters_.pop_back();
    }
    for (size_t i = 0; i < transforms.size(); ++i) {
        if (i < filters_.size()) {
            filters_[i].panel->setTransform(transforms[i]);
            continue;
        }
        auto *row = new QWidget(this);
        auto *layout = rowLayout(row);
        auto *panel = new FilterPanel(
            transforms[i], int(i), config_.toolPanelArea,
            [this, i](const LayerTransform &t) { changeFilter(i, t); }, row);
        layout->addWidget(panel);
        layout->addStretch(1);
        // The timer's context is the editor, so the removal is dropped if the editor is deleted
        // before it runs.
        auto *remove = new AppIconButton(icons::remove, [this, i] {
            // After the click: the removal deletes the row that holds the button.
            QTimer::singleShot(0, this, [this, i] { removeFilter(int(i)); });
        }, row);
        layout->addWidget(remove);
        filterList_->addWidget(row);
        filters_.push_back({row, panel, remove});
    }
}

void LayerEditor::paintEvent(QPaintEvent *) {
    // Square top corners (it hangs below the tile's header), rounded bottom corners.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - kCornerRadius);
    // Qt counts angles counter-clockwise from three o'clock, so -90 turns clockwise. In a widget
    // of 200 by 100 the right edge ends at (200, 92) and this arc leads to (192, 100); the second
    // one starts at six o'clock and leads from (8, 100) to (0, 92).
    path.arcTo(QRectF(r.right() - 2 * kCornerRadius, r.bottom() - 2 * kCornerRadius, 2 * kCornerRadius,
                      2 * kCornerRadius),
               0, -90);
    path.lineTo(r.left() + kCornerRadius, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * kCornerRadius, 2 * kCornerRadius, 2 * kCornerRadius), -90, -90);
    path.closeSubpath();
    p.fillPath(path, AppTheme::backgroundColorL1());
}

} // namespace gl
