// The two views of the Scenes page: the reorderable scene list of its left area and the
// onboarding prompts that stand in its editor area while no scene is active.
#pragma once

#include "engine/api/scene.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/item_drag.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace gl {

struct SceneRowParts;
using SceneIdAction = std::function<void(int64_t sceneId)>;

// The list holds nothing but this; every command is the page's.
struct SceneListConfig {
    std::vector<SceneItem> scenes;
    std::function<void(int oldIndex, int newIndex)> onReorder;
    Action onCreate;
    SceneIdAction onRename;
    SceneIdAction onDuplicate;
    SceneIdAction onDelete;
    SceneIdAction onSelect;
    SceneIdAction onActivate;
    std::optional<int64_t> selectedSceneId;
    std::optional<int64_t> activeSceneId;
};

class SceneRow : public AppListTile {
    Q_OBJECT
public:
    static constexpr QRgb kLiveRgb = 0xFF64FF64;
    static constexpr int kIdleAlpha = 68;

    SceneRow(const SceneItem &item, const SceneListConfig &config, QWidget *parent = nullptr);
    int64_t sceneId() const { return id_; }
    AppIconButton *playButton() const { return play_; }
    AppIcon *playIcon() const { return playIcon_; }
    NotificationDot *dot() const { return dot_; }
    AppPulldownButton *menuButton() const { return menu_; }

private:
    SceneRow(int64_t id, SceneRowParts parts, QWidget *parent);
    int64_t id_;
    AppIcon *playIcon_;
    AppIconButton *play_;
    NotificationDot *dot_;
    AppPulldownButton *menu_;
};

// Header (title, add button), then one row per scene. Pressing on a row and dragging
// moves it at once; the drop reports the new index counted before the row is taken out.
class SceneList : public QWidget {
    Q_OBJECT
public:
    explicit SceneList(SceneListConfig config, QWidget *parent = nullptr);
    void setConfig(SceneListConfig config);
    const SceneListConfig &config() const { return config_; }

    int rowCount() const { return static_cast<int>(rows_.size()); }
    SceneRow *row(int index) const { return rows_.at(static_cast<size_t>(index)); }
    AppIconButton *addButton() const { return add_; }
    QLabel *title() const { return title_; }
    // Where a row dropped at y (in the list's coordinates) would land.
    int dropIndexAt(int y) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildRows();
    // Dragging a row hands its move to onReorder.
    ItemDrag<SceneRow>::Steps rowDragSteps();

    SceneListConfig config_;
    QLabel *title_;
    AppIconButton *add_;
    QWidget *rowsBox_;
    QVBoxLayout *rowsLayout_;
    QWidget *dropMarker_;
    std::vector<SceneRow *> rows_;
    ItemDrag<SceneRow> drag_{rowDragSteps()};
};

enum class OnboardingState { addFixtures, addScene, setActiveScene };
QString toString(OnboardingState state);
OnboardingState chooseOnboardingState(bool hasFixtures, bool hasScenes);

// A 450-wide column centred in its area: the text, then the button where there is one,
// both at the column's right edge.
class OnboardingPrompt : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    OnboardingPrompt(const QString &text, AppButton *button, QWidget *parent = nullptr);
    QLabel *text() const { return text_; }
    AppButton *button() const { return button_; }

private:
    QLabel *text_;
    AppButton *button_;
};

class AddFixturesPrompt : public OnboardingPrompt {
    Q_OBJECT
public:
    explicit AddFixturesPrompt(Action onAddFixtures, QWidget *parent = nullptr);
    // The add-devices dialog's size: at most 400 × 500, smaller in a smaller window.
    QSize dialogSize() const;
};

class AddScenePrompt : public OnboardingPrompt {
    Q_OBJECT
public:
    explicit AddScenePrompt(Action onCreateScene, QWidget *parent = nullptr);
};

class ActivateScenePrompt : public OnboardingPrompt {
    Q_OBJECT
public:
    explicit ActivateScenePrompt(QWidget *parent = nullptr);
};

struct OnboardingConfig {
    bool hasFixtures = false;
    bool hasScenes = false;
    Action onAddFixtures;
    Action onCreateScene;
};

// Chooses its prompt when made and again only when hasFixtures or hasScenes changes.
class Onboarding : public QWidget {
    Q_OBJECT
public:
    explicit Onboarding(OnboardingConfig config, QWidget *parent = nullptr);
    void setConfig(OnboardingConfig config);
    OnboardingState state() const { return state_; }
    OnboardingPrompt *prompt() const { return prompt_; }

private:
    void showPrompt();

    OnboardingConfig config_;
    OnboardingState state_;
    OnboardingPrompt *prompt_ = nullptr;
};

} // namespace gl
