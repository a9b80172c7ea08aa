// Which scene plays: the active scene id (stored) and the scene state the lights
// follow, which may hold unsaved edits sent with Scene.run. Read by the render loop
// from its own thread, so guarded.
#pragma once

#include "model/types.hpp"

#include <mutex>
#include <optional>

namespace gl::library {

class PlayingScene {
public:
    static PlayingScene &instance();

    std::optional<model::Scene> scene() const;
    void set(std::optional<model::Scene> scene);
    // Replaces the playing state only when it is of this scene id.
    void replaceIfPlaying(const model::Scene &scene);

private:
    mutable std::mutex mutex_;
    std::optional<model::Scene> scene_;
};

// The stored active scene id (on the worker).
std::optional<int64_t> activeSceneId();
void setActiveSceneId(std::optional<int64_t> id);
// At engine start (on the worker): the stored active scene plays again.
void restorePlayingScene();

} // namespace gl::library
