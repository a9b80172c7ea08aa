#include "pages/scenes/scene_editor.h"

#include "data/app_nav.h"
#include "core/async.h"
#include "core/services.h"
#include "l10n/app_localizations.h"
#include "pages/effect_mix_editor/effect_mix_pane.h"
#include "pages/scenes/color_scheme_pane.h"
#include "pages/scenes/scene_views.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"
#include "widgets/preview_fixture.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace gl {

namespace {

// The scene lives in the frame: the editor may change it meanwhile.
QCoro::Task<void> send(Scene scene, QCoro::Task<void> (Scene::*call)() const) { co_await (scene.*call)(); }

void removeWidget(QWidget *widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

} // namespace

SceneEditor::SceneEditor(SceneEditorConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), core_(this, config_.scene) {
    setObjectName(QStringLiteral("SceneEditor"));
    openTicket_ = opened_.begin();
    core_.onDiscard = [this] { return discard(); };
    auto *row = rowLayout(this, 0);

    // Left: the preview area, also the area the tool panels are placed over.
    previewArea_ = new QWidget(this);
    previewArea_->setObjectName(QStringLiteral("scenePreviewArea"));
    paintBlack(previewArea_);
    previewArea_->installEventFilter(this);
    previewLayout_ = columnLayout(previewArea_, 8, {8, 8, 8, 8});
    info_ = new PlainLabel(previewArea_);
    info_->setObjectName(QStringLiteral("sceneInfoBar"));
    info_->setAlignment(Qt::AlignCenter);
    previewLayout_->addWidget(info_);
    row->addWidget(previewArea_, 1);

    // Right: the edit pane.
    auto *pane = new SideColumn(kPaneWidth, this);
    paintBlack(pane);
    paneLayout_ = columnLayout(pane, 0, {0, 8, 0, 0});
    const auto head = addEditorTitleRow(paneLayout_, rowLayout(nullptr, kStyleSpacing, {8, 0, 8, 8}), pane,
                                        QStringLiteral("sceneEditorTitle"), TextStyle::titleMedium);
    title_ = head.title;
    undo_ = head.undo;
    save_ = head.save;

    ColorSchemePaneConfig schemeConfig;
    schemeConfig.colorScheme = core_.workingCopy().colorScheme();
    schemeConfig.onChanged = [this](const EffectColorScheme &scheme) { updateColorScheme(scheme); };
    schemeConfig.onDragged = [this](const EffectColorScheme &scheme) { showColorScheme(scheme); };
    schemeConfig.toolPanelArea = previewArea_;
    schemeConfig.toolPanelController = &toolPanels_;
    schemeConfig.margin = QMargins(8, 0, 8, 8);
    schemePane_ = new ColorSchemePane(std::move(schemeConfig), pane);
    paneLayout_->addWidget(schemePane_);
    fixturePane_ = new FixturePane({}, pane);
    paneLayout_->addWidget(fixturePane_);
    paneLayout_->addStretch(1);
    row->addWidget(pane);

    connect(&core_, &EditorCoreBase::changed, this, &SceneEditor::redraw);
    connect(&core_, &EditorCoreBase::saved, this, [this] {
        if (!config_.onSceneUpdated) return;
        config_.onSceneUpdated(core_.storedRecord(), false);
        // Edits made while the write was on its way stay unsaved.
        if (core_.hasUnsavedChanges()) config_.onSceneUpdated(core_.workingCopy(), true);
    });
    redraw();
}

SceneEditor::~SceneEditor() {
    steps_.clear();
    toolPanels_.hide();
}

QString SceneEditor::title() const { return title_->text(); }

void SceneEditor::setConfig(SceneEditorConfig config) {
    const int64_t previousId = config_.sceneId;
    config_ = std::move(config);
    if (config_.sceneId != previousId) {
        // Another scene: every step still queued or on its way belongs to the old one.
        steps_.clear();
        openTicket_ = opened_.begin();
        selected_.reset();
        QPointer<SceneEditor> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->toolPanels_.hide();
        });
        core_.open(config_.scene);
    } else {
        core_.setRecord(config_.scene);
    }
    redraw();
}

