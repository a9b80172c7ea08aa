/*
 * Builds the scene list with its draggable rows, and the prompts that lead a user towards a first
 * active scene. Both widgets are driven by a config of data and callbacks: setConfig replaces it,
 * the list then rebuilds its rows, while the onboarding swaps its prompt only when the chosen
 * state changes. User actions go out through the config's callbacks, and nothing here alters the
 * scene data itself. A drag passes from the event filter on a row to the drag steps, which turn a
 * pointer position into a drop index and report the move through onReorder.
 */
#include "pages/scenes/scene_list.h"

#include "core/async.h"
#include "l10n/app_localizations.h"
#include "pages/settings/add_devices_dialog.h"
#include "pages/settings/add_midi_binding_dialog.h"
#include "theme/app_layouts.h"
#include "widgets/plain_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace gl {

// --- SceneRow ----------------------------------------------------------------

// The row's own controls, made before the tile that lays them out.
struct SceneRowParts {
    AppListTile::Options options;
    AppIcon *icon;
    AppIconButton *play;
    NotificationDot *dot;
    AppPulldownButton *menu;
    std::shared_ptr<QPointer<QWidget>> row; // set once the row stands
};

// Runs before the AppListTile base exists, because that base takes the finished options in its
// constructor. The row therefore cannot be passed in here, and the menu reaches it through the
// shared holder instead.
static SceneRowParts makeSceneRowParts(const SceneItem &item, const SceneListConfig &config) {
    const AppLocalizations &texts = AppLocalizations::current();
    const int64_t id = item.id;
    SceneRowParts parts;
    // The holder is still null at this point and is filled by the SceneRow constructor. Sharing it
    // lets the menu action see the later value, where a plain pointer captured now would stay
    // null.
    parts.row = std::make_shared<QPointer<QWidget>>();
    parts.icon = new AppIcon(icons::play_arrow, 24,
                             config.activeSceneId == id ? QColor::fromRgba(SceneRow::kLiveRgb)
                                                        : QColor(255, 255, 255, SceneRow::kIdleAlpha));
    // A missing callback becomes an empty Action rather than one that would call an empty
    // std::function. The callback is captured by copy, so it does not depend on the config
    // outliving this call.
    auto bind = [id](const SceneIdAction &fn) { return fn ? Action([fn, id] { fn(id); }) : Action{}; };
    parts.play = new AppIconButton(parts.icon, bind(config.onActivate));
    parts.play->setObjectName(QStringLiteral("playButton"));
    // Points a new user at the only scene's play button until one is activated.
    parts.dot = new NotificationDot(config.scenes.size() == 1 && !config.activeSceneId, parts.play);
    auto row = parts.row;
    parts.menu = new AppPulldownButton({
        {texts.renameLabel(), bind(config.onRename)},
        {texts.duplicateLabel(), bind(config.onDuplicate)},
        {texts.deleteLabel(), bind(config.onDelete)},
        {texts.addMidiBinding(),
         [row, id] {
             // The QPointer turns null once the row is destroyed, so the dialog is not opened on a
             // dead widget.
             if (QWidget *context = *row)
                 detach(showAddMidiBindingDialog(context, MidiAction_ActivateScene{id}),
                        QStringLiteral("add MIDI binding"));
         }},
    });
    parts.options.title = item.name;
    parts.options.onTap = bind(config.onSelect);
    parts.options.selected = config.selectedSceneId == id;
    parts.options.leading = parts.dot;
    parts.options.trailing = parts.menu;
    return parts;
}

SceneRow::SceneRow(const SceneItem &item, const SceneListConfig &config, QWidget *parent)
    : SceneRow(item.id, makeSceneRowParts(item, config), parent) {}

// The public constructor delegates here so that the parts exist before the base is initialised.
// Only the options are moved out; the raw pointers stay readable for the members.
SceneRow::SceneRow(int64_t id, SceneRowParts parts, QWidget *parent)
    : AppListTile(std::move(parts.options), parent), id_(id), playIcon_(parts.icon), play_(parts.play),
      dot_(parts.dot), menu_(parts.menu) {
    setObjectName(QStringLiteral("sceneRow"));
    *parts.row = this;
}

// --- SceneList ---------------------------------------------------------------

