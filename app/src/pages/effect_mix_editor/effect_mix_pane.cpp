/*
 * Shows the layers of a mix as a column of tiles, each of which can unfold into a layer editor,
 * and turns every add, remove, rename, move, edit or load into a whole new mix. Those changes meet
 * in apply(), which stores the mix, brings the tiles in line and then tells the owner. Tiles
 * belong to positions, not to layers: they are refreshed in place while the mix id, the layer
 * count and the load counter stay the same, and rebuilt otherwise. Since a rebuild drops what open
 * editors still hold back, the operations that cause one flush first.
 */
#include "pages/effect_mix_editor/effect_mix_pane.h"

#include "core/async.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "pages/effect_mix_editor/layer_editor.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace gl {

// --- LayerTile -----------------------------------------------------------------

LayerTile::LayerTile(const Layer &layer, bool removable, Actions actions, QWidget *parent)
    : QWidget(parent), actions_(std::move(actions)) {
    column_ = columnLayout(this, 0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("layerTileHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    auto *row = rowLayout(header_, 4, {4, 2, 0, 2});
    arrow_ = new PlainLabel(header_);
    arrow_->setFont([] {
        QFont f(AppTheme::iconFontFamily());
        f.setPixelSize(18);
        return f;
    }());
    arrow_->setText(QString(QChar(icons::chevron_right)));
    row->addWidget(arrow_);
    name_ = new ElidedLabel(layer.name(), header_);
    name_->setObjectName(QStringLiteral("layerName"));
    name_->setCursor(Qt::OpenHandCursor);
    row->addWidget(name_, 1);
    auto *buttons = new QWidget(header_);
    // The fixed width lets the name end at the same place on tiles with and without a remove
    // button.
    buttons->setFixedWidth(50);
    auto *buttonRow = rowLayout(buttons, 0);
    buttonRow->addStretch(1);
    rename_ = new AppIconButton(icons::edit, [this] {
        if (actions_.onRename) actions_.onRename();
    }, buttons);
    buttonRow->addWidget(rename_);
    if (removable) {
        remove_ = new AppIconButton(icons::remove, [this] {
            // After the click: the removal deletes this tile.
            auto onRemove = actions_.onRemove;
            // The timer hangs on the parent and the callback is a copy, so the call depends
            // neither on this tile nor on its actions_ still being there.
            QTimer::singleShot(0, parentWidget(), [onRemove] {
                if (onRemove) onRemove();
            });
        }, buttons);
        buttonRow->addWidget(remove_);
    }
    row->addWidget(buttons);
    column_->addWidget(header_);
    header_->installEventFilter(this);
    arrow_->installEventFilter(this);
}

void LayerTile::setLayer(const Layer &layer) {
    name_->setFullText(layer.name());
}

// Shows the given editor below the header, or folds the tile up when given null. The old editor
// goes through deleteLater(), so it may still be in the middle of handling an event of its own.
void LayerTile::setEditor(LayerEditor *editor) {
    if (editor_) {
        // Hidden first: open filter panels close and hand on what they had pending.
        LayerEditor *old = editor_;
        // Cleared before hide(), because a change handed on while hiding comes back through the
        // pane's syncTiles(), which would otherwise give a new config to the editor being closed.
        editor_ = nullptr;
        old->hide();
        column_->removeWidget(old);
        old->deleteLater();
    }
    editor_ = editor;
    if (editor_) {
        column_->addWidget(editor_);
        editor_->show();
    }
    arrow_->setText(QString(QChar(editor_ ? icons::keyboard_arrow_down : icons::chevron_right)));
}

bool LayerTile::eventFilter(QObject *watched, QEvent *event) {
    // A tap on the header (not on its buttons, which take their own clicks) toggles.
    if ((watched == header_ || watched == arrow_) && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && actions_.onToggle) {
            auto onToggle = actions_.onToggle;
            // Runs once the release has been dealt with, and not at all if the tile is destroyed
            // before then. Returning true afterwards ends the event here: a release on the arrow
            // would otherwise travel on to the header and toggle a second time, folding the tile
            // straight back.
            QTimer::singleShot(0, this, [onToggle] { onToggle(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- EffectMixPane -------------------------------------------------------------

EffectMixPane::EffectMixPane(EffectMixPaneConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), working_(config_.effectMix) {
    setObjectName(QStringLiteral("EffectMixPane"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *body = new QWidget;
    auto *column = columnLayout(body, 8);

    header_ = new QWidget(body);
    auto *headerRow = rowLayout(header_, 0);
    // Without the header the row still carries the add button; only the title and the library menu
    // are left out.
    if (config_.showHeader) {
        auto *title = new PlainLabel(texts.effectMixPaneTitle(), header_);
        title->setFont(AppTheme::font(TextStyle::headlineSmall));
        headerRow->addWidget(title);
    }
    headerRow->addStretch(1);
    add_ = new AppIconButton(icons::add, [this] { detach(addLayer(), QStringLiteral("adding a layer")); }, header_);
    add_->setObjectName(QStringLiteral("addLayerButton"));
    headerRow->addWidget(add_);
    if (config_.showHeader) {
        menu_ = new AppPulldownButton({{texts.effectMixLoadFromLibrary(), [this] { openLoadDialog(); }},
                                       {texts.effectMixSaveToLibraryAs(), [this] { openSaveAsDialog(); }}},
                                      header_);
        headerRow->addWidget(menu_);
    }
    column->addWidget(header_);

    const ScrollingColumn tiles = scrollingColumn(body, 4);
    scroll_ = tiles.scroll;
    // In the smallest window an expanded row is wider than the column: it scrolls sideways then.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = tiles.content;
    list_ = tiles.column;
    column->addWidget(scroll_, 1);

    dropMarker_ = newDropMarker(content_);

    auto *layout = columnLayout(this);
    layout->addWidget(new FloatingContainer(body, std::nullopt, QMargins(12, 12, 12, 12), config_.padding, this));
    syncTiles();
}

EffectMixPane::~EffectMixPane() {
    // The tiles go without reporting into a pane being destroyed.
    for (LayerTile *tile : std::exchange(tiles_, {})) tile->setEditor(nullptr);
}

// Takes the owner's state in without calling onChanged. The tiles are synced even when the mix is
// equal, because the colour scheme or the tool panel settings may have changed and open editors
// need them.
void EffectMixPane::setConfig(EffectMixPaneConfig config) {
    config_ = std::move(config);
    if (!(config_.effectMix == working_)) working_ = config_.effectMix;
    syncTiles();
}

// Gives null for a position outside the tiles, which toggleTile() relies on.
LayerTile *EffectMixPane::tile(int i) const {
    return i >= 0 && size_t(i) < tiles_.size() ? tiles_[size_t(i)] : nullptr;
}

// Mix 7 with three layers names its second tile 7-3-1. The name is set once per tile and stays
// right, because another id or count rebuilds the tiles.
QString EffectMixPane::tileKey(int i) const {
    return QStringLiteral("%1-%2-%3").arg(working_.id()).arg(working_.layers().size()).arg(i);
}

EffectMix EffectMixPane::withLayers(std::vector<Layer> layers) const {
    // Only the layers change: id, name, scene id and fixture id stay.
    return working_.withLayers(ReadOnlyList<Layer>(std::move(layers)));
}

// The order matters: syncTiles() reads working_, and onChanged comes last so that an owner
// answering with setConfig() and the same mix finds the pane already in step.
void EffectMixPane::apply(EffectMix next) {
    working_ = std::move(next);
    syncTiles();
    if (config_.onChanged) config_.onChanged(working_);
}

// A change reported during the loop arrives through layerChanged(), which keeps id and layer
// count, so the tiles are refreshed and not rebuilt while tiles_ is being walked. This holds as
// long as the owner does not answer onChanged with a mix of another id or count.
void EffectMixPane::flush() {
    for (LayerTile *tile : tiles_)
        if (tile->editor()) tile->editor()->flushFilters();
}

QCoro::Task<void> EffectMixPane::addLayer() {
    LifetimeGuard guard(this);
    const std::optional<Layer> created = co_await valueOrNone(Layer::create());
    if (!created || !guard) co_return; // an engine abort: no layer
    // Edits of open filters land first; the new tiles would drop them.
    flush();
    // Read only after the wait and the flush, so edits made while the engine was creating the
    // layer are kept.
    std::vector<Layer> layers = working_.layers().toVector();
    // The number is the new layer count, not a unique one: with two layers the new one gets 3, and
    // after one of those three is removed the next added layer gets 3 again.
    const QString name = AppLocalizations::current().effectMixNewLayerPrefix() + QString::number(layers.size() + 1);
    layers.push_back(created->copyWith(name));
    apply(withLayers(std::move(layers)));
}

// The changed count makes apply() rebuild the tiles, so pending edits are flushed before the
// layers are read. The position is checked after that, as the call comes from a timer and the list
// may have changed meanwhile.
void EffectMixPane::removeLayer(int i) {
    flush();
    std::vector<Layer> layers = working_.layers().toVector();
    if (i < 0 || size_t(i) >= layers.size()) return;
    layers.erase(layers.begin() + i);
    apply(withLayers(std::move(layers)));
}

// Id and count stay the same, so the tiles are refreshed in place and expanded ones stay expanded.
// The position is checked when the name arrives, since the list may have become shorter while the
// dialog was open.
void EffectMixPane::renameLayer(int i, const QString &name) {
    std::vector<Layer> layers = working_.layers().toVector();
    if (i < 0 || size_t(i) >= layers.size()) return;
    layers[size_t(i)] = layers[size_t(i)].copyWith(name);
    apply(withLayers(std::move(layers)));
}

void EffectMixPane::moveLayer(int from, int to) {
    std::vector<Layer> layers = working_.layers().toVector();
    if (from < 0 || size_t(from) >= layers.size()) return;
    // The drop position still counts the moved layer. Moving A in A B C D from 0 to 3 lowers the
    // target to 2: taking A out leaves B C D, and inserting at 2 gives B C A D. A drop from 1 to 2
    // becomes 1 and is no move.
    if (from < to) --to;
    to = std::clamp(to, 0, int(layers.size()) - 1);
    if (to == from) return; // dropped on its own place
    flush();
    // The tiles stay by position and show other layers now: what their editors still
    // wait for belongs to the layers that moved away.
    for (LayerTile *tile : tiles_)
        if (tile->editor()) tile->editor()->dropPending();
    // Read again because the flush may have replaced working_; the first copy served only for the
    // range checks.
    layers = working_.layers().toVector();
    Layer moved = layers[size_t(from)];
    layers.erase(layers.begin() + from);
    layers.insert(layers.begin() + to, std::move(moved));
    apply(withLayers(std::move(layers)));
}

// A report equal to the stored layer stops here, so it causes neither a sync nor a call to the
// owner.
void EffectMixPane::layerChanged(int i, const Layer &layer) {
    std::vector<Layer> layers = working_.layers().toVector();
    if (i < 0 || size_t(i) >= layers.size() || layers[size_t(i)] == layer) return;
    layers[size_t(i)] = layer;
    apply(withLayers(std::move(layers)));
}

LayerEditorConfig EffectMixPane::editorConfig(LayerTile *tile, const Layer &layer) {
    // The tile's position when the report comes (a reorder keeps the tiles).
    auto onChanged = [this, tile](const Layer &changed) {
        // The captured pointer is only compared here, so it may belong to a tile that is already
        // gone. Such a tile is not found and its report is dropped, which is how rebuildTiles()
        // and the destructor silence editors they close.
        const auto at = std::find(tiles_.begin(), tiles_.end(), tile);
        if (at != tiles_.end()) layerChanged(int(at - tiles_.begin()), changed);
    };
    return LayerEditorConfig{config_.colorScheme, layer, config_.toolPanelController, config_.toolPanelArea,
                             std::move(onChanged)};
}

void EffectMixPane::toggleTile(int i) {
    LayerTile *t = tile(i);
    if (!t) return;
    if (t->isExpanded()) {
        // The tile is still in tiles_ here, so changes its editor hands on while closing do reach
        // the mix, unlike in a rebuild.
        t->setEditor(nullptr);
        return;
    }
    // Created without a parent; the tile's layout adopts it in setEditor(). The layer index is
    // valid because there is one tile per layer.
    auto *editor = new LayerEditor(editorConfig(t, working_.layers()[size_t(i)]));
    editor->setObjectName(QStringLiteral("LayerEditor-%1-%2").arg(working_.id()).arg(i));
    t->setEditor(editor);
}

void EffectMixPane::syncTiles() {
    // Mix 7 with three layers after two counted loads gives 7-3#2. A load keeps the id and may
    // bring the same number of layers, so without the counter the old tiles and their open editors
    // would stay.
    const QString key = QStringLiteral("%1-%2#%3").arg(working_.id()).arg(working_.layers().size()).arg(loads_);
    if (key != tileSetKey_) {
        tileSetKey_ = key;
        rebuildTiles();
        return;
    }
    // An unchanged key means an unchanged layer count, so each tile index is also a valid layer
    // index.
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const Layer &layer = working_.layers()[i];
        tiles_[i]->setLayer(layer);
        if (LayerEditor *editor = tiles_[i]->editor()) editor->setConfig(editorConfig(tiles_[i], layer));
    }
}

void EffectMixPane::rebuildTiles() {
    // A drag in progress refers to a tile that is about to go.
    drag_.reset();
    dropMarker_->hide();
    // Out of the list first: a torn-down tile reports nothing (its layer may no longer
    // be at its position).
    const std::vector<LayerTile *> old = std::exchange(tiles_, {});
    for (LayerTile *tile : old) {
        tile->setEditor(nullptr);
        list_->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
    }
    // A lone layer gets no remove button. Going from one layer to two changes the key, so the
    // rebuilt tiles have the button again.
    const bool removable = working_.layers().size() > 1;
    for (size_t i = 0; i < working_.layers().size(); ++i) {
        LayerTile *tile = nullptr;
        LayerTile::Actions actions;
        // Capturing the position is enough: a tile keeps its position for life, and a reorder only
        // changes which layer it shows.
        actions.onToggle = [this, i] { toggleTile(int(i)); };
        actions.onRename = [this, i] { openRenameDialog(int(i)); };
        actions.onRemove = [this, i] { removeLayer(int(i)); };
        tile = new LayerTile(working_.layers()[i], removable, std::move(actions), content_);
        tile->setObjectName(tileKey(int(i)));
        // The pane watches the name for drags, while the tile itself watches its header and arrow
        // for taps.
        tile->nameLabel()->installEventFilter(this);
        list_->insertWidget(int(i), tile);
        tiles_.push_back(tile);
    }
}

// Takes a height in the content's coordinates. The result counts the dragged tile as still in the
// list, which moveLayer() corrects for.
int EffectMixPane::dropPosition(int contentY) const { return dropIndexOf(tiles_, contentY); }

bool EffectMixPane::eventFilter(QObject *watched, QEvent *event) {
    const auto it = std::find_if(tiles_.begin(), tiles_.end(), [&](LayerTile *t) { return t->nameLabel() == watched; });
    if (it != tiles_.end())
        if (const std::optional<bool> taken = drag_.filter(*it, event)) return *taken;
    return QWidget::eventFilter(watched, event); // a tap on the header toggles the tile
}

ItemDrag<LayerTile>::Steps EffectMixPane::layerDragSteps() {
    return {
        .started = [](LayerTile *tile) { tile->nameLabel()->setCursor(Qt::ClosedHandCursor); },
        .moved =
            [this](QPoint global) {
                // Mapping the pointer into the content takes the scroll offset into account, so
                // the marker is right in a scrolled list too.
                showDropMarkerAt(dropMarker_, dropLineY(tiles_, dropPosition(content_->mapFromGlobal(global).y())));
            },
        .released = [this] { dropMarker_->hide(); },
        .dropped =
            [this](LayerTile *tile, QPoint global) {
                tile->nameLabel()->setCursor(Qt::OpenHandCursor);
                // A tile no longer in the list gives the tile count here, which moveLayer()
                // rejects as out of range.
                const int from = int(std::find(tiles_.begin(), tiles_.end(), tile) - tiles_.begin());
                const int to = dropPosition(content_->mapFromGlobal(global).y());
                // Both positions are fixed at the drop; the move itself waits until the mouse
                // event is over.
                QTimer::singleShot(0, this, [this, from, to] { moveLayer(from, to); });
            },
    };
}

void EffectMixPane::openRenameDialog(int i) {
    const AppLocalizations &texts = AppLocalizations::current();
    const QString title = texts.renameLabel() + QLatin1Char(' ') + texts.effectMixLayerNoun(1);
    askForText(this, texts.renameLabel(), title, {}, [this, i](const QString &name) { renameLayer(i, name); });
}

void EffectMixPane::openLoadDialog() {
    QPointer<EffectMixPane> self(this);
    // Four fifths of the window's height: 720 for a window 900 high, or 480 with the fallback of
    // 600.
    const double height = 0.8 * (window() ? window()->height() : 600);
    showLoadEffectMixDialog(
        this,
        [self](const EffectMixItem &item) {
            if (self) detach(self->load(item), QStringLiteral("loading an effect mix"));
        },
        height);
}

// The item is taken by value because the coroutine goes on after the dialog's reference to it has
// ended. While the pane lives, loadFinished is emitted on every way out, be it success, failure or
// a ticket that no longer holds.
QCoro::Task<void> EffectMixPane::load(EffectMixItem item) {
    LifetimeGuard guard(this);
    auto ticket = loadRequests_.begin();
    std::optional<EffectMix> copy;
    try {
        const EffectMix stored = co_await EffectMix::read(item.id);
        if (!guard) co_return;
        copy = stored.duplicate();
    } catch (...) {
        // The working mix stays; nothing is shown.
        if (guard) emit loadFinished();
        co_return;
    }
    if (!guard) co_return;
    if (!ticket) {
        emit loadFinished();
        co_return;
    }
    // Pending edits land as a change of their own before the loaded layers replace them.
    flush();
    // The copy's name and layers, in the place the pane edits: its id, scene id and
    // fixture id stay (the engine's copy would leave the scene's fixture).
    ++loads_;
    apply(working_.withName(copy->name()).withLayers(copy->layers()));
    emit loadFinished();
}

void EffectMixPane::openSaveAsDialog() {
    const AppLocalizations &texts = AppLocalizations::current();
    TextInputOptions options;
    options.placeholder = texts.effectMixNamePlaceholder();
    askForText(this, texts.saveLabel(), texts.effectMixSaveToLibraryAs(), options, [this](const QString &name) {
        detach(saveToLibraryAs(name), QStringLiteral("saving to the library"));
    });
}

// Stores a separate mix and leaves the working one as it is. The signal is emitted after a failure
// too, then with an empty value; the result is true only if something was stored.
QCoro::Task<bool> EffectMixPane::saveToLibraryAs(QString name) {
    LifetimeGuard guard(this);
    const AppLocalizations &texts = AppLocalizations::current();
    // Named locals: GCC 12 destroys the temporaries of a co_await's call twice.
    // A fresh id from the engine; the layers as they are now; no scene, no fixture.
    const std::function<EffectMix()> make = [this, name] {
        return EffectMix(EffectMix::create().id(), name, working_.layers(), std::nullopt, std::nullopt);
    };
    const std::function<QString(const QString &)> failedText = [&texts](const QString &message) {
        return texts.effectMixSaveAsFailedText(message);
    };
    const QString failedTitle = texts.effectMixSaveAsFailedTitle();
    const std::optional<EffectMix> stored = co_await writeOrAlert(this, make, failedTitle, failedText);
    if (guard) emit savedToLibrary(stored);
    co_return stored.has_value();
}

// --- LoadEffectMixDialog -------------------------------------------------------

AppListTile::Options effectMixRow(const EffectMixItem &item) {
    AppListTile::Options row;
    row.title = item.name;
    return row;
}

LoadEffectMixDialog::LoadEffectMixDialog(std::function<void(const EffectMixItem &)> onSelected, QWidget *parent)
    : LibraryPickDialog(AppLocalizations::current().effectMixSelectToLoad(), TextStyle::headlineSmall,
                        AppLocalizations::current().effectMixLoadWarning(), AppLocalizations::current().effectMixLoad(),
                        parent),
      onSelected_(std::move(onSelected)) {
    setObjectName(QStringLiteral("LoadEffectMixDialog"));
    detach(fillPickList(list(), EffectMix::list(), items_, effectMixRow), QStringLiteral("effect mix list"));
}

// The index must be a row of items_. Item and callback are copied first, because closing may take
// the dialog and its members with it.
void LoadEffectMixDialog::load(int index) {
    // Closes at once; the caller reads the mix afterwards.
    const EffectMixItem item = items_[size_t(index)];
    auto onSelected = onSelected_;
    closeDialog();
    if (onSelected) onSelected(item);
}

void showLoadEffectMixDialog(QWidget *context, std::function<void(const EffectMixItem &)> onSelected, double height) {
    showLibraryPickDialog(context, new LoadEffectMixDialog(std::move(onSelected)), height,
                          QStringLiteral("load effect mix dialog"));
}

} // namespace gl
