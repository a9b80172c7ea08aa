// The editor area of the Scenes page for the open scene.
#pragma once

#include "engine/api/fixture.h"
#include "engine/api/record_support.h"
#include "engine/api/scene.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace gl {

using SceneUpdated = std::function<void(const Scene &scene, bool hasUnsavedChanges)>;

struct SceneEditorConfig {
    int64_t sceneId = 0;
    Scene scene;
    std::optional<int64_t> activeSceneId;
    std::optional<OrderedMap<QString, Fixture>> fixtures;
    SceneUpdated onSceneUpdated;
};

// For now it shows only the open scene's name; editing comes with the full editor,
// which reports every edit and save through onSceneUpdated.
class SceneEditor : public QWidget {
    Q_OBJECT
public:
    explicit SceneEditor(SceneEditorConfig config, QWidget *parent = nullptr);
    void setConfig(SceneEditorConfig config);
    const SceneEditorConfig &config() const { return config_; }
    QString title() const;

private:
    SceneEditorConfig config_;
    QLabel *title_;
};

} // namespace gl
