// The scene editor of the Scenes page: on the left the preview area (all fixtures lit
// by the engine, the set-up of a fixture without a mix, or the selected fixture's
// strip); on the right a 300-wide pane with the name, Undo and Save, the colour-scheme
// pane, the fixture bar and the selected fixture's effect-mix pane.
//
// Working copy, undo list, unsaved flag and guard are the EditorCore's. Every change of
// the working copy - an edit or an undo - is one step of a queue that runs one step at
// a time on the working copy of its moment, so overlapping engine edits all land, in
// order; a step's answer for a scene that is no longer open is dropped. While the
// edited scene is the live one, each new working copy is sent once with Scene.run, and
// reported to the page.
#pragma once

#include "core/latest_request.h"
#include "engine/api/fixture.h"
#include "engine/api/record_support.h"
#include "engine/api/scene.h"
#include "pages/library/editor_core.h"
#include "widgets/app_kit.h"
#include "widgets/tool_panel.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace gl {

class AppButton;
class AppNavigation;
class ColorSchemePane;
class EffectMixPane;
class EffectMixSetup;
class FixturePane;
class PreviewFixture;
class ScenePreview;

using SceneUpdated = std::function<void(const Scene &scene, bool hasUnsavedChanges)>;

struct SceneEditorConfig {
    int64_t sceneId = 0;
    Scene scene;
    std::optional<int64_t> activeSceneId;
    std::optional<OrderedMap<QString, Fixture>> fixtures;
    SceneUpdated onSceneUpdated;
};

class SceneEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPaneWidth = 300;
    static constexpr double kLightSize = 20;

    explicit SceneEditor(SceneEditorConfig config, QWidget *parent = nullptr);
    ~SceneEditor() override;
    void setConfig(SceneEditorConfig config);
    const SceneEditorConfig &config() const { return config_; }
    QString title() const;

    EditorCore<Scene> &core() { return core_; }
    const Scene &workingScene() const { return core_.workingCopy(); }
    std::optional<QString> selectedFixtureId() const { return selected_; }
    bool isLive() const { return config_.activeSceneId == core_.workingCopy().id(); }
    // The scene's fixtures the map knows, sorted by name, then by id; then, by id, stand-ins
    // for those it no longer knows (a device or segment gone), so they can be removed.
    std::vector<Fixture> sceneFixtures() const;
    // Steps queued or running.
    bool isBusy() const { return running_ || !steps_.empty(); }

    // The edits, as the views make them.
    void updateColorScheme(const EffectColorScheme &scheme);
    // A picker drag in progress: sent to the live scene, not yet an edit.
    void showColorScheme(const EffectColorScheme &scheme);
    void addFixtures(const std::vector<Fixture> &fixtures);
    void removeFixture(const Fixture &fixture);
    void updateFixtureEffectMix(const QString &fixtureId, const EffectMix &mix);
    void selectFixture(const std::optional<QString> &fixtureId);
    void undo();
    void saveScene();
    // The open scene was deleted: its edits are dropped, never written back.
    void dropEdits();

    QLabel *titleLabel() const { return title_; }
    AppButton *undoButton() const { return undo_; }
    AppButton *saveButton() const { return save_; }
    QWidget *previewArea() const { return previewArea_; }
    QLabel *infoBar() const { return info_; }
    ColorSchemePane *colorSchemePane() const { return schemePane_; }
    FixturePane *fixturePane() const { return fixturePane_; }
    EffectMixPane *effectMixPane() const { return mixPane_; }
    // What the preview area shows: one of these, or the "Add fixtures." label.
    ScenePreview *scenePreview() const;
    EffectMixSetup *effectMixSetup() const;
    PreviewFixture *fixturePreview() const;
    QWidget *previewContent() const { return content_; }
    ToolPanelController &toolPanelController() { return toolPanels_; }
    // Held-back changes (a picker settling, a curve's delay) become edits now; a live
    // scene's are sent at once.
    void flushPanes();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    using Step = std::function<QCoro::Task<void>()>;
    // Runs an engine change of the working copy of its moment as one edit.
    void queueEngineEdit(std::function<QCoro::Task<Scene>(Scene)> change,
                         std::function<void(const Scene &)> landed = {});
    void queue(Step step);
    QCoro::Task<void> runSteps();
    void applyEdit(const Scene &next);
    void changedWorkingCopy();
    QCoro::Task<void> discard();
    void redraw();
    void showContent();

    SceneEditorConfig config_;
    EditorCore<Scene> core_;
    ToolPanelController toolPanels_;
    std::optional<QString> selected_;
    // Stand-ins for the scene's fixtures the engine no longer knows, by id.
    mutable std::map<QString, Fixture> missingFixtures_;
    std::deque<Step> steps_;
    bool running_ = false;
    // Begun anew whenever another scene opens: answers of older steps are dropped.
    LatestRequest opened_;
    std::optional<LatestRequest::Ticket> openTicket_;

    QWidget *previewArea_;
    QLabel *info_;
    QVBoxLayout *previewLayout_;
    QWidget *content_ = nullptr;
    QString contentKey_;
    ElidedLabel *title_;
    AppButton *undo_;
    AppButton *save_;
    ColorSchemePane *schemePane_;
    FixturePane *fixturePane_;
    QVBoxLayout *paneLayout_;
    EffectMixPane *mixPane_ = nullptr;
    QString mixPaneFixture_;
    QPointer<AppNavigation> navigation_;
};

} // namespace gl
