// The colour-scheme block of the scene editor: one swatch per role (custom left out)
// that opens a colour panel, a toggle that shows an RGB row per role, and a menu with
// "Load from Library" and "Save to Library As". It keeps no copy of the scheme: every
// change is a whole new scheme handed to onChanged. A swatch's picker reports every
// move: each goes to onDragged at once (the lights follow the drag), and the drag is one
// change to onChanged once the picker has been still for kSettleMs (or at flush()).
#pragma once

#include "engine/api/effect_color.h"
#include "widgets/library_pick_dialog.h"

#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace gl {

class AppButton;
class AppIconButton;
class AppListTile;
class AppPulldownButton;
class ColorBox;
class ColorPanel;
class RgbColorEditor;
class ToolPanelBuilder;
class ToolPanelController;

struct ColorSchemePaneConfig {
    EffectColorScheme colorScheme{QString(), QString(), {}};
    std::function<void(const EffectColorScheme &)> onChanged;
    // Every picker move of a drag, before the drag settles into one change.
    std::function<void(const EffectColorScheme &)> onDragged;
    // The area the colour panels are placed over and kept inside.
    QPointer<QWidget> toolPanelArea;
    ToolPanelController *toolPanelController = nullptr;
    QMargins margin;
};

class ColorSchemePane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 200;

    explicit ColorSchemePane(ColorSchemePaneConfig config, QWidget *parent = nullptr);
    void setConfig(ColorSchemePaneConfig config);
    const ColorSchemePaneConfig &config() const { return config_; }

    // The roles shown, in order: every role but custom.
    static std::vector<ColorRole> shownRoles();
    void toggleEditPanel();
    // One role's new colour: a new scheme to onChanged at once.
    void updateColorRole(ColorRole role, const RgbColor &color);
    // A swatch picker's report: shown at once, held as a change until the picker settles.
    void pickerChanged(ColorRole role, const RgbColor &color);
    // Hands on a held picker change now (before an undo or a save).
    void flush();
    bool isChangePending() const { return settle_.isActive(); }

    void openLoadDialog();
    void openSaveAsDialog();
    // Stores the roles under a fresh id and the name; a failure is shown in an alert.
    QCoro::Task<bool> saveToLibraryAs(QString name);

    ColorBox *swatch(ColorRole role) const;
    AppIconButton *swatchButton(ColorRole role) const;
    ToolPanelBuilder *swatchPanel(ColorRole role) const;
    ColorPanel *openPicker(ColorRole role) const; // the swatch's open picker, if any
    RgbColorEditor *roleEditor(ColorRole role) const; // only while expanded
    AppIconButton *toggleButton() const { return toggle_; }
    AppPulldownButton *menu() const { return menu_; }

signals:
    void savedToLibrary(const std::optional<EffectColorScheme> &scheme);

private:
    EffectColorScheme withRole(const EffectColorScheme &scheme, ColorRole role, const RgbColor &color) const;
    void buildRows();
    void showColors(const EffectColorScheme &scheme);

    ColorSchemePaneConfig config_;
    bool collapsed_ = true;
    std::optional<EffectColorScheme> held_; // a picker drag not handed on yet
    QTimer settle_;
    QVBoxLayout *column_;
    QWidget *rowsBox_ = nullptr;
    AppIconButton *toggle_;
    AppPulldownButton *menu_;
    std::map<ColorRole, ColorBox *> swatches_;
    std::map<ColorRole, AppIconButton *> swatchButtons_;
    std::map<ColorRole, ToolPanelBuilder *> builders_;
    std::map<ColorRole, QPointer<ColorPanel>> pickers_;
    std::map<ColorRole, RgbColorEditor *> rows_;
};

// "Select Color Scheme to Load": the library's schemes, one selectable row each, and
// "Load", enabled while a row is selected.
class LoadColorSchemeDialog : public LibraryPickDialog {
    Q_OBJECT
public:
    explicit LoadColorSchemeDialog(std::function<void(const EffectColorScheme &)> onLoad, QWidget *parent = nullptr);
    const std::vector<EffectColorScheme> &schemes() const { return schemes_; }

protected:
    void load(int index) override;

private:
    std::function<void(const EffectColorScheme &)> onLoad_;
    std::vector<EffectColorScheme> schemes_;
};

// Opens the load dialog, 400 wide and `height` high; returns at once.
void showLoadColorSchemeDialog(QWidget *context, std::function<void(const EffectColorScheme &)> onLoad, double height);

} // namespace gl
