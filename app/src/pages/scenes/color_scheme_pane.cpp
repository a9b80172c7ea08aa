/*
 * Shows one colour scheme as swatches and optional RGB rows, and reports edits as whole new
 * schemes without changing config_ itself; new colours take hold when the owner answers onChanged
 * with setConfig(). Picker moves gather in held_ until settle_ runs out or flush() is called. The
 * other edits, loading and saving call flush() first, so a pending drag is reported ahead of them.
 * The load dialog at the end reads the library's schemes and hands the picked one to a callback.
 */
#include "pages/scenes/color_scheme_pane.h"

#include "core/async.h"
#include "data/effect_color.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/color_controls.h"
#include "theme/app_icon.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"
#include "widgets/tool_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace gl {

namespace {

// A role the scheme lacks gives a default RgbColor, so callers need no check of their own.
RgbColor roleColor(const EffectColorScheme &scheme, ColorRole role) {
    const RgbColor *color = scheme.roles().find(role);
    return color ? *color : RgbColor{};
}

} // namespace

// The roles and their order come from the helper run on an empty scheme, not from the scheme on
// show. The constructor, showColors() and buildRows() all loop over this list, so swatches and
// rows stay in the same order.
std::vector<ColorRole> ColorSchemePane::shownRoles() {
    std::vector<ColorRole> roles;
    for (const auto &[role, color] : EffectColorSchemeHelper::colors(EffectColorScheme({}, {}, {})))
        if (role != ColorRole::custom) roles.push_back(role);
    return roles;
}

ColorSchemePane::ColorSchemePane(ColorSchemePaneConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("ColorSchemePane"));
    const AppLocalizations &texts = AppLocalizations::current();
    // Each start() begins the wait again, so one change follows the last move: moves at 0, 150 and
    // 300 ms give a single flush() at about 500 ms.
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { flush(); });

    auto *outer = columnLayout(this);
    auto *box = new QWidget;
    // Kept as a member because buildRows() later adds the RGB rows below the swatch line.
    column_ = columnLayout(box, 4);
    auto *top = rowLayout(nullptr, 0);
    for (ColorRole role : shownRoles()) {
        const QString name = ColorRoleLocaliztion::displayName(role, texts);
        auto *builder = new ToolPanelBuilder(
            name,
            [this, role](QWidget *host) -> QWidget * {
                // Starts from held_ while a drag is pending, so a panel opened before the drag
                // settles shows the dragged colour and not the older one in config_.
                auto *picker = new ColorPanel(
                    RgbColorConversion::toColor(roleColor(held_.value_or(config_.colorScheme), role)),
                    [this, role](const QColor &c) { pickerChanged(role, RgbColorConversion::fromColor(c)); }, host);
                // Stored as a QPointer: once the panel deletes its picker, the entry reads as
                // null.
                pickers_[role] = picker;
                return picker;
            },
            [this, role](QWidget *host) -> QWidget * {
                auto *swatch = new ColorBox(15, ColorBoxShape::circle,
                                            RgbColorConversion::toColor(roleColor(config_.colorScheme, role)));
                swatches_[role] = swatch;
                auto *button = new AppIconButton(swatch, {}, QMargins(2, 2, 2, 2), host);
                // The growth equals the button's padding of 2 on each side; a swatch of 15 by 15
                // makes a button of 19 by 19.
                button->setFixedSize(swatch->size().grownBy(QMargins(2, 2, 2, 2))); // a box has no size hint
                button->setObjectName(QStringLiteral("schemeSwatch"));
                // The controller is looked up at the press, so one supplied by a later setConfig()
                // is used. Without a controller, the panel is found from the button itself.
                button->setOnPressed([this, button] {
                    if (config_.toolPanelController) config_.toolPanelController->show(button);
                    else ToolPanel::of(button).show();
                });
                swatchButtons_[role] = button;
                return button;
            },
            config_.toolPanelArea, 200, 250, box);
        builders_[role] = builder;
        top->addWidget(builder);
    }
    top->addStretch(1);
    toggle_ = new AppIconButton(new AppIcon(icons::keyboard_arrow_down, 20), [this] { toggleEditPanel(); }, {}, box);
    toggle_->setObjectName(QStringLiteral("schemeToggle"));
    top->addWidget(toggle_);
    menu_ = new AppPulldownButton({{texts.sceneSchemeLoadFromLibrary(), [this] { openLoadDialog(); }},
                                   {texts.sceneSchemeSaveToLibraryAs(), [this] { openSaveAsDialog(); }}},
                                  box);
    top->addWidget(menu_);
    column_->addLayout(top);
    outer->addWidget(new FloatingContainer(box, std::nullopt, QMargins(8, 4, 8, 4), config_.margin));
}