SceneList::SceneList(SceneListConfig config, QWidget *parent) : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("SceneList"));
    auto *column = columnLayout(this, 0);

    auto *header = rowLayout(nullptr, kStyleSpacing, {12, 8, 4, 8});
    title_ = addHeading(header, AppLocalizations::current().scenePlural(2), this);
    // Looks up onCreate at the press, so a later setConfig needs no rewiring of this button.
    add_ = new AppIconButton(icons::add, [this] { if (config_.onCreate) config_.onCreate(); }, this);
    add_->setObjectName(QStringLiteral("addSceneButton"));
    header->addWidget(add_);
    column->addLayout(header);

    // Below the last row, room to scroll it clear of the status box.
    const ScrollingColumn rows = scrollingColumn(this, 0, {0, 0, 0, StatusBoxPlace::kReach});
    rows.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsBox_ = rows.content;
    rowsLayout_ = rows.column;
    column->addWidget(rows.scroll, 1);

    // A child of rowsBox_, so it shares the rows' coordinates and scrolls with them.
    dropMarker_ = newDropMarker(rowsBox_);

    // Comes last, as it uses the rows' box, their layout and the drop marker.
    rebuildRows();
}

void SceneList::setConfig(SceneListConfig config) {
    config_ = std::move(config);
    rebuildRows();
}

// Drops the running drag first, since it may refer to a row about to go. Old rows are deleted
// later, not at once, because a row's own click can lead here through a callback and setConfig.
// Until then they are hidden and out of the layout, so they do not show beside the new ones.
void SceneList::rebuildRows() {
    drag_.reset();
    dropMarker_->hide();
    for (SceneRow *row : rows_) row->deleteLater();
    for (SceneRow *row : rows_) {
        rowsLayout_->removeWidget(row);
        row->hide();
    }
    rows_.clear();
    int at = 0;
    for (const SceneItem &item : config_.scenes) {
        auto *row = new SceneRow(item, config_, rowsBox_);
        row->installEventFilter(this);
        rowsLayout_->insertWidget(at++, row);
        rows_.push_back(row);
    }
}

// Takes y in the list's own coordinates; mapping it into rowsBox_ accounts for the scroll
// position. With three rows 50 high, a mapped y of 80 lies below the middles 25 and 75, giving
// index 2.
int SceneList::dropIndexAt(int y) const {
    // Counted before the dragged row is taken out: the rows whose middle lies above y.
    return dropIndexOf(rows_, rowsBox_->mapFrom(this, QPoint(0, y)).y());
}

bool SceneList::eventFilter(QObject *watched, QEvent *event) {
    // An empty result means the drag has no say in the event, which then takes the usual path.
    if (auto *row = qobject_cast<SceneRow *>(watched))
        if (const std::optional<bool> taken = drag_.filter(row, event)) return *taken;
    return QWidget::eventFilter(watched, event);
}

ItemDrag<SceneRow>::Steps SceneList::rowDragSteps() {
    return {
        .started = [](SceneRow *row) { row->setCursor(Qt::ClosedHandCursor); },
        .moved =
            [this](QPoint global) {
                showDropMarkerAt(dropMarker_, dropLineY(rows_, dropIndexAt(mapFromGlobal(global).y())));
            },
        .released = [this] { dropMarker_->hide(); },
        .dropped =
            [this](SceneRow *row, QPoint global) {
                row->setCursor(Qt::PointingHandCursor);
                const auto from = std::find(rows_.begin(), rows_.end(), row) - rows_.begin();
                // Still counts the dragged row: from 0 and to 2 means between the second and third
                // row, which is index 1 once the row is taken out.
                const int to = dropIndexAt(mapFromGlobal(global).y());
                // Calls a local copy, because the callback may lead to setConfig, which would
                // replace the stored function while it runs. The row is not touched afterwards.
                if (auto onReorder = config_.onReorder) onReorder(static_cast<int>(from), to);
            },
    };
}

void SceneList::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppTheme::baseColor());
}

// --- Onboarding ----------------------------------------------------------------

QString toString(OnboardingState state) {
    switch (state) {
    case OnboardingState::addFixtures:
        return QStringLiteral("OnboardingState.addFixtures");
    case OnboardingState::addScene:
        return QStringLiteral("OnboardingState.addScene");
    case OnboardingState::setActiveScene:
        return QStringLiteral("OnboardingState.setActiveScene");
    }
    // A value that no case names gives a null string.
    return {};
}

