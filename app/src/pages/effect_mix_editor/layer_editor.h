// The body of one layer's tile in the effect-mix pane: the layer's blend mode, the
// library effect it runs, that effect's parameter values and its filters. Every edit
// builds a new Layer and reports it; the holder hands it back with setConfig.
#pragma once

#include "core/latest_request.h"
#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace gl {

class AppDropDown;
class AppIconButton;
class EffectParameterEditor;
class FilterPanel;
class ToolPanelController;

struct LayerEditorConfig {
    // Resolves colour references of the parameter values.
    EffectColorScheme colorScheme;
    Layer layer;
    // The page's controller of the parameter values' colour panels.
    ToolPanelController *toolPanelController = nullptr;
    // The area the tool panels are placed over and kept inside (the page's preview).
    QPointer<QWidget> toolPanelArea;
    // Every new layer.
    std::function<void(const Layer &)> onChanged;
};

// "Blend" over a drop-down of the seven blends; a choice reports the layer with it.
class BlendModeChooser : public QWidget {
    Q_OBJECT
public:
    BlendModeChooser(const Layer &layer, std::function<void(const Layer &)> onChanged, QWidget *parent = nullptr);
    void setLayer(const Layer &layer);
    AppDropDown *dropDown() const { return dropDown_; }

private:
    Layer layer_;
    std::function<void(const Layer &)> onChanged_;
    AppDropDown *dropDown_;
};

// "Effect" over a drop-down of the library's effects, showing the entry the layer's
// effect was embedded from (or its own id); empty when none matches.
class EffectChooser : public QWidget {
    Q_OBJECT
public:
    EffectChooser(std::vector<EffectItem> effects, const std::optional<Effect> &effect,
                  std::function<void(const QString &id)> onChanged, QWidget *parent = nullptr);
    void setEffect(const std::optional<Effect> &effect);
    AppDropDown *dropDown() const { return dropDown_; }
    // The library id the layer's effect shows as (embeddedFrom, else its own id).
    static std::optional<QString> shownId(const std::optional<Effect> &effect);

private:
    AppDropDown *dropDown_;
};

class LayerEditor : public QWidget {
    Q_OBJECT
public:
    explicit LayerEditor(LayerEditorConfig config, QWidget *parent = nullptr);

    // A configured layer that differs from the previous one becomes the working copy
    // (a blend change handed back, the holder's undo).
    void setConfig(LayerEditorConfig config);
    const Layer &layer() const { return layer_; }

    BlendModeChooser *blendChooser() const { return blend_; }
    EffectChooser *effectChooser() const { return effectChooser_; } // absent until the library list is there
    const std::vector<EffectItem> &libraryEffects() const { return effects_; }
    int parameterEditorCount() const { return int(parameterEditors_.size()); }
    EffectParameterEditor *parameterEditor(int i) const;
    int filterCount() const { return int(filters_.size()); }
    FilterPanel *filterPanel(int i) const;
    AppIconButton *addFilterButton() const { return addFilter_; }
    AppIconButton *removeFilterButton(int i) const;

    // The editor's actions.
    QCoro::Task<void> changeEffect(std::optional<QString> id);
    QCoro::Task<void> addFilter();
    void removeFilter(int i);
    // Reports pending curve edits of open filter panels and held-back parameter colours now
    // (before the tile goes).
    void flushFilters();
    // Drops the effect changes and added filters still on their way: the tile now shows
    // another layer (a reorder), which they were not meant for.
    void dropPending();

signals:
    // The library's effects arrived (or failed to); for tests.
    void effectsLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct FilterRow {
        QWidget *row;
        FilterPanel *panel;
        AppIconButton *remove;
    };

    QCoro::Task<void> loadEffects();
    void apply(Layer next);
    void changeParameter(size_t i, const EffectParameter &parameter);
    void changeFilter(size_t i, const LayerTransform &transform);
    void withTransforms(std::vector<LayerTransform> transforms);
    void refresh();
    void refreshParameters();
    void refreshFilters();

    LayerEditorConfig config_;
    Layer layer_;
    std::vector<EffectItem> effects_;
    LatestRequest effectChanges_;
    // Bumped by dropPending; an answer of an older layer is dropped.
    uint64_t layerGeneration_ = 0;
    QVBoxLayout *column_;
    BlendModeChooser *blend_;
    QVBoxLayout *effectSlot_;
    EffectChooser *effectChooser_ = nullptr;
    QVBoxLayout *parameterList_;
    std::vector<EffectParameterEditor *> parameterEditors_;
    AppIconButton *addFilter_;
    QVBoxLayout *filterList_;
    std::vector<FilterRow> filters_;
};

} // namespace gl
