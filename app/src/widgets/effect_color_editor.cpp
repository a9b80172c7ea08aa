/*
 * Edits one effect colour through two cooperating widgets, each of which keeps a working copy
 * beside the value last configured from outside. The reference panel turns a role into rows of
 * modified references, resolves them against the scheme and marks the nearest one. The editor
 * decides from its current colour whether the tool panel holds a picker or that reference panel,
 * and makes the panel when the builder asks for it. Role and picker changes wait for a delayed
 * report, while a swatch tap is reported at once and cancels what waits. Flushing hands on waiting
 * edits early.
 */
#include "widgets/effect_color_editor.h"

#include "data/effect_color.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/color_controls.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"
#include "widgets/tool_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace gl {

HsvColor toHsv(const RgbColor &color) {
    const QColor c = RgbColorConversion::toColor(color);
    float h = 0, s = 0, v = 0;
    c.getHsvF(&h, &s, &v);
    // Qt gives the hue as 0 to 1, so 0.5 becomes 180 degrees. It gives -1 for greys, which have no
    // hue; they are put at 0 so that the distance still gets a number within its range.
    return {h < 0 ? 0.0 : double(h) * 360.0, double(s), double(v)};
}

double swatchDistance(const HsvColor &a, const HsvColor &b) {
    double dh = std::fabs(a.h - b.h);
    // Relies on both hues lying within 0 to 360: a wider gap would make the second operand
    // negative.
    dh = std::min(dh, 360.0 - dh);
    const double ds = a.s - b.s;
    const double dv = a.v - b.v;
    // Hue counts in degrees and the other two in fractions, so hue decides first: a gap of 2
    // degrees adds 4, while the largest gaps in saturation and value add only 2 together.
    return dh * dh + ds * ds + dv * dv;
}

// ------------------------------------------------------- ColorReferencePanel

namespace {

constexpr std::array<ModifierSwatch, 4> kRowGroups = {ModifierSwatch::saturation, ModifierSwatch::complementary,
                                                      ModifierSwatch::triad1, ModifierSwatch::triad2};

// Position of a group's boxes in boxes_. The group none has no row; its -1 would turn into a huge
// index when cast to size_t, so callers have to deal with none before they index.
int rowIndex(ModifierSwatch swatch) {
    switch (swatch) {
    case ModifierSwatch::saturation: return 0;
    case ModifierSwatch::complementary: return 1;
    case ModifierSwatch::triad1: return 2;
    case ModifierSwatch::triad2: return 3;
    case ModifierSwatch::none: break;
    }
    return -1;
}

QLabel *heading(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFont(AppTheme::font(TextStyle::bodyMedium));
    return label;
}

} // namespace

std::array<double, ColorReferencePanel::kSwatchesPerRow> ColorReferencePanel::saturationTargets() {
    std::array<double, kSwatchesPerRow> targets{};
    double t = 0.2;
    // The last target is set to exactly 1.0 because adding 0.16 five times to 0.2 may miss it by a
    // rounding error.
    for (int i = 0; i < kSwatchesPerRow; ++i, t += 0.16) targets[size_t(i)] = i == kSwatchesPerRow - 1 ? 1.0 : t;
    return targets;
}

ColorReferencePanel::Row ColorReferencePanel::generateSwatch(const EffectColorScheme &scheme,
                                                             const ColorReference &reference, double hueShift) {
    // The saturation of the plain role colour, without the reference's modifier, is the base to
    // which the new offsets apply.
    const double s0 = toHsv(scheme.getColor(ColorReference(reference.role()))).s;
    // Only the brightness of the old modifier is carried over. Its saturation and hue shift are
    // replaced by those of the row.
    const std::optional<double> brightness = reference.modifier() ? reference.modifier()->brightness : std::nullopt;
    const auto targets = saturationTargets();
    // The array is filled with plain references first, then the loop overwrites each of the six.
    Row row{ColorReference(reference.role()), ColorReference(reference.role()), ColorReference(reference.role()),
            ColorReference(reference.role()), ColorReference(reference.role()), ColorReference(reference.role())};
    for (int i = 0; i < kSwatchesPerRow; ++i)
        row[size_t(i)] = ColorReference(reference.role(), ColorModifier{brightness, targets[size_t(i)] - s0, hueShift});
    return row;
}