std::vector<Fixture> SceneEditor::sceneFixtures() const {
    std::vector<Fixture> out;
    if (!config_.fixtures) return out;
    std::vector<Fixture> missing;
    for (const auto &[id, state] : core_.workingCopy().fixtures()) {
        if (const Fixture *fixture = config_.fixtures->find(id)) {
            out.push_back(*fixture);
            continue;
        }
        // Its device or segment is gone: still listed, so the user sees it and can remove
        // it. Kept, as a fixture's lights compare by identity and the bar would rebuild.
        auto it = missingFixtures_.find(id);
        if (it == missingFixtures_.end())
            it = missingFixtures_
                     .emplace(id, Fixture(id, AppLocalizations::current().sceneMissingFixture(id), 0, 0,
                                          makeSharedList<MappedDevice>({})))
                     .first;
        missing.push_back(it->second);
    }
    std::stable_sort(out.begin(), out.end(), [](const Fixture &a, const Fixture &b) {
        // QString compares UTF-16 code units.
        if (a.name() != b.name()) return a.name() < b.name();
        return a.id() < b.id();
    });
    // After the fixtures that light something, by id.
    std::sort(missing.begin(), missing.end(), [](const Fixture &a, const Fixture &b) { return a.id() < b.id(); });
    out.insert(out.end(), missing.begin(), missing.end());
    return out;
}

// --- the one road of every change -------------------------------------------------

void SceneEditor::queue(Step step) {
    steps_.push_back(std::move(step));
    if (!running_) detach(runSteps(), QStringLiteral("scene edits"));
}

void SceneEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    redraw();
}

QCoro::Task<void> SceneEditor::runSteps() {
    LifetimeGuard guard(this);
    running_ = true;
    while (!steps_.empty()) {
        // Held here while it runs: the step's captures live as long as its coroutine.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        try {
            co_await step();
        } catch (...) {
            // A failed step is dropped: working copy, history and flags stay as they were.
        }
        if (!guard) co_return;
    }
    running_ = false;
}

void SceneEditor::queueEngineEdit(std::function<QCoro::Task<Scene>(Scene)> change,
                                  std::function<void(const Scene &)> landed) {
    queue([this, change = std::move(change), landed = std::move(landed)]() -> QCoro::Task<void> {
        LifetimeGuard guard(this);
        const LatestRequest::Ticket ticket = *openTicket_;
        std::optional<Scene> result;
        try {
            result = co_await change(core_.workingCopy());
        } catch (...) {
            // The engine refused the edit: nothing lands, nothing is shown.
        }
        if (!guard || !ticket || !result) co_return;
        if (landed) landed(*result);
        applyEdit(*result);
    });
}

void SceneEditor::applyEdit(const Scene &next) {
    if (!core_.edit(next)) {
        redraw(); // a selection change may still need showing
        return;
    }
    changedWorkingCopy();
}

void SceneEditor::changedWorkingCopy() {
    const Scene &working = core_.workingCopy();
    if (isLive()) detach(send(working, &Scene::run), QStringLiteral("run the live scene"));
    if (config_.onSceneUpdated) config_.onSceneUpdated(working, core_.hasUnsavedChanges());
}

void SceneEditor::flushPanes() {
    schemePane_->flush();
    if (mixPane_) mixPane_->flush();
}

// --- the edits ----------------------------------------------------------------------

void SceneEditor::updateColorScheme(const EffectColorScheme &scheme) {
    queue([this, scheme]() -> QCoro::Task<void> {
        const Scene &working = core_.workingCopy();
        applyEdit(working.withColorScheme(scheme));
        co_return;
    });
}

void SceneEditor::showColorScheme(const EffectColorScheme &scheme) {
    // The lights follow a picker drag move by move; the edit (and its undo step) comes
    // when the drag settles.
    if (!isLive()) return;
    const Scene shown = core_.workingCopy().withColorScheme(scheme);
    detach(send(shown, &Scene::run), QStringLiteral("run the live scene"));
}

