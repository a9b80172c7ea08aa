// The create-scene dialog: a name, a colour scheme of the library and a choice of fixtures.
#pragma once

#include "engine/api/effect_color.h"
#include "engine/api/fixture.h"
#include "engine/api/scene.h"
#include "widgets/app_dialog.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace gl {

using SceneCreated = std::function<QCoro::Task<void>(const Scene &)>;

enum class CreateSceneStage { name, colorScheme, fixtures };
QString toString(CreateSceneStage stage);

// One offered fixture and whether it goes into the new scene.
struct FixtureItem {
    bool selected = true;
    Fixture fixture;
};

// Three stages, never back: name, colour scheme, fixtures; Create stores the scene.
class CreateSceneDialog : public StagedDialog {
    Q_OBJECT
public:
    explicit CreateSceneDialog(SceneCreated onCreated, QWidget *parent = nullptr);

    CreateSceneStage stage() const { return stage_; }
    const QString &name() const { return name_; }
    const std::optional<EffectColorScheme> &selectedColorScheme() const { return selectedColorScheme_; }
    const std::vector<EffectColorScheme> &colorSchemes() const { return colorSchemes_; }
    const std::vector<FixtureItem> &fixtureChoices() const { return fixtureChoices_; }
    // The current stage's forward button.
    QWidget *forwardButton() const { return forward_; }
    // Create is running (its button is disabled meanwhile, so one press makes one scene).
    bool isCreating() const { return creating_; }

private:
    QCoro::Task<void> loadColorSchemes();
    QCoro::Task<void> loadFixtures();
    QCoro::Task<void> finish();
    void moveTo(CreateSceneStage stage);
    void rebuild();

    SceneCreated onCreated_;
    bool creating_ = false;
    QString name_;
    std::optional<EffectColorScheme> selectedColorScheme_;
    std::vector<EffectColorScheme> colorSchemes_;
    std::vector<FixtureItem> fixtureChoices_;
    CreateSceneStage stage_ = CreateSceneStage::name;
    QWidget *forward_ = nullptr;
};

// Completes when the dialog closes; onCreated gets the stored new scene.
QCoro::Task<void> showCreateSceneDialog(QWidget *context, SceneCreated onCreated);

} // namespace gl
