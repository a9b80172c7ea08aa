// The effect-mix editor of the Library's effect-mix tab: a live preview of the working
// mix on the left; on the right a 300-wide column with the mix's name, Undo and Save
// over the effect-mix pane (without its library menu). The working copy, undo list,
// unsaved flag and guard live in the editor core.
#pragma once

#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "pages/library/editor_core.h"
#include "widgets/tool_panel.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace gl {

class AppButton;
class ElidedLabel;
class EffectMixPane;
class PreviewFixture;

struct EffectMixEditorConfig {
    // The mix as the list page holds it (read from the engine, or as last reported).
    EffectMix effectMix;
    // Colours the previews; made once by the list page and never stored.
    EffectColorScheme previewScheme;
    // Every new working copy, after each edit and each undo; the page makes it its selected mix.
    std::function<void(const EffectMix &)> onChanged;
};

class EffectMixEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 300;
    static constexpr double kLightSize = 20;

    explicit EffectMixEditor(EffectMixEditorConfig config, QWidget *parent = nullptr);
    // The page's record handed back: another id opens it, a new name of the same id is
    // taken over (EditorCore::setRecord).
    void setConfig(EffectMixEditorConfig config);
    const EffectMixEditorConfig &config() const { return config_; }
    EditorCore<EffectMix> &core() { return core_; }
    const EffectMix &workingCopy() const { return core_.workingCopy(); }
    QString title() const;
    ElidedLabel *titleLabel() const { return title_; }

    AppButton *undoButton() const { return undo_; }
    AppButton *saveButton() const { return save_; }
    EffectMixPane *pane() const { return pane_; }
    PreviewFixture *preview() const { return preview_; }
    QWidget *previewArea() const { return previewArea_; }
    ToolPanelController &toolPanelController() { return toolPanels_; }

    // The buttons' actions.
    void undo();
    void saveEffectMix();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void edit(const EffectMix &next);
    void redraw();

    EffectMixEditorConfig config_;
    EditorCore<EffectMix> core_;
    ToolPanelController toolPanels_;
    QWidget *previewArea_;
    PreviewFixture *preview_;
    ElidedLabel *title_;
    AppButton *undo_;
    AppButton *save_;
    EffectMixPane *pane_;
};

} // namespace gl
