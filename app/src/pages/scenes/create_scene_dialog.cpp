/*
 * Leads the user through three stages, name, colour scheme and fixtures, and then creates and
 * stores a scene. The choices live in members and not in widgets, so rebuild() can discard a
 * stage's widgets and draw it again at any time. Schemes and fixtures are read in the background
 * from the start, and each result redraws only its own stage. finish() builds the scene from the
 * choices, writes it, tells the caller and closes the dialog.
 */
#include "pages/scenes/create_scene_dialog.h"

#include "core/async.h"
#include "engine/api/record_support.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "widgets/color_controls.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace gl {

// The strings are matched to the enum by position, so a new stage needs its name at the same place
// here.
QString toString(CreateSceneStage stage) {
    static const char *const names[] = {"name", "colorScheme", "fixtures"};
    return enumText("CreateSceneStage", names, stage);
}

// The name stage is drawn first and can be used while both reads run; they may end in either
// order.
CreateSceneDialog::CreateSceneDialog(SceneCreated onCreated, QWidget *parent)
    : StagedDialog(parent), onCreated_(std::move(onCreated)) {
    rebuild();
    detach(loadColorSchemes(), QStringLiteral("read the colour schemes"));
    detach(loadFixtures(), QStringLiteral("read the fixtures"));
}

QCoro::Task<void> CreateSceneDialog::loadColorSchemes() {
    LifetimeGuard guard(this);
    std::vector<EffectColorScheme> schemes = co_await EffectColorScheme::readAll();
    // The dialog may have been closed during the read, so no member is touched before this check.
    if (!guard) co_return;
    colorSchemes_ = std::move(schemes);
    // Redrawing another stage would gain nothing and would replace the name box while the user
    // types. A stage entered later reads the member anyway.
    if (stage_ == CreateSceneStage::colorScheme) rebuild();
}

QCoro::Task<void> CreateSceneDialog::loadFixtures() {
    LifetimeGuard guard(this);
    std::vector<Fixture> fixtures = co_await Fixture::all();
    if (!guard) co_return;
    fixtureChoices_.clear();
    // Every fixture starts out ticked, so the user clears the ones to leave out.
    for (const Fixture &f : fixtures) fixtureChoices_.push_back(FixtureItem{true, f});
    if (stage_ == CreateSceneStage::fixtures) rebuild();
}

// Copies the choices before the first co_await, so ticks changed while the scene is being made do
// not affect it. Without a chosen scheme it returns at once.
QCoro::Task<void> CreateSceneDialog::finish() {
    LifetimeGuard guard(this);
    if (!selectedColorScheme_) co_return;
    const QString name = name_;
    const EffectColorScheme scheme = *selectedColorScheme_;
    std::vector<QString> fixtureIds;
    for (const FixtureItem &item : fixtureChoices_)
        if (item.selected) fixtureIds.push_back(item.fixture.id());
    // Stops a second press from making a second scene. Nothing suspends between this test and
    // setting the flag, so two calls cannot both pass.
    if (creating_) co_return;
    creating_ = true;
    if (forward_) forward_->setEnabled(false);
    // A failing step leaves the dialog open at this stage with nothing stored.
    bool created = false;
    try {
        // Plain statements: GCC 12 miscompiles a co_await inside a conditional expression.
        QCoro::Task<Scene> made = Scene::create(name, scheme);
        Scene scene = co_await std::move(made);
        // addFixture() hands back a new Scene, so each call must build on the previous result:
        // with ids A and B, the first gives a scene with A and the second one with A and B.
        for (const QString &id : fixtureIds) {
            QCoro::Task<Scene> added = scene.addFixture(id);
            Scene next = co_await std::move(added);
            scene = next;
        }
        QCoro::Task<void> written = scene.write();
        co_await std::move(written);
        // If the dialog was closed during the write, the scene stays stored but onCreated_ is not
        // called.
        if (!guard) co_return;
        // Set before the callback runs: an EngineCallError thrown by onCreated_ then still closes
        // the dialog, instead of offering Create again for a scene that is already stored.
        created = true;
        if (onCreated_) co_await onCreated_(scene);
    } catch (const EngineCallError &) {
    }
    // Checked again because the dialog may also have gone while onCreated_ or a failing step was
    // awaited.
    if (!guard) co_return;
    creating_ = false;
    if (!created) {
        // Pressing Create again starts over.
        if (forward_) forward_->setEnabled(true);
        co_return;
    }
    closeDialog();
}

