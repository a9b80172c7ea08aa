// The effect-mix editor of the Library's effect-mix tab. For now it shows the open
// mix's name; the full editor keeps this configuration and reports every new working
// copy through onChanged.
#pragma once

#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "pages/library/editor_core.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace gl {

struct EffectMixEditorConfig {
    // The mix as the list page holds it (read from the engine, or as last reported).
    EffectMix effectMix;
    // Colours the previews; made once by the list page and never stored.
    EffectColorScheme previewScheme;
    // Every new working copy; the page makes it its selected mix.
    std::function<void(const EffectMix &)> onChanged;
};

class EffectMixEditor : public QWidget {
    Q_OBJECT
public:
    explicit EffectMixEditor(EffectMixEditorConfig config, QWidget *parent = nullptr);
    // The page's record handed back: another id opens it, a new name of the same id is
    // taken over (EditorCore::setRecord).
    void setConfig(EffectMixEditorConfig config);
    const EffectMixEditorConfig &config() const { return config_; }
    EditorCore<EffectMix> &core() { return core_; }
    QString title() const;

private:
    void redraw();

    EffectMixEditorConfig config_;
    EditorCore<EffectMix> core_;
    QLabel *title_;
};

} // namespace gl
