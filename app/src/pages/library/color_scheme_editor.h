// The colour-scheme editor of the Library's colour-scheme tab: an area on the left over
// which the colour panels float, and a 300-wide column with the title row (name, Undo,
// Save) and one RGB row per role except custom. Working copy, undo, unsaved flag and
// guard are the EditorCore's.
#pragma once

#include "engine/api/effect_color.h"
#include "pages/library/editor_core.h"
#include "widgets/app_kit.h"
#include "widgets/tool_panel.h"

#include <QWidget>

#include <functional>
#include <map>

class QLabel;

namespace gl {

class AppButton;
class RgbColorEditor;

struct ColorSchemeEditorConfig {
    EffectColorScheme colorScheme;
    // After every save from the Save button, with the saved copy.
    std::function<void(const EffectColorScheme &)> onSaved;
};

class ColorSchemeEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 300;

    explicit ColorSchemeEditor(ColorSchemeEditorConfig config, QWidget *parent = nullptr);
    // Another id opens that scheme; a new name of the open one is taken over.
    void setConfig(ColorSchemeEditorConfig config);
    EditorCore<EffectColorScheme> &core() { return core_; }

    // One role's colour from its row.
    void updateColorRole(ColorRole role, const RgbColor &color);

    QWidget *previewArea() const { return previewArea_; }
    QLabel *titleLabel() const { return title_; }
    AppButton *undoButton() const { return undo_; }
    AppButton *saveButton() const { return save_; }
    // The row editor of a shown role (none for custom).
    RgbColorEditor *roleEditor(ColorRole role) const;
    ToolPanelController &toolPanelController() { return panels_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();

    ColorSchemeEditorConfig config_;
    EditorCore<EffectColorScheme> core_;
    ToolPanelController panels_;
    QWidget *previewArea_;
    ElidedLabel *title_;
    AppButton *undo_;
    AppButton *save_;
    std::map<ColorRole, RgbColorEditor *> rows_;
};

} // namespace gl