ColorReferencePanel::Selection ColorReferencePanel::selectClosest(const EffectColorScheme &scheme,
                                                                  const ColorReference &reference,
                                                                  const Row &saturation, const Row &complementary,
                                                                  const Row &triad1, const Row &triad2) {
    Selection best;
    // A reference without a modifier is the role's own colour, so the default selection (none,
    // index 0) is the answer and no distance is measured.
    if (!reference.modifier()) return best;
    const HsvColor target = toHsv(scheme.getColor(reference));
    double bestDistance = std::numeric_limits<double>::infinity();
    // The visiting order settles ties together with the strict comparison below, so reordering
    // this list changes which swatch gets marked.
    const std::array<std::pair<ModifierSwatch, const Row *>, 4> visits = {
        std::pair{ModifierSwatch::triad2, &triad2}, std::pair{ModifierSwatch::triad1, &triad1},
        std::pair{ModifierSwatch::complementary, &complementary}, std::pair{ModifierSwatch::saturation, &saturation}};
    for (const auto &[group, row] : visits) {
        for (int i = 0; i < kSwatchesPerRow; ++i) {
            const double d = swatchDistance(target, toHsv(scheme.getColor((*row)[size_t(i)])));
            // Strictly smaller: a later candidate at the same distance does not displace an
            // earlier one.
            if (d < bestDistance) {
                bestDistance = d;
                best = {group, i};
            }
        }
    }
    return best;
}

// The rows need some value in the initialiser list, so all four start as the saturation row;
// init() at the end computes each with its own hue shift.
ColorReferencePanel::ColorReferencePanel(const EffectColorScheme &scheme, const ColorReference &reference,
                                         std::function<void(const ColorReference &)> onChanged, QWidget *parent)
    : QWidget(parent), scheme_(scheme), config_(reference), reference_(reference), onChanged_(std::move(onChanged)),
      saturation_(generateSwatch(scheme, reference, 0)), complementary_(saturation_), triad1_(saturation_),
      triad2_(saturation_) {
    const AppLocalizations &texts = AppLocalizations::current();
    auto *column = columnLayout(this, 4, {8, 8, 8, 8});
    column->addWidget(heading(texts.colorReferenceNone(), this));
    noneBox_ = new SelectableColorBox(QColor(), false, [this] { tap(ModifierSwatch::none, 0); }, this);
    column->addWidget(noneBox_, 0, Qt::AlignLeft);
    auto addRow = [&](ModifierSwatch group) {
        auto *line = new QHBoxLayout;
        line->setSpacing(2);
        for (int i = 0; i < kSwatchesPerRow; ++i) {
            auto *box = new SelectableColorBox(QColor(), false, [this, group, i] { tap(group, i); }, this);
            // The box is filed under the same group and index that its tap callback captured, so
            // showSwatches() and tap() agree on which candidate it stands for.
            boxes_[size_t(rowIndex(group))][size_t(i)] = box;
            line->addWidget(box);
        }
        line->addStretch();
        column->addLayout(line);
    };
    column->addWidget(heading(texts.colorReferenceSaturation(), this));
    addRow(ModifierSwatch::saturation);
    column->addWidget(heading(texts.colorReferenceComplementary(), this));
    addRow(ModifierSwatch::complementary);
    column->addWidget(heading(texts.colorReferenceTriad(), this));
    addRow(ModifierSwatch::triad1);
    addRow(ModifierSwatch::triad2);
    column->addStretch();
    // Comes last because init() ends in showSwatches(), which writes to noneBox_ and to every
    // entry of boxes_.
    init(reference);
}