// The comparison must come before the move, which overwrites the old scheme. An equal scheme skips
// the repaint, but the new callbacks and controller still take hold. While a drag is held, its
// colours are shown instead of the incoming ones, so an update in mid-drag does not make the
// swatch jump back.
void ColorSchemePane::setConfig(ColorSchemePaneConfig config) {
    const bool same = config.colorScheme == config_.colorScheme;
    config_ = std::move(config);
    if (same) return;
    showColors(held_.value_or(config_.colorScheme));
}

void ColorSchemePane::showColors(const EffectColorScheme &scheme) {
    for (ColorRole role : shownRoles()) {
        const RgbColor color = roleColor(scheme, role);
        if (ColorBox *box = swatch(role)) box->setColor(RgbColorConversion::toColor(color));
        // Null while the rows are collapsed; buildRows() then reads the colours from config_ when
        // they open.
        if (RgbColorEditor *row = roleEditor(role)) row->setColor(color);
        // The picker of a drag in progress keeps its place; others follow the scheme.
        if (ColorPanel *picker = openPicker(role); picker && !held_)
            picker->setColor(RgbColorConversion::toColor(color));
    }
}

void ColorSchemePane::toggleEditPanel() {
    collapsed_ = !collapsed_;
    if (auto *icon = qobject_cast<AppIcon *>(toggle_->iconWidget()))
        icon->setGlyph(collapsed_ ? icons::keyboard_arrow_down : icons::keyboard_arrow_up);
    buildRows();
}

// Throws the rows away and, when expanded, makes them anew from config_, so nothing has to be kept
// up to date while they are hidden.
void ColorSchemePane::buildRows() {
    if (rowsBox_) {
        // deleteLater() waits for the event loop, so the old box is hidden now to keep it from
        // showing beside the new one.
        rowsBox_->hide();
        rowsBox_->deleteLater();
        rowsBox_ = nullptr;
    }
    // These are plain pointers to editors that go with the old box. They are cleared even when
    // collapsing, so roleEditor() answers null and not a dead editor.
    rows_.clear();
    if (collapsed_) return;
    const AppLocalizations &texts = AppLocalizations::current();
    rowsBox_ = new QWidget;
    auto *rows = columnLayout(rowsBox_);
    for (ColorRole role : shownRoles()) {
        auto *line = new QHBoxLayout;
        line->addWidget(new PlainLabel(ColorRoleLocaliztion::displayName(role, texts)), 1);
        auto *editor = new RgbColorEditor(
            roleColor(config_.colorScheme, role), [this, role](const RgbColor &c) { updateColorRole(role, c); },
            config_.toolPanelController, config_.toolPanelArea, rowsBox_);
        line->addWidget(editor);
        rows->addLayout(line);
        rows_[role] = editor;
    }
    column_->addWidget(rowsBox_);
}

// Keeps the id and name, so an edited scheme still counts as the same one.
EffectColorScheme ColorSchemePane::withRole(const EffectColorScheme &scheme, ColorRole role,
                                            const RgbColor &color) const {
    // Every other role, custom included, is carried over; a missing role is added.
    return EffectColorScheme(scheme.id(), scheme.name(), scheme.roles().with(role, color));
}

// config_ is read after flush(), so a held drag is part of the new scheme provided that the
// receiver of onChanged has called setConfig() by the time it returns.
void ColorSchemePane::updateColorRole(ColorRole role, const RgbColor &color) {
    flush();
    if (config_.onChanged) config_.onChanged(withRole(config_.colorScheme, role, color));
}

// Builds on held_ when there is one, so moves gather: dragging one role and then another within
// 200 ms ends in one onChanged that carries both colours. Only the swatch is repainted here; an
// RGB row follows when the owner sends the scheme back.
void ColorSchemePane::pickerChanged(ColorRole role, const RgbColor &color) {
    held_ = withRole(held_.value_or(config_.colorScheme), role, color);
    if (ColorBox *box = swatch(role)) box->setColor(RgbColorConversion::toColor(color));
    settle_.start();
    if (config_.onDragged) config_.onDragged(*held_);
}

// Does nothing when no drag is held, so it can be called before any other edit. held_ is emptied
// before onChanged runs: the callback may come back through setConfig(), and showColors() then
// paints the new scheme and lets open pickers follow it.
void ColorSchemePane::flush() {
    settle_.stop();
    if (!held_) return;
    const EffectColorScheme next = std::move(*held_);
    held_.reset();
    if (config_.onChanged) config_.onChanged(next);
}

void ColorSchemePane::openLoadDialog() {
    QWidget *top = window();
    // The dialog takes 80% of the window's height: 800 in a window 1000 high, or 480 if there is
    // no window.
    const double height = 0.8 * (top ? top->height() : 600);
    // The dialog's callback may come after the pane is gone; the QPointer turns it into a no-op.
    QPointer<ColorSchemePane> self(this);
    showLoadColorSchemeDialog(
        this,
        [self](const EffectColorScheme &scheme) {
            if (!self) return;
            // Reported before the loaded scheme. Left pending, the drag would be handed on
            // afterwards and replace what was just loaded.
            self->flush();
            // The library scheme whole, its id and name included.
            if (self->config_.onChanged) self->config_.onChanged(scheme);
        },
        height);
}

