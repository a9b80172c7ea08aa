// The Scenes page of the navigation rail: the scene list on the left, and on the right
// the onboarding prompts while no scene plays, else the open scene's editor. Everything
// is read from the engine again each time the page is built.
#pragma once

#include "data/app_events.h"
#include "engine/api/fixture.h"
#include "engine/api/record_support.h"
#include "engine/api/scene.h"
#include "widgets/split_view.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace gl {

class Onboarding;
class SceneEditor;
class SceneList;

class Scenes : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListWidth = 200;
    static constexpr int kListMinWidth = 150;

    explicit Scenes(QWidget *parent = nullptr);
    ~Scenes() override;

    const std::vector<SceneItem> &sceneItems() const { return sceneItems_; }
    const std::optional<Scene> &loadedScene() const { return loadedScene_; }
    std::optional<int64_t> selectedSceneId() const { return selectedSceneId_; }
    const std::optional<OrderedMap<QString, Fixture>> &fixtures() const { return fixtures_; }
    const std::optional<Scene> &unsavedScene() const { return unsavedScene_; }
    std::optional<int64_t> activeSceneId() const { return activeSceneId_; }

    SplitView *splitView() const { return split_; }
    SceneList *sceneList() const { return list_; }
    // What the editor area shows now: one of the three below, or nothing.
    QWidget *editorContent() const { return editorContent_; }
    Onboarding *onboarding() const;
    SceneEditor *sceneEditor() const;
    QLabel *selectPrompt() const;

    QCoro::Task<void> refreshScenes();
    QCoro::Task<void> refreshFixtures();
    // Opens the scene (or none) once the navigation guard agrees.
    QCoro::Task<void> selectScene(std::optional<int64_t> id);
    QCoro::Task<void> loadScene(int64_t id);
    // Makes the scene the one the lights play; the page learns it from the engine's event.
    QCoro::Task<void> activateScene(int64_t id);
    // The editor's report after each edit and each save.
    void sceneUpdated(const Scene &scene, bool hasUnsavedChanges);
    void createScene();
    // The create dialog's report of a stored new scene.
    QCoro::Task<void> sceneCreated(const Scene &scene);
    // The name dialogs of Rename and Duplicate, which return at once, and the delete
    // question, whose task ends when it closes.
    void renameScene(int64_t id);
    void duplicateScene(int64_t id);
    QCoro::Task<void> deleteScene(int64_t id);
    QCoro::Task<void> reorderScenes(int oldIndex, int newIndex);
    void initSceneEventWatcher();

private:
    QCoro::Task<void> start();
    QCoro::Task<void> rename(int64_t id, QString name);
    QCoro::Task<void> duplicate(int64_t id, QString name);
    QCoro::Task<void> remove(int64_t id);
    void rebuild();
    void showEditorContent(QWidget *content);

    std::vector<SceneItem> sceneItems_;
    std::optional<Scene> loadedScene_;
    std::optional<int64_t> selectedSceneId_;
    std::optional<OrderedMap<QString, Fixture>> fixtures_;
    std::optional<Scene> unsavedScene_;
    std::optional<int64_t> activeSceneId_;
    AppEventSubscription sceneEventSubscription_;

    SplitView *split_;
    SceneList *list_;
    QWidget *editorArea_;
    QVBoxLayout *editorLayout_;
    QWidget *editorContent_ = nullptr;
};

} // namespace gl