void SceneEditor::addFixtures(const std::vector<Fixture> &fixtures) {
    if (fixtures.empty()) return;
    std::vector<QString> ids;
    for (const Fixture &fixture : fixtures) ids.push_back(fixture.id());
    // One after the other, each on the scene the previous call answered; one edit in all.
    queueEngineEdit([ids](Scene scene) -> QCoro::Task<Scene> {
        for (const QString &id : ids) scene = co_await scene.addFixture(id);
        co_return scene;
    });
}

void SceneEditor::removeFixture(const Fixture &fixture) {
    const QString id = fixture.id();
    queueEngineEdit([id](Scene scene) -> QCoro::Task<Scene> { co_return co_await scene.removeFixture(id); },
                    [this, id](const Scene &) {
                        if (selected_ == id) selected_.reset();
                    });
}

void SceneEditor::updateFixtureEffectMix(const QString &fixtureId, const EffectMix &mix) {
    queueEngineEdit([fixtureId, mix](Scene scene) -> QCoro::Task<Scene> {
        co_return co_await scene.updateFixtureEffectMix(fixtureId, mix);
    });
}

void SceneEditor::selectFixture(const std::optional<QString> &fixtureId) {
    if (selected_ == fixtureId) return;
    // A curve edit of the pane that goes away is reported first.
    if (mixPane_) mixPane_->flush();
    selected_ = fixtureId;
    redraw();
}

void SceneEditor::undo() {
    // An unreported picker or curve change becomes the last step first, so Undo takes it back.
    flushPanes();
    queue([this]() -> QCoro::Task<void> {
        if (core_.canUndo()) {
            core_.undo();
            // An undo is an edit like any other: the lights and the page follow it.
            changedWorkingCopy();
        }
        co_return;
    });
}

void SceneEditor::saveScene() {
    flushPanes();
    queue([this]() -> QCoro::Task<void> {
        if (!core_.hasUnsavedChanges()) co_return;
        // A failure is shown by the core and keeps the edits and the guard.
        co_await core_.save();
    });
}

void SceneEditor::dropEdits() {
    steps_.clear();
    openTicket_ = opened_.begin();
    core_.open(core_.storedRecord());
}

QCoro::Task<void> SceneEditor::discard() {
    const int64_t id = core_.workingCopy().id();
    // A failed read leaves the alert open.
    const Scene stored = co_await Scene::read(id);
    // The live scene returns to its stored state, also when the editor went meanwhile.
    detach(send(stored, &Scene::load), QStringLiteral("hand back the stored scene"));
}

// --- drawing ------------------------------------------------------------------------

bool SceneEditor::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && (watched == previewArea_ || watched == fixturePreview()))
        toolPanels_.hide();
    return QWidget::eventFilter(watched, event);
}

ScenePreview *SceneEditor::scenePreview() const { return qobject_cast<ScenePreview *>(content_); }
EffectMixSetup *SceneEditor::effectMixSetup() const { return qobject_cast<EffectMixSetup *>(content_); }
PreviewFixture *SceneEditor::fixturePreview() const { return qobject_cast<PreviewFixture *>(content_); }

