// The effect editor of the Library's effect tab. For now it shows the open effect's
// name; the full editor keeps this configuration and reports every new working copy
// through onChanged.
#pragma once

#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "pages/library/editor_core.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace gl {

struct EffectEditorConfig {
    // Colours the previews; made once by the list page and never stored.
    EffectColorScheme previewScheme;
    // The effect as the list page holds it (read from the engine, or as last reported).
    Effect effect;
    // Every new working copy; the page makes it its selected effect.
    std::function<void(const Effect &)> onChanged;
};

class EffectEditor : public QWidget {
    Q_OBJECT
public:
    explicit EffectEditor(EffectEditorConfig config, QWidget *parent = nullptr);
    // The page's record handed back: another id opens it, a new name of the same id is
    // taken over (EditorCore::setRecord).
    void setConfig(EffectEditorConfig config);
    const EffectEditorConfig &config() const { return config_; }
    EditorCore<Effect> &core() { return core_; }
    QString title() const;

private:
    void redraw();

    EffectEditorConfig config_;
    EditorCore<Effect> core_;
    QLabel *title_;
};

} // namespace gl
