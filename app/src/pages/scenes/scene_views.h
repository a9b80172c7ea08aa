// The views of the scene editor: the preview of all its fixtures (one live strip a
// row), the fixture bar, the set-up of a fixture without an effect mix, and the
// add-fixture dialog. Each is told what to show and reports choices through callbacks.
#pragma once

#include "engine/api/effect_mix.h"
#include "engine/api/fixture.h"
#include "engine/api/scene.h"
#include "widgets/preview_fixture.h"

#include <QScrollArea>
#include <QSet>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace gl {

class AppButton;
class AppDropDown;
class AppIconButton;
class AppListTile;
class AppCheckbox;
class DialogRowList;
class LibraryPickList;

struct ScenePreviewConfig {
    Scene scene;
    std::vector<Fixture> fixtures; // sorted by name, then id
    std::function<void(const QString &)> onSelect;
    double lightSize = 20;
    PreviewSources sources; // the strips' clock, shader and batch
};

// One 80-high row a fixture, in a column that scrolls when the rows do not fit.
class ScenePreview : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 80;

    explicit ScenePreview(ScenePreviewConfig config, QWidget *parent = nullptr);
    void setConfig(ScenePreviewConfig config);
    const ScenePreviewConfig &config() const { return config_; }
    int rowCount() const { return int(rows_.size()); }
    QWidget *row(int i) const;
    // The row's strip, or none when its fixture has no effect mix.
    PreviewFixture *strip(int i) const;
    // The row's "Select effect mix." button, or none when it has a strip.
    AppButton *selectButton(int i) const;
    // What draws the strips.
    PreviewStripBatch *stripBatch() const { return config_.sources.batch.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row {
        QString fixtureId;
        QWidget *widget;
        PreviewFixture *strip = nullptr;
        AppButton *button = nullptr;
    };
    void rebuildRows();
    PreviewFixtureConfig stripConfig(const EffectMix &mix) const;

    ScenePreviewConfig config_;
    QWidget *content_;
    QVBoxLayout *column_;
    std::vector<Row> rows_;
};

struct FixturePaneConfig {
    std::function<void(const std::optional<QString> &)> onSelect;
    std::function<void(const std::vector<Fixture> &)> onAdd;
    std::function<void(const Fixture &)> onRemove;
    std::vector<Fixture> fixtures;
    std::optional<QString> selectedFixtureId;
};

// The fixture bar: back arrow (while a fixture is selected), the drop-down of "All
// Fixtures" and the scene's fixtures (each with a remove button), and the add button.
class FixturePane : public QWidget {
    Q_OBJECT
public:
    explicit FixturePane(FixturePaneConfig config, QWidget *parent = nullptr);
    void setConfig(FixturePaneConfig config);
    const FixturePaneConfig &config() const { return config_; }
    AppIconButton *backButton() const { return back_; } // none while no fixture is selected
    AppDropDown *dropDown() const { return dropDown_; }
    AppIconButton *addButton() const { return add_; }
    // What an entry's remove button and the add button do.
    void removeFixture(const QString &fixtureId);
    void openAddDialog();

private:
    void rebuild();

    FixturePaneConfig config_;
    QWidget *row_;
    AppIconButton *back_ = nullptr;
    AppDropDown *dropDown_ = nullptr;
    AppIconButton *add_ = nullptr;
};

// "Start with a" blank mix, "or select one from the library:" and Load.
class EffectMixSetup : public QWidget {
    Q_OBJECT
public:
    explicit EffectMixSetup(std::function<void(const EffectMix &)> onSelected, QWidget *parent = nullptr);
    const std::vector<EffectMixItem> &items() const { return items_; }
    std::optional<int> selectedIndex() const;
    void select(int index);
    AppButton *blankButton() const { return blank_; }
    AppButton *loadButton() const { return load_; }
    AppListTile *row(int i) const;
    int rowCount() const;
    QCoro::Task<void> loadSelected();

signals:
    void itemsLoaded();

private:
    std::function<void(const EffectMix &)> onSelected_;
    std::vector<EffectMixItem> items_;
    AppButton *blank_;
    AppButton *load_;
    LibraryPickList *list_;
};

// The fixtures not in the scene yet, each ticked; "Add" hands the ticked ones on.
class AddFixtureDialog : public QWidget {
    Q_OBJECT
public:
    struct FixtureItem {
        bool selected = true;
        Fixture fixture;
    };
    AddFixtureDialog(QSet<QString> sceneFixtureIds, std::function<void(const std::vector<Fixture> &)> onAdd,
                     QWidget *parent = nullptr);
    const std::vector<FixtureItem> &items() const { return items_; }
    bool canAdd() const { return canAdd_; }
    void setSelected(int i, bool selected);
    AppButton *addButton() const { return add_; }
    AppButton *cancelButton() const { return cancel_; }
    AppCheckbox *checkbox(int i) const;

signals:
    void itemsLoaded();

private:
    QCoro::Task<void> readFixtures();
    void updateButtonState();
    void addFixtures();

    QSet<QString> sceneFixtureIds_;
    std::function<void(const std::vector<Fixture> &)> onAdd_;
    std::vector<FixtureItem> items_;
    bool canAdd_ = false;
    DialogRowList *rows_;
    std::vector<AppCheckbox *> boxes_;
    AppButton *add_;
    AppButton *cancel_;
};

void showAddFixtureDialog(QWidget *context, QSet<QString> sceneFixtureIds,
                          std::function<void(const std::vector<Fixture> &)> onAdd, double height);

} // namespace gl
