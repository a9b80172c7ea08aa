#include "pages/effect_mix_editor/effect_mix_editor.h"

#include "theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gl {

EffectMixEditor::EffectMixEditor(EffectMixEditorConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)),
      core_(this, config_.effectMix, [](const EffectMix &mix) { return mix.write(); }) {
    setObjectName(QStringLiteral("EffectMixEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("effectMixEditorTitle"));
    title_->setFont(AppTheme::font(TextStyle::headlineSmall));
    layout->addWidget(title_);
    layout->addStretch(1);
    connect(&core_, &EditorCoreBase::changed, this, &EffectMixEditor::redraw);
    redraw();
}

void EffectMixEditor::setConfig(EffectMixEditorConfig config) {
    config_ = std::move(config);
    core_.setRecord(config_.effectMix);
    redraw();
}

void EffectMixEditor::redraw() { title_->setText(core_.workingCopy().name()); }

QString EffectMixEditor::title() const { return title_->text(); }

} // namespace gl
