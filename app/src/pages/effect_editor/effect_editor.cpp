#include "pages/effect_editor/effect_editor.h"

#include "theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gl {

EffectEditor::EffectEditor(EffectEditorConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)),
      core_(this, config_.effect, [](const Effect &effect) { return effect.write(); }) {
    setObjectName(QStringLiteral("EffectEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("effectEditorTitle"));
    title_->setFont(AppTheme::font(TextStyle::headlineSmall));
    layout->addWidget(title_);
    layout->addStretch(1);
    connect(&core_, &EditorCoreBase::changed, this, &EffectEditor::redraw);
    redraw();
}

void EffectEditor::setConfig(EffectEditorConfig config) {
    config_ = std::move(config);
    core_.setRecord(config_.effect);
    redraw();
}

void EffectEditor::redraw() { title_->setText(core_.workingCopy().name()); }

QString EffectEditor::title() const { return title_->text(); }

} // namespace gl
