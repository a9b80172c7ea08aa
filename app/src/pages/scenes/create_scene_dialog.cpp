#include "pages/scenes/create_scene_dialog.h"

namespace gl {

QCoro::Task<void> showCreateSceneDialog(QWidget *, SceneCreated) { co_return; }

} // namespace gl
