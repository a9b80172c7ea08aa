/*
 * Turns configs into child widgets and turns clicks back into calls of the configs' functions; no
 * scene is written here. The preview and the fixture bar keep the last config they were given and
 * draw from it: the bar remakes its controls each time, the preview remakes its rows only when
 * their set has changed. The mix set-up and the add dialog instead fill themselves through
 * coroutines, which check a LifetimeGuard after the wait before they touch the widget. A callback
 * may cause the calling view to be replaced, so several handlers copy what they need first, and
 * old children are hidden and deleted later.
 */
#include "pages/scenes/scene_views.h"

#include "core/async.h"
#include "l10n/app_localizations.h"
#include "theme/app_icon.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "pages/effect_mix_editor/effect_mix_pane.h"
#include "widgets/library_pick_dialog.h"
#include "widgets/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace gl {

// --- ScenePreview ---------------------------------------------------------------

ScenePreview::ScenePreview(ScenePreviewConfig config, QWidget *parent) : QScrollArea(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("ScenePreview"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paintBlack(this);
    content_ = new QWidget;
    paintBlack(content_);
    column_ = columnLayout(content_, 0);
    // The stretch stays last: rebuildRows inserts its rows by index from 0, ahead of it, so a few
    // rows keep to the top of a tall area.
    column_->addStretch(1);
    setWidget(content_);
    paintBlack(viewport());
    // The strips are drawn together, once a frame, on the rows' black.
    if (!config_.sources.batch) config_.sources.batch = std::make_shared<PreviewStripBatch>(true);
    // Comes after the batch is set, because each strip is handed config_.sources when it is made.
    rebuildRows();
}

// Used both to make a strip and to update it, so setConfig compares like with like.
PreviewFixtureConfig ScenePreview::stripConfig(const EffectMix &mix) const {
    PreviewFixtureConfig strip;
    strip.colorScheme = config_.scene.colorScheme();
    strip.effectMix = mix;
    strip.lightSize = config_.lightSize;
    return strip;
}

void ScenePreview::setConfig(ScenePreviewConfig config) {
    // A config without a batch inherits the present one: strips that are kept were made with it,
    // and stripBatch() must go on naming the batch that draws them.
    if (!config.sources.batch) config.sources.batch = config_.sources.batch;
    config_ = std::move(config);
    // The same rows (fixtures and which of them have a mix): only the strips' inputs change.
    bool sameRows = rows_.size() == config_.fixtures.size();
    // Rows are compared by position and the loop stops at the first difference. With rows a
    // (strip) and b (button), a scene that now has a mix for b needs a rebuild, and so does the
    // order b, a.
    for (size_t i = 0; sameRows && i < rows_.size(); ++i)
        sameRows = rows_[i].fixtureId == config_.fixtures[i].id() &&
                   (rows_[i].strip != nullptr) == config_.scene.effectMixes().contains(rows_[i].fixtureId);
    if (!sameRows) {
        rebuildRows();
        return;
    }
    for (Row &row : rows_) {
        if (!row.strip) continue;
        // The find cannot miss here: sameRows has just shown that each row with a strip has a mix
        // in the new scene.
        PreviewFixtureConfig next = stripConfig(*config_.scene.effectMixes().find(row.fixtureId));
        const PreviewFixtureConfig &shown = row.strip->config();
        // A strip whose colour scheme and mix are both unchanged is left alone.
        if (!(shown.colorScheme == next.colorScheme) || !(shown.effectMix == next.effectMix)) row.strip->setConfig(next);
    }
}

// Remakes the rows from config_. The old ones are hidden at once, which takes them out of the
// layout's reckoning, but deleted only from the event loop, since the call may come from an event
// one of them is still handling.
void ScenePreview::rebuildRows() {
    for (Row &row : rows_) {
        row.widget->hide();
        row.widget->deleteLater();
    }
    rows_.clear();
    const AppLocalizations &texts = AppLocalizations::current();
    int at = 0;
    for (const Fixture &fixture : config_.fixtures) {
        Row row;
        row.fixtureId = fixture.id();
        row.widget = new QWidget(content_);
        row.widget->setObjectName(QStringLiteral("scenePreviewRow"));
        row.widget->setFixedHeight(kRowHeight);
        row.widget->setCursor(Qt::PointingHandCursor);
        // The row and its strip are both watched, so a click counts on the name, on the margins
        // and on the strip itself.
        row.widget->installEventFilter(this);
        auto *layout = columnLayout(row.widget, 0, {8, 4, 8, 4});
        layout->addWidget(new ElidedLabel(fixture.name(), row.widget));
        // The button's callback holds its own copy of the id; the fixture is a reference into
        // config_, which a later setConfig replaces.
        const QString id = fixture.id();
        if (const EffectMix *mix = config_.scene.effectMixes().find(id)) {
            row.strip = new PreviewFixture(stripConfig(*mix), row.widget, config_.sources);
            row.strip->installEventFilter(this);
            layout->addWidget(row.strip, 1);
        } else {
            row.button = new AppButton(
                texts.sceneSelectEffectMix(),
                [this, id] {
                    if (config_.onSelect) config_.onSelect(id);
                },
                row.widget);
            layout->addWidget(row.button, 1, Qt::AlignCenter);
        }
        // Counting up from 0 keeps the rows in the order of config_.fixtures and before the
        // closing stretch.
        column_->insertWidget(at++, row.widget);
        rows_.push_back(row);
    }
}

bool ScenePreview::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        for (const Row &row : rows_)
            if (watched == row.widget || watched == row.strip) {
                // Copied: the select callback rebuilds the editor around this view.
                const QString id = row.fixtureId;
                auto onSelect = config_.onSelect;
                if (onSelect) onSelect(id);
                // Consumed, so that a release on the strip does not travel on to its row and
                // select a second time. Returning at once also matters because the callback may
                // have rebuilt rows_, which this loop walks.
                return true;
            }
    }
    // The rest must reach the base class: QScrollArea follows the size of its content widget
    // through this same filter, and the scroll range would go stale without it.
    return QScrollArea::eventFilter(watched, event);
}

