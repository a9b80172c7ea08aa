// The engine's render loop: at about 60 frames a second it renders every preview
// object and the fixtures of the playing scene from the latest audio analysis. With
// nothing to render (no preview streams, no scene plays) it rests without a deadline
// until it is woken.
#pragma once

#include "core/clock.hpp"
#include "model/types.hpp"
#include "audio/audio_signal.hpp"
#include "render/effect_runtime.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gl::playback {

inline constexpr double kFramesPerSecond = 60;
// The loop's wait for its next frame, as a test finds it on the engine's clock.
inline constexpr std::string_view kFrameWait = "the render loop's next frame";
// Lights of a fixture whose count the renderer has not been told.
inline constexpr size_t kDefaultFixtureLights = 60;

// Starts the loop (and the audio analysis it reads), once; stopped at engine shutdown.
void start();
// Something to render may have come or gone (a preview's frame stream, the playing scene):
// a resting loop renders a frame at once and goes on while there is something.
void wake();
// True while the loop rests (for tests and diagnostics).
bool resting();

// The playing scene's fixtures: the frame rendered last for a fixture id (after its
// brightness and on/off state), nothing when none was rendered for it.
std::optional<std::vector<model::RgbColor>> fixtureFrame(const std::string &fixtureId);
// The same frame copied over the start of `lights`, as much of it as both hold; false (nothing
// copied) when none was rendered for it. The device output takes its frames so, without a copy of each.
bool copyFixtureFrame(const std::string &fixtureId, std::span<model::RgbColor> lights);
void setFixtureLightCount(const std::string &fixtureId, size_t lights);
// Replaces every fixture's light count (fixture id to lights); others get the default.
void setFixtureLightCounts(std::map<std::string, size_t> lights);

// One frame of the playing scene's fixtures that no device renders; the loop calls it, tests may
// too. False when none was rendered (no scene plays: its last frames are dropped then). A changed
// scene keeps the effect instances of what it still runs (see render::MixRenderer): nothing here
// waits for a start or a stop.
bool renderPlayingScene(const render::FrameInput &input);

// The frame of the playing scene's fixtures `fixtureIds` for a device frame shown at `deadline` (on
// the engine's clock), from the analysis frame `signal`; the device output calls it just before the
// send. Every layer's frame not back by the deadline holds its last one. Each fixture has marks of
// its own: a beat or downbeat counted since its last frame is on in this one, so every mark reaches
// every device once, whatever its frame rate.
void renderForDevices(const std::vector<std::string> &fixtureIds, const audio::SignalFrame &signal,
                      clock::TimePoint deadline);
// The fixtures devices render (renderForDevices): the loop leaves them alone.
void setDeviceFixtures(std::set<std::string> fixtureIds);

// Turns the analysis's counts of beats and downbeats into the marks of one frame: a mark
// counted since the frame before is on in this one, so every mark reaches exactly one
// rendered frame however the analysis's and the loop's clocks fall.
class BeatLatch {
public:
    struct Marks {
        bool beat = false, downbeat = false;
    };
    Marks take(const audio::SignalFrame &newest);
    // Marks counted while nothing played reach no one: the next take only learns the counts.
    void reset() { known_ = false; }

private:
    bool known_ = false;
    uint64_t beats_ = 0, downbeats_ = 0;
};

} // namespace gl::playback

namespace gl::preview {

// One frame of every live preview object that has a frame subscriber; false when none has.
bool renderAll(const render::FrameInput &input);
// Stops every preview as its delete does (effects stopped, frame streams closed); the
// objects live on until their counts are dropped, answering calls as deleted ones.
void stopAll();

// Reference counts; an address that is not a live preview object is ignored.
void retain(const void *address) noexcept;
void release(const void *address) noexcept;
size_t liveCount();

} // namespace gl::preview
