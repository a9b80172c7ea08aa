/*
 * Builds a scene action's text from the scene read by its id; std::get throws for an action of
 * another kind.
 */
#include "data/midi.h"

#include "engine/api/scene.h"
#include "l10n/app_localizations.h"

namespace gl {

QCoro::Task<QString> MidiActionDisplay::localString(MidiAction action, const AppLocalizations &texts) {
    const int64_t sceneId = std::get<MidiAction_ActivateScene>(action).field0;
    const Scene scene = co_await Scene::read(sceneId);
    co_return texts.sceneAction(scene.name());
}

} // namespace gl