// Starts over from a reference: the rows first, then the selection, which is searched among these
// rows, then the display. The hue shifts are 180 degrees for the complementary row and 120 either
// way for the triad.
void ColorReferencePanel::init(const ColorReference &reference) {
    reference_ = reference;
    saturation_ = generateSwatch(scheme_, reference, 0);
    complementary_ = generateSwatch(scheme_, reference, 180);
    triad1_ = generateSwatch(scheme_, reference, 120);
    triad2_ = generateSwatch(scheme_, reference, -120);
    selection_ = selectClosest(scheme_, reference, saturation_, complementary_, triad1_, triad2_);
    showSwatches();
}

void ColorReferencePanel::setConfiguration(const EffectColorScheme &scheme, const ColorReference &reference) {
    scheme_ = scheme;
    // Compares with the last configured reference, not with reference_, which a tap may have moved
    // on. A parent that repeats its old value therefore does not undo the tap.
    if (!(reference == config_)) {
        config_ = reference;
        init(reference);
    } else {
        showSwatches();
    }
}

// The group none also ends in the default branch and yields the saturation row, so tap() checks
// for none before it asks for a row.
const ColorReferencePanel::Row &ColorReferencePanel::row(ModifierSwatch swatch) const {
    switch (swatch) {
    case ModifierSwatch::complementary: return complementary_;
    case ModifierSwatch::triad1: return triad1_;
    case ModifierSwatch::triad2: return triad2_;
    default: return saturation_;
    }
}

SelectableColorBox *ColorReferencePanel::swatchBox(ModifierSwatch swatch, int index) const {
    if (swatch == ModifierSwatch::none) return noneBox_;
    return boxes_[size_t(rowIndex(swatch))][size_t(index)];
}

// Resolves the stored candidates under the current scheme_ without generating them anew. This is
// why a pure scheme change can recolour the boxes while the offsets and the selection stay.
void ColorReferencePanel::showSwatches() {
    noneBox_->box()->setColor(RgbColorConversion::toColor(scheme_.getColor(ColorReference(reference_.role()))));
    noneBox_->setSelected(selection_.swatch == ModifierSwatch::none);
    for (ModifierSwatch group : kRowGroups) {
        const Row &candidates = row(group);
        for (int i = 0; i < kSwatchesPerRow; ++i) {
            SelectableColorBox *box = swatchBox(group, i);
            box->box()->setColor(RgbColorConversion::toColor(scheme_.getColor(candidates[size_t(i)])));
            box->setSelected(selection_.swatch == group && selection_.index == i);
        }
    }
}

void ColorReferencePanel::tap(ModifierSwatch swatch, int index) {
    // Going back to none drops the whole modifier, brightness included, and keeps the role.
    reference_ = swatch == ModifierSwatch::none ? ColorReference(reference_.role()) : row(swatch)[size_t(index)];
    // The tapped box is marked directly rather than through selectClosest(), which could pick
    // another box with the same resolved colour.
    selection_ = {swatch, swatch == ModifierSwatch::none ? 0 : index};
    showSwatches();
    // Reported after the panel's own state and boxes are up to date, so a callback that reads the
    // panel or configures it again finds the new reference.
    if (onChanged_) onChanged_(reference_);
}

// --------------------------------------------------------- EffectColorEditor

ColorRole EffectColorEditor::shownRole(const EffectColor &color) {
    if (const auto *ref = std::get_if<EffectColor_ColorReference>(&color)) return ref->field0.role();
    return ColorRole::custom;
}

// A reference to the custom role counts as a fixed colour here. When this is false the value is
// certain to hold a reference, which the std::get calls behind it depend on.
bool EffectColorEditor::usesPicker(const EffectColor &color) { return shownRole(color) == ColorRole::custom; }

