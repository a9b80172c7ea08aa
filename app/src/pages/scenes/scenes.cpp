#include "pages/scenes/scenes.h"

namespace gl {

Scenes::Scenes(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("ScenesPage")); }

} // namespace gl
