/*
 * Runs the Scenes page: it holds the scene items, the fixtures, the active scene and the open one,
 * and rebuild() passes that state to the list and the editor area. A command from either comes
 * back as a callback, starts a coroutine that talks to the engine, changes the fields and calls
 * rebuild() again. The page may be gone after any wait, so the coroutines test a LifetimeGuard
 * before they touch a member. Opening another scene goes through selectScene, which first asks
 * whether the present one may be left; which scene plays is tracked apart from which is open.
 */
#include "pages/scenes/scenes.h"

#include "data/app_nav.h"
#include "core/async.h"
#include "core/services.h"
#include "data/fixture.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "pages/scenes/create_scene_dialog.h"
#include "pages/scenes/scene_editor.h"
#include "pages/scenes/scene_list.h"
#include "theme/app_layouts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace gl {

Scenes::Scenes(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScenesPage"));
    auto *layout = columnLayout(this);

    split_ = new SplitView(kListWidth);
    list_ = new SceneList({});
    list_->setObjectName(QStringLiteral("sceneList"));
    list_->setMinimumWidth(kListMinWidth);
    editorArea_ = new QWidget;
    editorArea_->setObjectName(QStringLiteral("editor"));
    editorLayout_ = columnLayout(editorArea_);
    split_->addWidget(list_);
    split_->addWidget(editorArea_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    layout->addWidget(new PageContainer(split_, {}, this));

    // Shows the page in its empty state at once; the two reads started next fill it in as they
    // finish, in whichever order.
    rebuild();
    detach(refreshScenes(), QStringLiteral("read the scenes"));
    detach(start(), QStringLiteral("open the active scene"));
    // Put off to the event loop because the services are looked up from this widget, which its
    // maker may not yet have placed under the frame while the constructor runs.
    QTimer::singleShot(0, this, [this] { initSceneEventWatcher(); });
}

// The listener captures this, so it must not be called once the page is gone.
Scenes::~Scenes() { sceneEventSubscription_.cancel(); }


// Fixtures come first, so the editor has its map by the time the active scene opens. With no
// active scene it stops early and the onboarding view stays.
QCoro::Task<void> Scenes::start() {
    LifetimeGuard guard(this);
    co_await refreshFixtures();
    if (!guard) co_return;
    const std::optional<int64_t> active = co_await Scene::activeSceneId();
    if (!guard || !active) co_return;
    activeSceneId_ = active;
    rebuild();
    co_await selectScene(active);
}

QCoro::Task<void> Scenes::refreshScenes() {
    LifetimeGuard guard(this);
    std::vector<SceneItem> items = co_await Scene::list();
    if (!guard) co_return;
    sceneItems_ = std::move(items);
    rebuild();
}

// An unset fixtures_ means not read yet, an empty map means there are none; rebuild() holds the
// editor back only for the first.
QCoro::Task<void> Scenes::refreshFixtures() {
    LifetimeGuard guard(this);
    OrderedMap<QString, Fixture> fixtures = co_await FixtureExtra::allMap();
    if (!guard) co_return;
    fixtures_ = std::move(fixtures);
    rebuild();
}

// Opens the scene with this id, or closes the open one for nullopt. It compares with the scene
// really loaded, so pressing the open scene again asks nothing and keeps its edits.
QCoro::Task<void> Scenes::selectScene(std::optional<int64_t> id) {
    LifetimeGuard guard(this);
    const std::optional<int64_t> open = loadedScene_ ? std::optional(loadedScene_->id()) : std::nullopt;
    if (id == open) co_return;
    // Without the frame's guard above (a bare page) there is nothing to ask.
    if (auto *nav = lookupService<AppNavigation>(this)) {
        // A refusal ends here with no field changed, so the open scene and its edits stay as they
        // were.
        const bool go = co_await nav->requestNavigation();
        if (!guard || !go) co_return;
    }
    if (!id) {
        loadedScene_.reset();
        unsavedScene_.reset();
        selectedSceneId_.reset();
        rebuild();
        co_return;
    }
    co_await loadScene(*id);
}

// Nothing changes until the read succeeds; a failed one leaves the former scene open. The fields
// are then set without a wait between them, as rebuild() relies on selectedSceneId_ and
// loadedScene_ naming the same scene.
QCoro::Task<void> Scenes::loadScene(int64_t id) {
    LifetimeGuard guard(this);
    Scene scene = co_await Scene::read(id);
    if (!guard) co_return;
    selectedSceneId_ = id;
    loadedScene_ = std::move(scene);
    unsavedScene_.reset();
    rebuild();
}

// Asks the engine what is playing instead of trusting activeSceneId_, and does nothing if it is
// this scene already. The field is not set here: the event listener does that when the engine
// reports the change.
QCoro::Task<void> Scenes::activateScene(int64_t id) {
    LifetimeGuard guard(this);
    const std::optional<int64_t> playing = co_await Scene::activeSceneId();
    if (!guard || playing == id) co_return;
    if (unsavedScene_ && unsavedScene_->id() == id) {
        // The open scene with its edits: play the edited state, keep the selection.
        detach(unsavedScene_->run(), QStringLiteral("run the edited scene"));
        detach(Scene::activateById(id), QStringLiteral("activate the scene"));
        co_return;
    }
    // The pressed scene plays at once; only then is the open editor asked about its edits
    // (the pressed scene opens only when the guard answers true). Changes the open editor
    // still holds back go out first, so a live send of theirs cannot follow the activation.
    if (SceneEditor *editor = sceneEditor()) editor->flushPanes();
    detach(Scene::activateById(id), QStringLiteral("activate the scene"));
    co_await selectScene(id);
}

// While edits are unsaved, loadedScene_ keeps the last stored state and unsavedScene_ holds the
// edited one, which activateScene needs in order to play it. A save folds the two into
// loadedScene_.
void Scenes::sceneUpdated(const Scene &scene, bool hasUnsavedChanges) {
    // The editor has sent every change of the live scene to the engine itself, so a
    // saved state is already playing: nothing is sent from here.
    if (hasUnsavedChanges) {
        unsavedScene_ = scene;
    } else {
        loadedScene_ = scene;
        unsavedScene_.reset();
    }
    rebuild();
}

// The guard is captured by value, because the dialog's callback may run after the page has gone.
void Scenes::createScene() {
    LifetimeGuard guard(this);
    detach(showCreateSceneDialog(this, [this, guard](const Scene &scene) -> QCoro::Task<void> {
               if (guard) co_await sceneCreated(scene);
           }),
           QStringLiteral("create a scene"));
}

QCoro::Task<void> Scenes::sceneCreated(const Scene &scene) {
    LifetimeGuard guard(this);
    // Taken before the first wait, as the reference belongs to the caller and is not relied on
    // afterwards. The list is refreshed before the scene opens so that its row is there to be
    // marked.
    const int64_t id = scene.id();
    co_await refreshScenes();
    if (!guard) co_return;
    co_await selectScene(id);
}

void Scenes::renameScene(int64_t id) {
    const AppLocalizations &texts = AppLocalizations::current();
    askForText(this, texts.renameLabel(), texts.renameLabel() + u' ' + texts.scenePlural(0),
               {.placeholder = texts.renameScenePlaceholder()},
               [this, id](const QString &name) { detach(rename(id, name), QStringLiteral("rename the scene")); });
}

QCoro::Task<void> Scenes::rename(int64_t id, QString name) {
    LifetimeGuard guard(this);
    // Starts from the stored scene and not from the open one, so a rename does not write unsaved
    // edits along with the name.
    const Scene stored = co_await Scene::read(id);
    if (!guard) co_return;
    const Scene renamed = stored.withName(name);
    co_await renamed.write();
    if (!guard) co_return;
    co_await refreshScenes();
    if (!guard) co_return;
    // refreshScenes renews only the list's items; the open scene is a separate copy and has to be
    // given the new name here.
    if (selectedSceneId_ == id) {
        loadedScene_ = renamed;
        rebuild();
    }
}

void Scenes::duplicateScene(int64_t id) {
    const AppLocalizations &texts = AppLocalizations::current();
    askForText(this, texts.duplicateLabel(), texts.duplicateSceneTitle(),
               {.placeholder = texts.duplicateScenePlaceholder()},
               [this, id](const QString &name) { detach(duplicate(id, name), QStringLiteral("duplicate the scene")); });
}

// Each step needs the one before: the copy is written before the list is read again, and listed
// before it is opened. If the open scene may not be left, the copy stays in the list unopened.
QCoro::Task<void> Scenes::duplicate(int64_t id, QString name) {
    LifetimeGuard guard(this);
    const Scene stored = co_await Scene::read(id);
    if (!guard) co_return;
    const Scene copy = co_await stored.duplicate(name);
    if (!guard) co_return;
    co_await copy.write();
    if (!guard) co_return;
    co_await copy.load();
    if (!guard) co_return;
    co_await refreshScenes();
    if (!guard) co_return;
    co_await selectScene(copy.id());
}

// Only asks. The deletion itself is the action's callback, which runs remove() if the page still
// exists by then.
QCoro::Task<void> Scenes::deleteScene(int64_t id) {
    const AppLocalizations &texts = AppLocalizations::current();
    LifetimeGuard guard(this);
    AppAlertAction action{texts.deleteLabel(), AppButtonStyle::destructive,
                          [this, guard, id]() -> QCoro::Task<void> {
                              if (guard) co_await remove(id);
                          }};
    const QString question = texts.deleteSceneQuestion();
    const QString title = texts.deleteLabel() + u' ' + texts.scenePlural(0) + u'?';
    std::optional<AppAlertAction> primary(std::move(action));
    co_await showAppAlertDialog(this, question, title, 150, primary);
}

QCoro::Task<void> Scenes::remove(int64_t id) {
    LifetimeGuard guard(this);
    const Scene stored = co_await Scene::read(id);
    if (!guard) co_return;
    co_await stored.remove();
    if (!guard) co_return;
    co_await refreshScenes();
    if (!guard) co_return;
    // The engine plays nothing once its active scene is deleted.
    if (activeSceneId_ == id) activeSceneId_.reset();
    if (selectedSceneId_ && *selectedSceneId_ == id) {
        // The deleted scene's edits go with it: the guard must not offer to write it back.
        unsavedScene_.reset();
        if (SceneEditor *editor = sceneEditor()) editor->dropEdits();
        // The first scene of the refreshed list opens next: with 5 and 9 listed, deleting the open
        // 5 opens 9. If none is left, nullopt makes selectScene close the editor.
        const std::optional<int64_t> next =
            sceneItems_.empty() ? std::nullopt : std::optional(sceneItems_.front().id);
        detach(selectScene(next), QStringLiteral("open the next scene"));
    }
    // Also needed when the deleted scene was not the open one, to show that activeSceneId_ may
    // have been cleared.
    rebuild();
}

// Moves the row on screen first and stores the order afterwards, so the row does not jump back
// while the engine is working. An empty list ends at the range check, which keeps the clamp's
// upper bound from falling below 0.
QCoro::Task<void> Scenes::reorderScenes(int oldIndex, int newIndex) {
    const int count = static_cast<int>(sceneItems_.size());
    if (oldIndex < 0 || oldIndex >= count) co_return;
    // The list counts the new index before the row is taken out.
    if (oldIndex < newIndex) --newIndex;
    // With A, B, C, D, dropping A in front of D arrives as 0 and 3; less one it is 2, giving B, C,
    // A, D. A drop at the very end arrives as 4 and becomes 3, the end of the vector once A is
    // out.
    newIndex = std::clamp(newIndex, 0, count - 1);
    LifetimeGuard guard(this);
    const std::vector<SceneItem> shown = sceneItems_;
    SceneItem moved = sceneItems_[static_cast<size_t>(oldIndex)];
    sceneItems_.erase(sceneItems_.begin() + oldIndex);
    sceneItems_.insert(sceneItems_.begin() + newIndex, std::move(moved));
    rebuild();
    // The order this call made, kept to tell after the wait whether the list has changed since. If
    // a refresh or a further drag has replaced it, putting back the earlier order would undo that
    // newer state.
    const std::vector<SceneItem> mine = sceneItems_;
    std::vector<int64_t> ids;
    ids.reserve(sceneItems_.size());
    for (const SceneItem &item : sceneItems_) ids.push_back(item.id);
    // Only an EngineCallError counts as a refusal and leads to the old order being put back; any
    // other exception leaves the coroutine.
    bool accepted = true;
    try {
        QCoro::Task<void> stored = Scene::reorder(ids);
        co_await std::move(stored);
    } catch (const EngineCallError &) {
        accepted = false;
    }
    // A refused order is not left on screen as if stored.
    if (!accepted && guard && sceneItems_ == mine) {
        sceneItems_ = shown;
        rebuild();
    }
}

void Scenes::initSceneEventWatcher() {
    // A bare page (no frame above it) has no hub to listen to.
    auto *hub = lookupService<AppEvents>(this);
    if (!hub) return;
    // Kept in a member so that the destructor can cancel it.
    sceneEventSubscription_ = hub->listen(this, [this](const AppEvent &event) {
        // The live scene is marked; the open one stays open.
        if (const auto *changed = std::get_if<AppEvent_SceneChanged>(&event)) {
            activeSceneId_ = changed->field0;
            rebuild();
        }
    });
}

// The editor area holds one widget at a time, and its type tells which view that is. These three
// give null when another kind is shown or the area is empty.
Onboarding *Scenes::onboarding() const { return qobject_cast<Onboarding *>(editorContent_); }
SceneEditor *Scenes::sceneEditor() const { return qobject_cast<SceneEditor *>(editorContent_); }
QLabel *Scenes::selectPrompt() const { return qobject_cast<QLabel *>(editorContent_); }

// Swaps the area's single widget; null leaves it empty and the same widget again does nothing. The
// old one is deleted later because the call often starts in one of its own callbacks, through
// rebuild().
void Scenes::showEditorContent(QWidget *content) {
    if (editorContent_ == content) return;
    if (editorContent_) {
        editorContent_->hide();
        editorContent_->deleteLater();
    }
    editorContent_ = content;
    if (content) editorLayout_->addWidget(content);
}

// Brings both halves of the page in line with the fields, and must follow each change to them. The
// area is chosen in a fixed order: onboarding while nothing is active, even if a scene is open,
// then the prompt to select one, then nothing until the fixtures arrive, then the editor. A view
// of the right kind is updated in place, so it keeps its own state.
void Scenes::rebuild() {
    // Wraps a member coroutine as a list action that starts it detached. The pointer what is kept
    // in the lambda, so it must be a string literal or something as long-lived.
    auto onScene = [this](QCoro::Task<void> (Scenes::*op)(int64_t), const char *what) {
        return [this, op, what](int64_t id) { detach((this->*op)(id), QString::fromLatin1(what)); };
    };
    list_->setConfig(SceneListConfig{
        .scenes = sceneItems_,
        .onReorder = [this](int from, int to) { detach(reorderScenes(from, to), QStringLiteral("reorder the scenes")); },
        .onCreate = [this] { createScene(); },
        .onRename = [this](int64_t id) { renameScene(id); },
        .onDuplicate = [this](int64_t id) { duplicateScene(id); },
        .onDelete = onScene(&Scenes::deleteScene, "delete the scene"),
        .onSelect = [this](int64_t id) { detach(selectScene(id), QStringLiteral("open the scene")); },
        .onActivate = onScene(&Scenes::activateScene, "activate the scene"),
        .selectedSceneId = loadedScene_ ? std::optional(loadedScene_->id()) : std::nullopt,
        .activeSceneId = activeSceneId_,
    });

    if (!activeSceneId_) {
        OnboardingConfig config{
            .hasFixtures = fixtures_ && !fixtures_->empty(),
            .hasScenes = !sceneItems_.empty(),
            .onAddFixtures = [this] { detach(refreshFixtures(), QStringLiteral("read the fixtures")); },
            .onCreateScene = [this] { createScene(); },
        };
        if (Onboarding *view = onboarding())
            view->setConfig(std::move(config));
        else
            showEditorContent(new Onboarding(std::move(config)));
        return;
    }
    if (!loadedScene_) {
        if (!selectPrompt()) {
            auto *label = new PlainLabel(AppLocalizations::current().selectAScene());
            label->setObjectName(QStringLiteral("selectAScene"));
            label->setAlignment(Qt::AlignCenter);
            showEditorContent(label);
        }
        return;
    }
    // The editor needs the fixture map: until it arrives the area stays empty.
    if (!fixtures_) {
        showEditorContent(nullptr);
        return;
    }
    // selectedSceneId_ can be dereferenced here because loadScene sets it together with
    // loadedScene_ and selectScene clears both.
    SceneEditorConfig config{
        .sceneId = *selectedSceneId_,
        .scene = *loadedScene_,
        .activeSceneId = activeSceneId_,
        .fixtures = fixtures_,
        .onSceneUpdated = [this](const Scene &scene, bool unsaved) { sceneUpdated(scene, unsaved); },
    };
    if (SceneEditor *editor = sceneEditor())
        editor->setConfig(std::move(config));
    else
        showEditorContent(new SceneEditor(std::move(config)));
}

} // namespace gl