OnboardingState chooseOnboardingState(bool hasFixtures, bool hasScenes) {
    // A user with scenes is asked to activate one, fixtures or not.
    if (hasScenes) return OnboardingState::setActiveScene;
    if (hasFixtures) return OnboardingState::addScene;
    return OnboardingState::addFixtures;
}

namespace {
// Asks for the full prompt width whatever the wrapped text would suggest, so the stretches on both
// sides get only what is left over.
class PromptColumn : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {OnboardingPrompt::kWidth, QWidget::sizeHint().height()}; }
};
} // namespace

// The button may be null, for a prompt that only shows text; otherwise it is reparented into the
// column, which then owns it.
OnboardingPrompt::OnboardingPrompt(const QString &text, AppButton *button, QWidget *parent)
    : QWidget(parent), button_(button) {
    auto *outer = rowLayout(this);
    // 450 wide where the area allows, narrower (never wider) in a small window.
    auto *column = new PromptColumn(this);
    column->setMaximumWidth(kWidth);
    auto *layout = columnLayout(column, 16);
    layout->addStretch(1);
    text_ = new PlainLabel(text, column);
    text_->setObjectName(QStringLiteral("promptText"));
    text_->setWordWrap(true);
    layout->addWidget(text_);
    if (button_) {
        button_->setParent(column);
        layout->addWidget(button_, 0, Qt::AlignRight);
    }
    layout->addStretch(1);
    outer->addStretch(1);
    outer->addWidget(column);
    outer->addStretch(1);
}

AddFixturesPrompt::AddFixturesPrompt(Action onAddFixtures, QWidget *parent)
    : OnboardingPrompt(AppLocalizations::current().onboardingFixturesText(),
                       new AppButton(AppLocalizations::current().configureFixtures()), parent) {
    // Set after the base is built, as the handler needs this prompt as the dialog's context and
    // for its size.
    button()->setOnPressed([this, onAddFixtures] {
        detach(showAddFixtureDevicesDialog(this, dialogSize(), onAddFixtures), QStringLiteral("add devices"));
    });
}

// At most 400 by 500, and no larger than the window at the time of the press: a 360 by 800 window
// gives 360 by 500.
QSize AddFixturesPrompt::dialogSize() const {
    const QSize area = window()->size();
    return {std::min(area.width(), 400), std::min(area.height(), 500)};
}

AddScenePrompt::AddScenePrompt(Action onCreateScene, QWidget *parent)
    : OnboardingPrompt(AppLocalizations::current().onboardingScenesText(),
                       new AppButton(AppLocalizations::current().createScene(), std::move(onCreateScene)), parent) {}

ActivateScenePrompt::ActivateScenePrompt(QWidget *parent)
    : OnboardingPrompt(AppLocalizations::current().onboardingActivateText(), nullptr, parent) {}

Onboarding::Onboarding(OnboardingConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)),
      state_(chooseOnboardingState(config_.hasFixtures, config_.hasScenes)) {
    setObjectName(QStringLiteral("Onboarding"));
    columnLayout(this);
    showPrompt();
}

void Onboarding::setConfig(OnboardingConfig config) {
    // Compared before config_ is overwritten. If fixtures appear while scenes exist, the state
    // stays setActiveScene and the current prompt is kept.
    const bool rechoose = config.hasFixtures != config_.hasFixtures || config.hasScenes != config_.hasScenes;
    config_ = std::move(config);
    if (!rechoose) return;
    const OnboardingState next = chooseOnboardingState(config_.hasFixtures, config_.hasScenes);
    if (next == state_) return;
    state_ = next;
    showPrompt();
}

void Onboarding::showPrompt() {
    // Deleted later, since the old prompt's own button may have set off this change.
    if (prompt_) prompt_->deleteLater();
    // The buttons call the callbacks of the latest configuration.
    switch (state_) {
    case OnboardingState::addFixtures:
        prompt_ = new AddFixturesPrompt([this] { if (config_.onAddFixtures) config_.onAddFixtures(); }, this);
        break;
    case OnboardingState::addScene:
        prompt_ = new AddScenePrompt([this] { if (config_.onCreateScene) config_.onCreateScene(); }, this);
        break;
    case OnboardingState::setActiveScene:
        prompt_ = new ActivateScenePrompt(this);
        break;
    }
    layout()->addWidget(prompt_);
}

} // namespace gl