void SceneEditor::redraw() {
    // Held-back changes (a picker settling, a curve's delay) are handed on before the
    // guard is asked, so it sees them. Looked up once the editor has its place.
    if (!navigation_) {
        if ((navigation_ = lookupService<AppNavigation>(this)))
            connect(navigation_, &AppNavigation::navigationRequested, this, [this] { flushPanes(); });
    }
    const Scene &working = core_.workingCopy();
    const AppLocalizations &texts = AppLocalizations::current();
    if (selected_ && !working.fixtures().contains(*selected_)) selected_.reset();
    title_->setFullText(working.name());
    undo_->setOnPressed(core_.canUndo() ? Action([this] { undo(); }) : Action{});
    save_->setOnPressed(core_.hasUnsavedChanges() ? Action([this] { saveScene(); }) : Action{});

    if (isLive()) {
        info_->setText(QString());
        info_->setStyleSheet(QString());
    } else {
        info_->setText(texts.sceneNotLive());
        info_->setStyleSheet(QStringLiteral("background: #455a64; border-radius: 6px; padding: 6px;"));
    }

    ColorSchemePaneConfig schemeConfig = schemePane_->config();
    schemeConfig.colorScheme = working.colorScheme();
    schemePane_->setConfig(std::move(schemeConfig));

    const std::vector<Fixture> fixtures = sceneFixtures();
    const FixturePaneConfig &shownBar = fixturePane_->config();
    if (!(shownBar.fixtures == fixtures) || shownBar.selectedFixtureId != selected_ || !shownBar.onSelect) {
        fixturePane_->setConfig(FixturePaneConfig{
            [this](const std::optional<QString> &id) { selectFixture(id); },
            [this](const std::vector<Fixture> &chosen) { addFixtures(chosen); },
            [this](const Fixture &fixture) { removeFixture(fixture); },
            fixtures,
            selected_,
        });
    }

    // The effect-mix pane of the selected fixture, made anew for another fixture.
    const EffectMix *mix = selected_ ? working.effectMixes().find(*selected_) : nullptr;
    if (mixPane_ && (!mix || mixPaneFixture_ != *selected_)) {
        removeWidget(mixPane_);
        mixPane_ = nullptr;
    }
    if (mix) {
        if (!mixPane_) {
            const QString fixtureId = *selected_;
            EffectMixPaneConfig paneConfig{working.colorScheme(),
                                           *mix,
                                           [this, fixtureId](const EffectMix &next) {
                                               updateFixtureEffectMix(fixtureId, next);
                                           },
                                           &toolPanels_,
                                           previewArea_,
                                           /*showHeader=*/true,
                                           QMargins(8, 0, 8, 8)};
            mixPane_ = new EffectMixPane(std::move(paneConfig));
            mixPaneFixture_ = fixtureId;
            paneLayout_->insertWidget(paneLayout_->count() - 1, mixPane_, 100);
        } else {
            EffectMixPaneConfig paneConfig = mixPane_->config();
            paneConfig.colorScheme = working.colorScheme();
            paneConfig.effectMix = *mix;
            mixPane_->setConfig(std::move(paneConfig));
        }
    }
    showContent();
}

void SceneEditor::showContent() {
    const Scene &working = core_.workingCopy();
    const EffectMix *mix = selected_ ? working.effectMixes().find(*selected_) : nullptr;
    QString key;
    if (!selected_) key = working.fixtures().empty() ? QStringLiteral("empty") : QStringLiteral("all");
    else key = (mix ? QStringLiteral("strip:") : QStringLiteral("setup:")) + *selected_;

    auto previewConfig = [this, &working] {
        return ScenePreviewConfig{working, sceneFixtures(), [this](const QString &id) { selectFixture(id); },
                                  kLightSize, {}};
    };
    auto stripConfig = [&working, mix] {
        PreviewFixtureConfig strip;
        strip.colorScheme = working.colorScheme();
        strip.effectMix = *mix;
        strip.lightSize = kLightSize;
        return strip;
    };

    if (key == contentKey_ && content_) {
        if (ScenePreview *preview = scenePreview()) preview->setConfig(previewConfig());
        if (PreviewFixture *strip = fixturePreview()) {
            const PreviewFixtureConfig next = stripConfig();
            if (!(strip->config().effectMix == next.effectMix) || !(strip->config().colorScheme == next.colorScheme))
                strip->setConfig(next);
        }
        return;
    }
    removeWidget(content_);
    contentKey_ = key;
    if (key == QStringLiteral("empty")) {
        auto *label = new PlainLabel(AppLocalizations::current().sceneAddFixturesHint());
        label->setObjectName(QStringLiteral("sceneAddFixtures"));
        label->setAlignment(Qt::AlignCenter);
        content_ = label;
    } else if (key == QStringLiteral("all")) {
        content_ = new ScenePreview(previewConfig());
    } else if (!mix) {
        const QString fixtureId = *selected_;
        content_ = new EffectMixSetup([this, fixtureId](const EffectMix &chosen) {
            updateFixtureEffectMix(fixtureId, chosen);
        });
    } else {
        content_ = new PreviewFixture(stripConfig());
        content_->installEventFilter(this);
    }
    previewLayout_->addWidget(content_, 1);
}

} // namespace gl
