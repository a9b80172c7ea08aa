// Reference counts of preview objects. No preview object exists before the preview
// module is served, so a count handed over with a call has nothing to act on.
#include "glimmerloom_engine.h"

extern "C" {

void engine_arc_increment_strong_count_FixturePreview(const void *ptr) { (void)ptr; }

void engine_arc_decrement_strong_count_FixturePreview(const void *ptr) { (void)ptr; }

} // extern "C"
