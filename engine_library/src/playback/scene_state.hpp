// Which scene plays: the active scene id (stored) and the scene state the lights
// follow, which may hold unsaved edits sent with Scene.run. Read by the render loop
// from its own thread, so guarded.
#pragma once

#include "model/types.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace gl::library {

class PlayingScene {
public:
    static PlayingScene &instance();

    std::optional<model::Scene> scene() const;
    // Changes with every change of the playing state: the render loop asks it each frame and
    // copies the scene only when it moved.
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    void set(std::optional<model::Scene> scene);
    // Replaces the playing state only when it is the stored scene as it was, without
    // unsaved edits (which are left as they are).
    void replaceIfPlayingAsStored(const model::Scene &stored, const model::Scene &updated);

private:
    mutable std::mutex mutex_;
    std::optional<model::Scene> scene_;
    std::atomic<uint64_t> generation_{0};
};

// The stored active scene id (on the worker).
std::optional<int64_t> activeSceneId();
void setActiveSceneId(std::optional<int64_t> id);
// At engine start (on the worker): the stored active scene plays again.
void restorePlayingScene();

// Plays the scene (keeping the state sent with Scene.run when it is of this scene),
// posts the scene-changed app event and stores it as the active one; on the worker.
void activateScene(int64_t id);

} // namespace gl::library
