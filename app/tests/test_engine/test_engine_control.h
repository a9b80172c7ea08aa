/*
 * The control API of the scripted test engine: what a test uses, beside the engine's
 * own entry points, to see what the bridge sent and to script what the engine answers.
 * The engine exports each function as test_engine_<name>; tests resolve them from the
 * library the bridge loaded (test_engine_client.h).
 */
#ifndef GL_TEST_ENGINE_CONTROL_H
#define GL_TEST_ENGINE_CONTROL_H

#include "glimmerloom_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The peer of an external typed data block built by a test: test_engine_release counts
 * the releases and then overwrites the data, so a reader that kept pointing into it
 * instead of copying sees garbage. */
typedef struct test_engine_peer {
    uint8_t *data;
    size_t bytes;
    int releases;
    intptr_t released_length;
} test_engine_peer;

/* X(result, name, parameters) */
#define TEST_ENGINE_CONTROL(X)                                                                                         \
    /* Forgets every recorded call, frees every allocation, drops queued sync replies. */                              \
    X(void, reset, (void))                                                                                             \
    /* Calls of entry points (set-up ones included) since the last reset, in order. */                                 \
    X(int, call_count, (void))                                                                                         \
    X(const char *, call_name, (int call))                                                                             \
    X(int, call_arg_count, (int call))                                                                                 \
    /* An argument widened to 64 bits: pointers as addresses, doubles as their bits. */                                \
    X(uint64_t, call_arg, (int call, int arg))                                                                         \
    X(int, calls_of, (const char *name))                                                                               \
    /* Index of the last call of that entry point, -1 if none. */                                                      \
    X(int, last_call_of, (const char *name))                                                                           \
    /* Allocations made through the allocators since the last reset, in order. */                                     \
    X(int, allocation_count, (void))                                                                                   \
    X(const char *, allocation_name, (int allocation))                                                                 \
    X(void *, allocation_pointer, (int allocation))                                                                    \
    /* The count given to a list allocator; -1 for a box. */                                                           \
    X(int64_t, allocation_length, (int allocation))                                                                    \
    /* Index of the allocation that returned this pointer, -1 if none. */                                              \
    X(int, allocation_index, (const void *pointer))                                                                    \
    /* Posts through the post function the host handed over; false when none was. */                                  \
    X(bool, post, (int64_t port, gl_reply_object *reply))                                                              \
    /* Posts the replies in order from a new engine thread; returns at once. */                                        \
    X(void, post_from_thread, (int64_t port, gl_reply_object *const *replies, int count))                              \
    /* Waits for every posting thread; the number of posts the host took. */                                          \
    X(int, join_threads, (void))                                                                                       \
    /* The next sync call of that entry point returns reply (which may be NULL). */                                    \
    X(void, queue_sync_reply, (const char *name, gl_reply_object *reply))                                              \
    /* How often engine_free_sync_reply was given this reply since the last reset. */                                 \
    X(int, sync_reply_frees, (const gl_reply_object *reply))                                                           \
    /* The release callback for external typed data; peer is a test_engine_peer. */                                   \
    X(void, release, (intptr_t length, void *peer))                                                                    \
    /* What the host handed over at set-up. */                                                                         \
    X(gl_post_function, stored_post_function, (void))                                                                  \
    X(void *, stored_host_api, (void))

#ifdef __cplusplus
}
#endif

#endif /* GL_TEST_ENGINE_CONTROL_H */