// Does not check that the current stage is complete; the disabled Next button and the Enter
// handler see to that.
void CreateSceneDialog::moveTo(CreateSceneStage stage) {
    stage_ = stage;
    rebuild();
}

void CreateSceneDialog::rebuild() {
    // Stays null until the new stage is complete, so an onChanged that arrives while it is being
    // built finds no button rather than the previous stage's.
    forward_ = nullptr;
    QVBoxLayout *column = beginStage();
    QWidget *body = stageBody();
    const AppLocalizations &texts = AppLocalizations::current();
    AppButton *forward = nullptr;
    switch (stage_) {
    case CreateSceneStage::name: {
        column->addWidget(dialogTitle(texts.addVerb() + u' ' + texts.scenePlural(1), body));
        AppTextBoxOptions options;
        options.placeholder = texts.newSceneNamePlaceholder();
        options.autofocus = true;
        // Without a name the next stage could choose nothing: Next and Enter wait for one.
        options.onChanged = [this](const QString &t) {
            name_ = t;
            if (forward_) forward_->setEnabled(!name_.isEmpty());
        };
        options.onSubmitted = [this](const QString &) {
            if (name_.isEmpty()) return;
            // rebuild() replaces the text box whose handler is still running, so the move waits
            // for the event loop. With this as context, the call is dropped if the dialog is gone
            // by then.
            QTimer::singleShot(0, this, [this] { moveTo(CreateSceneStage::colorScheme); });
        };
        auto *box = new AppTextBox(std::move(options), body);
        // Puts back the name typed earlier, since each rebuild makes a new box.
        box->setText(name_);
        column->addWidget(box);
        column->addStretch();
        forward = new AppButton(texts.nextLabel(), [this] { moveTo(CreateSceneStage::colorScheme); });
        forward->setEnabled(!name_.isEmpty());
        break;
    }
    case CreateSceneStage::colorScheme: {
        column->addWidget(dialogTitle(texts.selectColorSchemeToLoad(), body));
        auto *rows = new DialogRowList(body);
        for (const EffectColorScheme &scheme : colorSchemes_) {
            AppListTile::Options tile;
            tile.title = scheme.name();
            tile.leading = new ColorSchemePreview(scheme);
            // Compared by id because the choice is held as a copy, not as a row number.
            tile.selected = selectedColorScheme_ && selectedColorScheme_->id() == scheme.id();
            // With an empty name the rows take no tap.
            if (!name_.isEmpty())
                tile.onTap = [this, scheme] {
                    selectedColorScheme_ = scheme;
                    // Deferred for the same reason as Enter above: the redraw, which moves the
                    // mark and enables Next, replaces the tapped tile.
                    QTimer::singleShot(0, this, [this] { rebuild(); });
                };
            rows->addRow(new AppListTile(std::move(tile)));
        }
        column->addWidget(rows, 1);
        forward = new AppButton(texts.nextLabel(), [this] { moveTo(CreateSceneStage::fixtures); });
        forward->setEnabled(selectedColorScheme_.has_value());
        break;
    }
    case CreateSceneStage::fixtures: {
        column->addWidget(dialogTitle(texts.fixtureNoun(2), body));
        auto *rows = new DialogRowList(body, -1);
        for (size_t i = 0; i < fixtureChoices_.size(); ++i) {
            auto *label = new ElidedLabel(fixtureChoices_[i].fixture.name());
            rows->addRow(new AppCheckbox(
                fixtureChoices_[i].selected,
                [this, i](bool value) {
                    // loadFixtures() can replace the list while these boxes exist; a box for index
                    // 4 must not write into a list of 3.
                    if (i < fixtureChoices_.size()) fixtureChoices_[i].selected = value;
                },
                label));
        }
        column->addWidget(rows, 1);
        forward = new AppButton(texts.createLabel(), [this] { detach(finish(), QStringLiteral("create a scene")); });
        // A fixture read that ends during finish() redraws this stage, and the new button must
        // stay disabled too.
        forward->setEnabled(!creating_);
        break;
    }
    }
    forward_ = forward;
    stageButtons({cancelButton(), forward});
}

// finish() awaits onCreated before it closes the dialog, so after a successful creation the
// caller's follow-up work is done while the dialog is still open.
QCoro::Task<void> showCreateSceneDialog(QWidget *context, SceneCreated onCreated) {
    auto *dialog = new CreateSceneDialog(std::move(onCreated));
    const AppDialogSize size{400, 500};
    co_await showAppDialog(context, dialog, size);
}

} // namespace gl