EffectColorEditor::EffectColorEditor(const EffectColorScheme &scheme, const EffectColor &color,
                                     std::function<void(const EffectColor &)> onChanged,
                                     ToolPanelController *toolPanelController, QWidget *toolPanelArea, QWidget *parent)
    : QWidget(parent), scheme_(scheme), config_(color), color_(color), onChanged_(std::move(onChanged)),
      controller_(toolPanelController), pending_(this, kReportDelayMs, [this] {
          if (onChanged_) onChanged_(color_);
      }) {
    auto *row = rowLayout(this, 4);
    AppDropDownOptions options;
    options.expand = true;
    options.expandLabel = true;
    options.trailingIcon = [this] { return preview(); };
    options.selectedTrailingIcon = [this] { return preview(); };
    roles_ = new AppDropDown(
        roleItems(), QVariant(int(shownRole(color_))),
        [this](const QVariant &value) { roleChosen(static_cast<ColorRole>(value.toInt())); }, options, this);
    row->addWidget(roles_, 1);
    const bool picker = usesPicker(color_);
    const AppLocalizations &texts = AppLocalizations::current();
    builder_ = new ToolPanelBuilder(
        picker ? texts.colorPanelTitle() : texts.effectColorModifiedTitle(),
        [this](QWidget *host) -> QWidget * {
            // Both pointers are cleared before a panel is made, so at most one of them is set
            // afterwards and refresh() does not address a panel of the former kind.
            colorPanel_ = nullptr;
            referencePanel_ = nullptr;
            // The kind is read from color_ on each call, so the same function serves a later
            // rebuild after the kind has changed.
            if (usesPicker(color_)) {
                auto *panel = new ColorPanel(EffectColorConversion::toColor(color_, scheme_),
                                             [this](const QColor &c) { colorPicked(c); }, host);
                colorPanel_ = panel;
                return panel;
            }
            const ColorReference reference = std::get<EffectColor_ColorReference>(color_).field0;
            auto *panel = new ColorReferencePanel(
                scheme_, reference, [this](const ColorReference &r) { swatchTapped(r); }, host);
            referencePanel_ = panel;
            return panel;
        },
        [this](QWidget *host) -> QWidget * {
            auto *button = new AppIconButton(icons::edit, [this] { openPanel(); }, host);
            button_ = button;
            return button;
        },
        toolPanelArea, picker ? 200 : 170, picker ? 250 : 290, this);
    row->addWidget(builder_);
}

QList<AppDropDownItem> EffectColorEditor::roleItems() const {
    QList<AppDropDownItem> items;
    const AppLocalizations &texts = AppLocalizations::current();
    // The enum value serves as the item value and roleChosen() casts it back, so the roles must be
    // numbered from 0 without gaps.
    for (int i = 0; i < int(kColorRoleCount); ++i) {
        const auto role = static_cast<ColorRole>(i);
        AppDropDownItem item;
        item.label = ColorRoleLocaliztion::displayName(role, texts);
        item.value = i;
        // The icon function keeps its own copy of the scheme. It does not follow scheme_, so the
        // items must be made again whenever the scheme changes.
        const EffectColorScheme scheme = scheme_;
        item.trailingIcon = [role, scheme]() -> QWidget * {
            if (role == ColorRole::custom) return new ColorBox(9, ColorBoxShape::square, QColor(158, 158, 158));
            const RgbColor *rgb = scheme.roles().find(role);
            // A role the scheme does not list is drawn in black.
            return new ColorBox(8, ColorBoxShape::circle, rgb ? RgbColorConversion::toColor(*rgb) : QColor(Qt::black));
        };
        items << item;
    }
    return items;
}

// Makes a new box on each call, without a parent. A square stands for a fixed colour and a circle
// for a role, as in the list items.
QWidget *EffectColorEditor::preview() const {
    const QColor shown = EffectColorConversion::toColor(color_, scheme_);
    return usesPicker(color_) ? new ColorBox(9, ColorBoxShape::square, shown)
                              : new ColorBox(8, ColorBoxShape::circle, shown);
}

void EffectColorEditor::openPanel() {
    if (controller_) controller_->show(button_);
    else builder_->toolPanel()->show();
}

void EffectColorEditor::setConfiguration(const EffectColorScheme &scheme, const EffectColor &color) {
    // Compared before scheme_ is overwritten; afterwards the difference could no longer be seen.
    const bool schemeChanged = !(scheme == scheme_);
    scheme_ = scheme;
    if (!(color == config_)) {
        config_ = color;
        setWorkingColor(color);
    } else if (schemeChanged) {
        // The value stays as it is, but the items hold the old scheme in their icon functions, and
        // an open reference panel has to resolve its swatches again. It gets color_, the working
        // copy, not the configured value.
        roles_->setItems(roleItems());
        if (referencePanel_)
            referencePanel_->setConfiguration(scheme_, std::get<EffectColor_ColorReference>(color_).field0);
    }
}