void ColorSchemePane::openSaveAsDialog() {
    const AppLocalizations &texts = AppLocalizations::current();
    TextInputOptions options;
    options.placeholder = texts.sceneSchemeNamePlaceholder();
    askForText(this, texts.saveLabel(), texts.sceneSchemeSaveToLibraryAs(), options, [this](const QString &name) {
        detach(saveToLibraryAs(name), QStringLiteral("save the colour scheme"));
    });
}

// Stores a copy of the current roles and returns whether that worked. The flush comes first so
// that a drag in progress reaches config_ through the owner before the roles are read.
QCoro::Task<bool> ColorSchemePane::saveToLibraryAs(QString name) {
    LifetimeGuard guard(this);
    flush();
    const AppLocalizations &texts = AppLocalizations::current();
    // Named locals: GCC 12 destroys the temporaries of a co_await's call twice.
    // A fresh id; the scene keeps its own scheme, so later edits do not reach this one.
    const std::function<EffectColorScheme()> make = [this, name] {
        // create() serves only for its new id. The roles are read when make is called, not when it
        // is defined.
        return EffectColorScheme(EffectColorScheme::create().id(), name, config_.colorScheme.roles());
    };
    const std::function<QString(const QString &)> failedText = [&texts](const QString &message) {
        return texts.sceneSchemeSaveAsFailedText(message);
    };
    const QString failedTitle = texts.sceneSchemeSaveAsFailedTitle();
    const std::optional<EffectColorScheme> stored = co_await writeOrAlert(this, make, failedTitle, failedText);
    // Emitted after a failure too, then with an empty optional. If the pane went away during the
    // write, no signal is sent but the result is still returned.
    if (guard) emit savedToLibrary(stored);
    co_return stored.has_value();
}

// The lookups below use find(), so asking for a role without an entry gives null and adds nothing
// to the map.
ColorBox *ColorSchemePane::swatch(ColorRole role) const {
    auto it = swatches_.find(role);
    return it == swatches_.end() ? nullptr : it->second;
}
AppIconButton *ColorSchemePane::swatchButton(ColorRole role) const {
    auto it = swatchButtons_.find(role);
    return it == swatchButtons_.end() ? nullptr : it->second;
}
ToolPanelBuilder *ColorSchemePane::swatchPanel(ColorRole role) const {
    auto it = builders_.find(role);
    return it == builders_.end() ? nullptr : it->second;
}
// An entry stays in the map after its panel closes, so null here means either never opened or
// already destroyed.
ColorPanel *ColorSchemePane::openPicker(ColorRole role) const {
    auto it = pickers_.find(role);
    return it == pickers_.end() ? nullptr : it->second.data();
}
RgbColorEditor *ColorSchemePane::roleEditor(ColorRole role) const {
    auto it = rows_.find(role);
    return it == rows_.end() ? nullptr : it->second;
}

// --- LoadColorSchemeDialog ------------------------------------------------------

LoadColorSchemeDialog::LoadColorSchemeDialog(std::function<void(const EffectColorScheme &)> onLoad, QWidget *parent)
    : LibraryPickDialog(AppLocalizations::current().selectColorSchemeToLoad(), TextStyle::titleSmall,
                        AppLocalizations::current().sceneSchemeLoadWarning(), AppLocalizations::current().sceneLoadLabel(),
                        parent),
      onLoad_(std::move(onLoad)) {
    setObjectName(QStringLiteral("LoadColorSchemeDialog"));
    auto row = [](const EffectColorScheme &scheme) {
        AppListTile::Options options;
        options.title = scheme.name();
        options.leading = new ColorSchemePreview(scheme);
        return options;
    };
    // Fills both the visible list and schemes_; load() relies on row i standing for schemes_[i].
    detach(fillPickList(list(), EffectColorScheme::readAll(), schemes_, row), QStringLiteral("colour scheme list"));
}

// The index has to be that of a filled row, as it is not checked. The callback gets a local copy
// of the scheme and runs before the dialog closes; with no callback the dialog just closes.
void LoadColorSchemeDialog::load(int index) {
    const EffectColorScheme scheme = schemes_[size_t(index)];
    auto onLoad = onLoad_;
    if (onLoad) onLoad(scheme);
    closeDialog();
}

void showLoadColorSchemeDialog(QWidget *context, std::function<void(const EffectColorScheme &)> onLoad, double height) {
    showLibraryPickDialog(context, new LoadColorSchemeDialog(std::move(onLoad)), height,
                          QStringLiteral("load colour scheme dialog"));
}

} // namespace gl
