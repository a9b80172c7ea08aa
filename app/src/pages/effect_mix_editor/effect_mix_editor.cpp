/*
 * Keeps a preview and a layer pane on one working mix, which the editor core holds. The pane
 * reports a changed mix to edit(), the core takes it in, and its changed signal runs redraw(),
 * which pushes the working copy back into title, buttons, pane and preview. The page hears of a
 * new working copy through onChanged, after an accepted edit or an undo. Undo and save flush the
 * pane first, because an open layer editor can still hold a change the core has not seen.
 */
#include "pages/effect_mix_editor/effect_mix_editor.h"

#include "core/async.h"
#include "l10n/app_localizations.h"
#include "pages/effect_mix_editor/effect_mix_pane.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"
#include "widgets/preview_fixture.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace gl {

// config_ is declared before core_ in the class, so it is already filled when core_ takes its
// starting mix from it; the two declarations must keep that order.
EffectMixEditor::EffectMixEditor(EffectMixEditorConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), core_(this, config_.effectMix) {
    setObjectName(QStringLiteral("EffectMixEditor"));
    auto *row = rowLayout(this, 0);

    // Left: the preview, also the area the tool panels are placed over.
    previewArea_ = new QWidget(this);
    previewArea_->setObjectName(QStringLiteral("effectMixPreviewArea"));
    paintBlack(previewArea_);
    auto *previewLayout = columnLayout(previewArea_);
    PreviewFixtureConfig previewConfig;
    previewConfig.colorScheme = config_.previewScheme;
    previewConfig.effectMix = core_.workingCopy();
    previewConfig.lightSize = kLightSize;
    preview_ = new PreviewFixture(previewConfig, previewArea_);
    previewLayout->addWidget(preview_, 0, Qt::AlignVCenter);
    // A tap on the preview closes the colour panel the controller opened last; the
    // filters' own panels stay.
    previewArea_->installEventFilter(this);
    preview_->installEventFilter(this);
    row->addWidget(previewArea_, 1);

    // Right: the edit column.
    auto *column = new SideColumn(kColumnWidth, this);
    paintBlack(column);
    auto *columnBox = columnLayout(column, 0, {0, 8, 0, 0});
    const auto head = addEditorTitleRow(columnBox, rowLayout(nullptr, kStyleSpacing, {8, 0, 8, 0}), column,
                                        QStringLiteral("effectMixEditorTitle"), TextStyle::headlineSmall,
                                        [this] { undo(); }, [this] { saveEffectMix(); });
    title_ = head.title;
    undo_ = head.undo;
    save_ = head.save;

    // The pane gets this editor's own panel controller, so a panel opened through it is the one a
    // press on the preview hides.
    EffectMixPaneConfig paneConfig{config_.previewScheme,
                                   core_.workingCopy(),
                                   [this](const EffectMix &mix) { edit(mix); },
                                   &toolPanels_,
                                   previewArea_,
                                   /*showHeader=*/false,
                                   QMargins(8, 8, 8, 8)};
    pane_ = new EffectMixPane(std::move(paneConfig), column);
    columnBox->addWidget(pane_, 1);
    row->addWidget(column);

    // Connected only once title, buttons, pane and preview exist, since redraw() touches them all.
    connect(&core_, &EditorCoreBase::changed, this, &EffectMixEditor::redraw);
    redraw();
}

QString EffectMixEditor::title() const { return title_->text(); }

// Redraws directly as well, so a new colour scheme reaches the pane even if the core has no change
// to report.
void EffectMixEditor::setConfig(EffectMixEditorConfig config) {
    config_ = std::move(config);
    core_.setRecord(config_.effectMix);
    redraw();
}

void EffectMixEditor::edit(const EffectMix &next) {
    if (!core_.edit(next)) return;
    if (config_.onChanged) config_.onChanged(core_.workingCopy());
}

void EffectMixEditor::undo() {
    // A curve edit not reported yet becomes the last step first, so Undo takes it back.
    pane_->flush();
    if (!core_.canUndo()) return;
    core_.undo();
    if (config_.onChanged) config_.onChanged(core_.workingCopy());
}

void EffectMixEditor::saveEffectMix() {
    pane_->flush();
    if (!core_.hasUnsavedChanges()) return;
    // A failure is shown by the core and keeps the edits and the guard.
    detach(core_.save(), QStringLiteral("saving the effect mix"));
}

bool EffectMixEditor::eventFilter(QObject *watched, QEvent *event) {
    // The press is only observed, not consumed, so the preview still receives it.
    if ((watched == previewArea_ || watched == preview_) && event->type() == QEvent::MouseButtonPress)
        toolPanels_.hide();
    return QWidget::eventFilter(watched, event);
}

void EffectMixEditor::redraw() {
    const EffectMix &mix = core_.workingCopy();
    title_->setFullText(mix.name());
    undo_->setEnabled(core_.canUndo());
    save_->setEnabled(core_.hasUnsavedChanges());
    // Starts from the pane's current config so that its callback, panel controller and padding
    // stay. The pane's setConfig() does not call onChanged itself, so this refresh is not taken
    // for a new edit.
    EffectMixPaneConfig paneConfig = pane_->config();
    paneConfig.colorScheme = config_.previewScheme;
    paneConfig.effectMix = mix;
    pane_->setConfig(std::move(paneConfig));
    const PreviewFixtureConfig &shown = preview_->config();
    // A redraw that changes only the buttons, with the mix as it was, leaves the preview alone.
    if (!shown.effectMix || !(*shown.effectMix == mix)) {
        PreviewFixtureConfig previewConfig = shown;
        previewConfig.effectMix = mix;
        previewConfig.colorScheme = config_.previewScheme;
        preview_->setConfig(previewConfig);
    }
}

} // namespace gl
