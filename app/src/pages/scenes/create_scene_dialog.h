// The create-scene dialog: a name, a colour scheme of the library and a choice of fixtures.
#pragma once

#include "engine/api/scene.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

namespace gl {

using SceneCreated = std::function<QCoro::Task<void>(const Scene &)>;

// Completes when the dialog closes; onCreated gets the stored new scene.
// Not built yet: it opens nothing and completes at once.
QCoro::Task<void> showCreateSceneDialog(QWidget *context, SceneCreated onCreated);

} // namespace gl
