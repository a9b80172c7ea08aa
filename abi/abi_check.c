/* Compiles the ABI header as C so its layout assertions are checked by a C compiler too. */
#include "glimmerloom_engine.h"
#include "gl_content_hash.h"
