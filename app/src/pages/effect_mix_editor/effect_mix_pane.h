// The effect-mix pane: one effect mix as a list of its layers, each an expandable tile
// whose body is the layer's LayerEditor. It keeps a working copy and reports every new
// mix to its holder (the effect-mix editor page, the scene editor), which hands it, or
// its own version of it, back with setConfig. It stores nothing itself except through
// "Save to Library As". Everything it needs comes from EffectMixPaneConfig; it knows
// nothing of the page around it.
#pragma once

#include "core/latest_request.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "widgets/item_drag.h"
#include "widgets/library_pick_dialog.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace gl {

class AppButton;
class AppIconButton;
class AppListTile;
class AppPulldownButton;
class LayerEditor;
struct LayerEditorConfig;
class ToolPanelController;

struct EffectMixPaneConfig {
    // Handed to every layer editor (colour references of parameter values).
    EffectColorScheme colorScheme;
    // The mix to show. Its id, scene id and fixture id are the place the pane edits:
    // every mix the pane reports keeps them, a mix loaded from the library included.
    EffectMix effectMix;
    // The whole new mix after every change.
    std::function<void(const EffectMix &)> onChanged;
    // The holder's controller of the parameter values' colour panels.
    ToolPanelController *toolPanelController = nullptr;
    // The area the tool panels are placed over and kept inside (the holder's preview).
    QPointer<QWidget> toolPanelArea;
    // The title "Effect Mix" and the menu with "Load from Library" and "Save to Library
    // As" (the scene editor); the add-layer button is shown either way.
    bool showHeader = true;
    // Outer margin of the pane's panel.
    QMargins padding;
};

// One layer's tile: the expand arrow, the name (dragged to reorder), and the rename
// and remove buttons; expanded, the layer's editor below.
class LayerTile : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onToggle;
        std::function<void()> onRename;
        std::function<void()> onRemove;
    };
    LayerTile(const Layer &layer, bool removable, Actions actions, QWidget *parent = nullptr);

    void setLayer(const Layer &layer);
    bool isExpanded() const { return editor_ != nullptr; }
    // Shows `editor` below the header (expanded); nullptr collapses and removes the editor.
    void setEditor(LayerEditor *editor);
    LayerEditor *editor() const { return editor_; }
    QWidget *header() const { return header_; }
    QLabel *nameLabel() const { return name_; }
    AppIconButton *renameButton() const { return rename_; }
    AppIconButton *removeButton() const { return remove_; } // absent while the mix has one layer

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Actions actions_;
    QWidget *header_;
    QLabel *arrow_;
    ElidedLabel *name_;
    AppIconButton *rename_;
    AppIconButton *remove_ = nullptr;
    QVBoxLayout *column_;
    LayerEditor *editor_ = nullptr;
};

class EffectMixPane : public QWidget {
    Q_OBJECT
public:
    explicit EffectMixPane(EffectMixPaneConfig config, QWidget *parent = nullptr);
    ~EffectMixPane() override;

    // A configured mix that differs by value from the working copy replaces it.
    void setConfig(EffectMixPaneConfig config);
    const EffectMixPaneConfig &config() const { return config_; }
    const EffectMix &effectMix() const { return working_; }

    int tileCount() const { return int(tiles_.size()); }
    LayerTile *tile(int i) const;
    // The tile identity: mix id, "-", layer count, "-", position.
    QString tileKey(int i) const;
    AppIconButton *addButton() const { return add_; }
    QWidget *header() const { return header_; }
    AppPulldownButton *libraryMenu() const { return menu_; } // absent without the header
    QScrollArea *scrollArea() const { return scroll_; }

    // The pane's changes, as its buttons make them.
    QCoro::Task<void> addLayer();
    void removeLayer(int i);
    void renameLayer(int i, const QString &name);
    // `to` is counted before the layer is taken out (lowered by one behind `from`).
    void moveLayer(int from, int to);
    void toggleTile(int i);
    // Opens the load dialog / the name dialog of the library actions.
    void openLoadDialog();
    void openSaveAsDialog();
    void openRenameDialog(int i);
    // Reads the chosen library mix and takes the engine's copy of its name and layers.
    QCoro::Task<void> load(EffectMixItem item);
    // Stores the layers under a new id and the name; a failure is shown in an alert.
    QCoro::Task<bool> saveToLibraryAs(QString name);
    // Reports curve edits that open filter panels have not reported yet.
    void flush();
    // The drop position for a point in the list's content (tiles whose middle lies above it).
    int dropPosition(int contentY) const;

signals:
    // A "Save to Library As" ended: the mix stored, or nothing on failure.
    void savedToLibrary(const std::optional<EffectMix> &mix);
    // A load ended, with or without a change.
    void loadFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply(EffectMix next);
    void layerChanged(int i, const Layer &layer);
    EffectMix withLayers(std::vector<Layer> layers) const;
    void syncTiles();
    LayerEditorConfig editorConfig(LayerTile *tile, const Layer &layer);
    void rebuildTiles();
    // Dragging a tile by its name moves its layer to where it is dropped.
    ItemDrag<LayerTile>::Steps layerDragSteps();

    EffectMixPaneConfig config_;
    EffectMix working_;
    // Bumped by every load, so a load makes every tile new even though the ids stay.
    int loads_ = 0;
    QString tileSetKey_;
    LatestRequest loadRequests_;
    QWidget *header_;
    AppIconButton *add_;
    AppPulldownButton *menu_ = nullptr;
    QScrollArea *scroll_;
    QWidget *content_;
    QVBoxLayout *list_;
    QWidget *dropMarker_;
    std::vector<LayerTile *> tiles_;
    ItemDrag<LayerTile> drag_{layerDragSteps()};
};

// The dialog of "Load from Library": the library's mixes, one selectable row each, and
// "Load", enabled while a row is selected.
class LoadEffectMixDialog : public LibraryPickDialog {
    Q_OBJECT
public:
    explicit LoadEffectMixDialog(std::function<void(const EffectMixItem &)> onSelected, QWidget *parent = nullptr);
    const std::vector<EffectMixItem> &items() const { return items_; }

protected:
    void load(int index) override;

private:
    std::function<void(const EffectMixItem &)> onSelected_;
    std::vector<EffectMixItem> items_;
};

// A library mix's row in the lists that pick one.
AppListTile::Options effectMixRow(const EffectMixItem &item);

// Opens the load dialog, 400 wide and `height` high; returns at once.
void showLoadEffectMixDialog(QWidget *context, std::function<void(const EffectMixItem &)> onSelected, double height);

} // namespace gl