void EffectColorEditor::setWorkingColor(const EffectColor &color) {
    // Has to be worked out while color_ still holds the old value.
    const bool kindChanged = usesPicker(color) != usesPicker(color_);
    color_ = color;
    refresh(kindChanged);
}

void EffectColorEditor::refresh(bool kindChanged) {
    roles_->setItems(roleItems());
    roles_->setValue(QVariant(int(shownRole(color_))));
    const AppLocalizations &texts = AppLocalizations::current();
    const bool picker = usesPicker(color_);
    if (kindChanged) {
        // The builder keeps title and size for the next opening; a panel that is already open is
        // changed separately below.
        builder_->setTitle(picker ? texts.colorPanelTitle() : texts.effectColorModifiedTitle());
        builder_->setPanelSize(picker ? 200 : 170, picker ? 250 : 290);
        if (ToolPanelWidget *panel = builder_->panel()) {
            // The open panel turns into the other kind where it stands.
            if (auto *title = panel->titleBar()->findChild<QLabel *>())
                title->setText(picker ? texts.colorPanelTitle() : texts.effectColorModifiedTitle());
            panel->resize(picker ? 200 : 170, picker ? 250 : 290);
            builder_->rebuildPanel();
        }
        // The rebuilt panel is made from color_, so the updates below are needed only when the
        // kind stays the same.
        return;
    }
    if (colorPanel_) colorPanel_->setColor(EffectColorConversion::toColor(color_, scheme_));
    if (referencePanel_)
        referencePanel_->setConfiguration(scheme_, std::get<EffectColor_ColorReference>(color_).field0);
}

// Picking a role starts from its plain colour and drops an earlier modifier; picking custom starts
// from the fixed grey. Either way the editor shows it now and reports it after the delay.
void EffectColorEditor::roleChosen(ColorRole role) {
    if (role == ColorRole::custom) setWorkingColor(EffectColor_RgbColor{kCustomGrey});
    else setWorkingColor(EffectColor_ColorReference{ColorReference(role)});
    pending_.restart();
}

// The picker is the source of this change, so its panel is not written to. Only the role drop-down
// has to follow.
void EffectColorEditor::colorPicked(const QColor &color) {
    color_ = EffectColorConversion::fromColor(color);
    roles_->setValue(QVariant(int(shownRole(color_))));
    pending_.restart();
}

void EffectColorEditor::flush() {
    // The typed text goes first: committing it may change color_ and start the wait, which the
    // next call then ends with a report.
    if (colorPanel_) colorPanel_->hexField()->commitTyped();
    pending_.flush();
}

void EffectColorEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Passes the whole flush(), not just the pending report, so typed hex text is included when a
    // navigation is asked for.
    pending_.flushOnNavigationRequests(this, [this] { flush(); });
}

namespace {

template <typename Editor>
void flushAll(QWidget *root) {
    // The search covers all levels below root but not root itself.
    const QList<Editor *> found = root->findChildren<Editor *>();
    // Guarded: a report may rebuild the holder's rows.
    const QList<QPointer<Editor>> editors(found.cbegin(), found.cend());
    for (const QPointer<Editor> &editor : editors)
        if (editor) editor->flush();
}

} // namespace

void flushColorEditors(QWidget *root) {
    if (!root) return;
    flushAll<RgbColorEditor>(root);
    flushAll<EffectColorEditor>(root);
}

// The swatches keep the reference's role, so the kind of panel cannot change here and no refresh
// is needed.
void EffectColorEditor::swatchTapped(const ColorReference &reference) {
    color_ = EffectColor_ColorReference{reference};
    roles_->setValue(QVariant(int(shownRole(color_))));
    // The tap is the latest change: a role or colour change still waiting is not reported
    // after it as well.
    pending_.cancel();
    if (onChanged_) onChanged_(color_);
}

} // namespace gl
