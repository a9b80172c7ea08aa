// Reference counts of preview objects, callable from any thread (the host's
// finalizer runs on its own). An address that is not a live preview is ignored.
#include "glimmerloom_engine.h"
#include "playback/playback.hpp"

extern "C" {

void engine_arc_increment_strong_count_FixturePreview(const void *ptr) { gl::preview::retain(ptr); }

void engine_arc_decrement_strong_count_FixturePreview(const void *ptr) { gl::preview::release(ptr); }

} // extern "C"