// An index outside the rows gives null here and in the two accessors below.
QWidget *ScenePreview::row(int i) const { return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)].widget : nullptr; }
PreviewFixture *ScenePreview::strip(int i) const {
    return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)].strip : nullptr;
}
AppButton *ScenePreview::selectButton(int i) const {
    return i >= 0 && size_t(i) < rows_.size() ? rows_[size_t(i)].button : nullptr;
}

// --- FixturePane ----------------------------------------------------------------

FixturePane::FixturePane(FixturePaneConfig config, QWidget *parent) : QWidget(parent), config_(std::move(config)) {
    // Only row_ and its floating container last as long as the pane; the controls inside row_ are
    // replaced by each rebuild.
    setObjectName(QStringLiteral("FixturePane"));
    auto *outer = columnLayout(this);
    row_ = new QWidget;
    rowLayout(row_, 4);
    outer->addWidget(new FloatingContainer(row_, std::nullopt, QMargins(8, 4, 8, 4), QMargins(8, 0, 8, 8)));
    rebuild();
}

void FixturePane::setConfig(FixturePaneConfig config) {
    config_ = std::move(config);
    rebuild();
}

// Discards the controls and appends new ones, so the order of the addWidget calls is their order
// from left to right. The old ones are deleted later because a click on one of them can lead here
// through onSelect and setConfig.
void FixturePane::rebuild() {
    auto *layout = static_cast<QHBoxLayout *>(row_->layout());
    for (QWidget *old : {static_cast<QWidget *>(back_), static_cast<QWidget *>(dropDown_), static_cast<QWidget *>(add_)}) {
        if (!old) continue;
        old->hide();
        old->deleteLater();
    }
    // The back button is the one control that may not be made again below. Left set, the pointer
    // would dangle and the next rebuild would use it.
    back_ = nullptr;
    const AppLocalizations &texts = AppLocalizations::current();
    if (config_.selectedFixtureId) {
        back_ = new AppIconButton(new AppIcon(icons::arrow_back, 20), [this] {
            if (config_.onSelect) config_.onSelect(std::nullopt);
        });
        back_->setObjectName(QStringLiteral("fixtureBack"));
        layout->addWidget(back_);
    }
    QList<AppDropDownItem> items;
    // An invalid QVariant stands for no selected fixture. The current value below is built by the
    // same rule, and the choice handler turns it back into nullopt.
    items.push_back(AppDropDownItem{texts.sceneAllFixtures(), QVariant(), {}, {}});
    for (const Fixture &fixture : config_.fixtures) {
        const QString id = fixture.id();
        // The last member builds the entry's remove button. It captures the id and not the
        // fixture, and removeFixture looks the id up again in the config of that moment.
        items.push_back(AppDropDownItem{fixture.name(), QVariant(id), {}, [this, id]() -> QWidget * {
                                            auto *remove = new AppIconButton(
                                                new AppIcon(icons::remove, 14, Qt::white),
                                                [this, id] { removeFixture(id); });
                                            remove->setObjectName(QStringLiteral("removeFixture"));
                                            return remove;
                                        }});
    }
    AppDropDownOptions options;
    options.expand = true;
    options.expandLabel = true;
    const QVariant value = config_.selectedFixtureId ? QVariant(*config_.selectedFixtureId) : QVariant();
    dropDown_ = new AppDropDown(
        items, value,
        [this](const QVariant &chosen) {
            if (!config_.onSelect) return;
            config_.onSelect(chosen.isValid() ? std::optional(chosen.toString()) : std::nullopt);
        },
        options);
    layout->addWidget(dropDown_, 1);
    add_ = new AppIconButton(new AppIcon(icons::add, 20), [this] { openAddDialog(); });
    add_->setObjectName(QStringLiteral("addFixture"));
    layout->addWidget(add_);
}

