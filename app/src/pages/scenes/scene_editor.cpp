#include "pages/scenes/scene_editor.h"

#include "theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gl {

SceneEditor::SceneEditor(SceneEditorConfig config, QWidget *parent) : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("SceneEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("sceneEditorTitle"));
    title_->setFont(AppTheme::font(TextStyle::headlineSmall));
    layout->addWidget(title_);
    layout->addStretch(1);
    setConfig(config_);
}

void SceneEditor::setConfig(SceneEditorConfig config) {
    config_ = std::move(config);
    title_->setText(config_.scene.name());
}

QString SceneEditor::title() const { return title_->text(); }

} // namespace gl
