// Set-up entry points: the content hash, the host's post function and API data,
// the shutdown callback and the release of sync replies.
#include "core/engine.hpp"
#include "core/log.hpp"
#include "gl_content_hash.h"
#include "wire/post.hpp"

extern "C" {

int32_t engine_content_hash(void) { return GL_CONTENT_HASH; }

void engine_store_post_function(gl_post_function post) { gl::wire::setPostFunction(post); }

intptr_t engine_init_api_table(void *host_api) {
    // The post function is all the engine needs of the host; a newer host's data is accepted as long as
    // it begins with the fields we know.
    auto *api = static_cast<gl_host_api *>(host_api);
    if (api && api->size >= sizeof(gl_host_api) && api->version >= GL_HOST_API_VERSION && api->post)
        gl::wire::setPostFunction(api->post);
    return 0;
}

static void shutdownCallback(void *) {
    try {
        gl::Engine::instance().shutDownThreads();
    } catch (...) {
        gl::logError({"the engine did not shut down: ", gl::currentFailure()});
    }
}

gl_shutdown_callback engine_create_shutdown_callback(void) { return &shutdownCallback; }

void engine_free_sync_reply(gl_reply_object *reply) { gl::wire::freeReplyObject(reply); }

} // extern "C"