void FixturePane::removeFixture(const QString &fixtureId) {
    for (const Fixture &fixture : config_.fixtures)
        if (fixture.id() == fixtureId) {
            // Fixture and callback are copied before anything else happens: onRemove may lead to
            // setConfig, which replaces both the vector being walked and the function being
            // called. An id that is not in the config does nothing.
            const Fixture chosen = fixture;
            auto onRemove = config_.onRemove;
            // The menu closes before the callback runs, while the drop-down that owns the click is
            // still in place; a rebuild set off by the callback discards it.
            if (dropDown_ && dropDown_->isOpen()) dropDown_->menu()->close();
            if (onRemove) onRemove(chosen);
            return;
        }
}

// The dialog gets the ids already in the scene so that it can leave them out, and 0.8 of the
// window's height: a window 900 high gives 720.
void FixturePane::openAddDialog() {
    QSet<QString> ids;
    for (const Fixture &fixture : config_.fixtures) ids.insert(fixture.id());
    QWidget *top = window();
    showAddFixtureDialog(this, ids, config_.onAdd, 0.8 * (top ? top->height() : 600));
}

// --- EffectMixSetup ---------------------------------------------------------------

EffectMixSetup::EffectMixSetup(std::function<void(const EffectMix &)> onSelected, QWidget *parent)
    : QWidget(parent), onSelected_(std::move(onSelected)) {
    setObjectName(QStringLiteral("EffectMixSetup"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *column = columnLayout(this, 8, {16, 16, 16, 16});
    column->addWidget(new PlainLabel(texts.sceneStartWithA(), this));
    blank_ = new AppButton(texts.sceneBlankEffectMix(), [this] {
        // A new empty mix with a fresh id, not stored.
        if (onSelected_) onSelected_(EffectMix::create());
    }, this);
    column->addWidget(blank_, 0, Qt::AlignLeft);
    column->addWidget(new PlainLabel(texts.sceneOrSelectFromLibrary(), this));
    // The button has no action of its own. The list below receives it together with the handler,
    // which ignores the index passed to it because loadSelected asks the list again.
    load_ = new AppButton(texts.sceneLoadLabel(), {}, this);
    list_ = new LibraryPickList(
        load_, [this](int) { detach(loadSelected(), QStringLiteral("load an effect mix")); }, this);
    // Connected before the fill starts, so the signal is passed on however soon the list is ready.
    connect(list_, &LibraryPickList::itemsLoaded, this, &EffectMixSetup::itemsLoaded);
    column->addWidget(list_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(load_);
    column->addLayout(buttons);
    // items_ must stay in step with the list's rows, as loadSelected uses the list's index to look
    // up an id in it.
    detach(fillPickList(list_, EffectMix::list(), items_, effectMixRow), QStringLiteral("effect mix list"));
}

// Reads the full mix behind the selected item, since the list holds only items, and passes a
// duplicate to onSelected. Without a selection it ends before any read.
QCoro::Task<void> EffectMixSetup::loadSelected() {
    const std::optional<int> selected = list_->selectedIndex();
    if (!selected) co_return;
    LifetimeGuard guard(this);
    const QString id = items_[size_t(*selected)].id;
    std::optional<EffectMix> copy;
    try {
        const EffectMix stored = co_await EffectMix::read(id);
        // The fixture's own copy: later scene edits leave the library mix alone.
        copy = stored.duplicate();
    } catch (...) {
        // Nothing passed on; the set-up stays.
    }
    // Two separate reasons to stop: the widget went away during the wait, or the read failed and
    // left no copy.
    if (!guard || !copy) co_return;
    // Copied into the coroutine's frame, because the callback may replace this widget and the
    // member with it.
    auto onSelected = onSelected_;
    if (onSelected) onSelected(*copy);
}

std::optional<int> EffectMixSetup::selectedIndex() const { return list_->selectedIndex(); }
void EffectMixSetup::select(int index) { list_->select(index); }
AppListTile *EffectMixSetup::row(int i) const { return list_->row(i); }
int EffectMixSetup::rowCount() const { return list_->rowCount(); }

// --- AddFixtureDialog ---------------------------------------------------------------

AddFixtureDialog::AddFixtureDialog(QSet<QString> sceneFixtureIds, std::function<void(const std::vector<Fixture> &)> onAdd,
                                   QWidget *parent)
    : QWidget(parent), sceneFixtureIds_(std::move(sceneFixtureIds)), onAdd_(std::move(onAdd)) {
    setObjectName(QStringLiteral("AddFixtureDialog"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *column = columnLayout(this, 8, {16, 16, 16, 16});
    column->addWidget(dialogTitle(texts.addVerb() + u' ' + texts.fixtureNoun(2), this));
    rows_ = new DialogRowList(this);
    column->addWidget(rows_, 1);
    cancel_ = new AppButton(texts.cancelLabel(), [this] { closeDialogOf(this); });
    add_ = new AppButton(texts.addVerb());
    column->addWidget(new DialogButtons({cancel_, add_}, this));
    // Needs add_ to exist already. With no items yet it leaves "Add" disabled until the read below
    // is done.
    updateButtonState();
    detach(readFixtures(), QStringLiteral("fixture list"));
}

// Fills the dialog in two passes, first items_ and then the boxes, so that a box's index is also
// its item's. If the scene has B out of A, B and C, items_ becomes A, C with boxes 0 and 1.
QCoro::Task<void> AddFixtureDialog::readFixtures() {
    LifetimeGuard guard(this);
    std::optional<std::vector<Fixture>> read = co_await valueOrNone(Fixture::all());
    if (!guard) co_return;
    // None read: no rows, "Add" stays disabled, only Cancel closes.
    const std::vector<Fixture> fixtures = std::move(read).value_or(std::vector<Fixture>{});
    for (const Fixture &fixture : fixtures)
        if (!sceneFixtureIds_.contains(fixture.id())) items_.push_back(FixtureItem{true, fixture});
    for (size_t i = 0; i < items_.size(); ++i) {
        // The box captures an index, which stays right because items_ no longer grows once the
        // boxes are being made.
        auto *box = new AppCheckbox(
            true, [this, i](bool value) { setSelected(int(i), value); }, new ElidedLabel(items_[i].fixture.name()));
        rows_->addRow(box);
        boxes_.push_back(box);
    }
    updateButtonState();
    emit itemsLoaded();
}

// Runs for each tick or untick of a box; an index outside the items is ignored.
void AddFixtureDialog::setSelected(int i, bool selected) {
    if (i < 0 || size_t(i) >= items_.size()) return;
    items_[size_t(i)].selected = selected;
    updateButtonState();
}

// Looks at all items afresh each time. With two ticked, clearing one keeps "Add" enabled and
// clearing the other gives it an empty action, which disables it.
void AddFixtureDialog::updateButtonState() {
    canAdd_ = std::any_of(items_.begin(), items_.end(), [](const FixtureItem &item) { return item.selected; });
    add_->setOnPressed(canAdd_ ? Action([this] { addFixtures(); }) : Action{});
}

// Gathers the ticked fixtures and the callback into locals before closing, since this dialog may
// not outlast the close; after it only those locals are used.
void AddFixtureDialog::addFixtures() {
    std::vector<Fixture> chosen;
    for (const FixtureItem &item : items_)
        if (item.selected) chosen.push_back(item.fixture);
    auto onAdd = onAdd_;
    closeDialogOf(this);
    if (onAdd) onAdd(chosen);
}

AppCheckbox *AddFixtureDialog::checkbox(int i) const {
    return i >= 0 && size_t(i) < boxes_.size() ? boxes_[size_t(i)] : nullptr;
}

// Returns without waiting for the dialog; the choice arrives through onAdd, and cancelling calls
// nothing.
void showAddFixtureDialog(QWidget *context, QSet<QString> sceneFixtureIds,
                          std::function<void(const std::vector<Fixture> &)> onAdd, double height) {
    detach(showAppDialog(context, new AddFixtureDialog(std::move(sceneFixtureIds), std::move(onAdd)),
                         AppDialogSize{400, height}),
           QStringLiteral("add fixture dialog"));
}

} // namespace gl
