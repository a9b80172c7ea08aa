// The scripted test engine: a stand-in for the engine library that records what
// the bridge sends and answers only what a test tells it to. Its set-up entry
// points are here; the others are generated from the ABI header (stubs.cpp).
// Variants leave entry points out with TE_OMIT_<name>, or report a wrong content
// hash with TE_WRONG_HASH.
#include "test_engine_control.h"
#include "test_engine_internal.h"

#include "gl_content_hash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#define TE_API extern "C" __attribute__((visibility("default")))

namespace te {
namespace {

struct Call {
    std::string name;
    std::vector<uint64_t> args;
};

struct Allocation {
    std::string name;
    void *pointer;
    int64_t length;
    std::vector<void *> blocks;
};

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<Allocation> allocations;
    std::map<std::string, std::deque<gl_reply_object *>> syncReplies;
    std::map<const gl_reply_object *, int> syncFrees;
    std::vector<std::thread> threads;
    int threadPostsTaken = 0;
    gl_post_function post = nullptr;
    void *hostApi = nullptr;
};

// Never destroyed: the host's exit hook may run after static destructors.
State &state() {
    static State *s = new State();
    return *s;
}

// [0, null]: the answer of a sync call nobody scripted.
gl_reply_object *defaultSyncReply() {
    static gl_reply_object action{GL_REPLY_INT64, {}};
    static gl_reply_object payload{GL_REPLY_NULL, {}};
    static gl_reply_object *items[2] = {&action, &payload};
    static gl_reply_object reply = [] {
        gl_reply_object r{GL_REPLY_ARRAY, {}};
        r.value.as_array.length = 2;
        r.value.as_array.values = items;
        return r;
    }();
    action.value.as_int64 = 0;
    return &reply;
}

void record(const char *name, std::initializer_list<uint64_t> args) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back(Call{name, std::vector<uint64_t>(args)});
}

void *freshBlock(size_t bytes) {
    void *p = std::malloc(bytes ? bytes : 1);
    if (!p) std::abort();
    std::memset(p, kFreshByte, bytes ? bytes : 1);
    return p;
}

} // namespace

void call(const char *name, std::initializer_list<uint64_t> args) { record(name, args); }

gl_reply_object *syncCall(const char *name, std::initializer_list<uint64_t> args) {
    record(name, args);
    auto &s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.syncReplies.find(name);
    if (it == s.syncReplies.end() || it->second.empty()) return defaultSyncReply();
    gl_reply_object *reply = it->second.front();
    it->second.pop_front();
    return reply;
}

void *allocate(const char *name, size_t bytes, int64_t length) {
    void *p = freshBlock(bytes);
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.allocations.push_back(Allocation{name, p, length, {p}});
    return p;
}

void *allocateList(const char *name, size_t elementSize, int32_t length) {
    if (length < 0) return nullptr;
    auto *list = static_cast<gl_list_prim_u_8_strict *>(freshBlock(sizeof(gl_list_prim_u_8_strict)));
    void *elements = freshBlock(elementSize * static_cast<size_t>(length));
    list->ptr = static_cast<uint8_t *>(elements);
    list->len = length;
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.allocations.push_back(Allocation{name, list, length, {list, elements}});
    return list;
}

} // namespace te

using te::state;

extern "C" {

#ifndef TE_OMIT_engine_content_hash
int32_t engine_content_hash(void) {
    te::call("engine_content_hash", {});
#ifdef TE_WRONG_HASH
    return static_cast<int32_t>(static_cast<uint32_t>(GL_CONTENT_HASH) ^ 0x5a5a5a5au);
#else
    return GL_CONTENT_HASH;
#endif
}
#endif

#ifndef TE_OMIT_engine_store_post_function
void engine_store_post_function(gl_post_function post) {
    te::call("engine_store_post_function", {te::arg(post)});
    std::lock_guard lock(state().mutex);
    state().post = post;
}
#endif

#ifndef TE_OMIT_engine_init_api_table
intptr_t engine_init_api_table(void *host_api) {
    te::call("engine_init_api_table", {te::arg(host_api)});
    std::lock_guard lock(state().mutex);
    state().hostApi = host_api;
    return 0;
}
#endif

#ifndef TE_OMIT_engine_create_shutdown_callback
// Runs at process exit: plain C only, the rest of the process is being torn down.
static void shutdownCallback(void *unused) {
    if (const char *log = std::getenv("TEST_ENGINE_SHUTDOWN_LOG")) {
        if (FILE *f = std::fopen(log, "a")) {
            std::fputs(unused ? "shutdown(non-null)\n" : "shutdown(null)\n", f);
            std::fclose(f);
        }
    }
}

gl_shutdown_callback engine_create_shutdown_callback(void) {
    te::call("engine_create_shutdown_callback", {});
    return &shutdownCallback;
}
#endif

#ifndef TE_OMIT_engine_free_sync_reply
void engine_free_sync_reply(gl_reply_object *reply) {
    te::call("engine_free_sync_reply", {te::arg(reply)});
    std::lock_guard lock(state().mutex);
    ++state().syncFrees[reply];
}
#endif

} // extern "C"

// ---------------------------------------------------------------- control API

TE_API void test_engine_reset(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    for (auto &a : s.allocations)
        for (void *block : a.blocks) std::free(block);
    s.allocations.clear();
    s.syncReplies.clear();
    s.syncFrees.clear();
}

TE_API int test_engine_call_count(void) {
    std::lock_guard lock(state().mutex);
    return static_cast<int>(state().calls.size());
}

TE_API const char *test_engine_call_name(int call) {
    std::lock_guard lock(state().mutex);
    return state().calls.at(static_cast<size_t>(call)).name.c_str();
}

TE_API int test_engine_call_arg_count(int call) {
    std::lock_guard lock(state().mutex);
    return static_cast<int>(state().calls.at(static_cast<size_t>(call)).args.size());
}

TE_API uint64_t test_engine_call_arg(int call, int arg) {
    std::lock_guard lock(state().mutex);
    return state().calls.at(static_cast<size_t>(call)).args.at(static_cast<size_t>(arg));
}

TE_API int test_engine_calls_of(const char *name) {
    std::lock_guard lock(state().mutex);
    int n = 0;
    for (const auto &c : state().calls) n += c.name == name ? 1 : 0;
    return n;
}

TE_API int test_engine_last_call_of(const char *name) {
    std::lock_guard lock(state().mutex);
    const auto &calls = state().calls;
    for (size_t i = calls.size(); i-- > 0;)
        if (calls[i].name == name) return static_cast<int>(i);
    return -1;
}

TE_API int test_engine_allocation_count(void) {
    std::lock_guard lock(state().mutex);
    return static_cast<int>(state().allocations.size());
}

TE_API const char *test_engine_allocation_name(int allocation) {
    std::lock_guard lock(state().mutex);
    return state().allocations.at(static_cast<size_t>(allocation)).name.c_str();
}

TE_API void *test_engine_allocation_pointer(int allocation) {
    std::lock_guard lock(state().mutex);
    return state().allocations.at(static_cast<size_t>(allocation)).pointer;
}

TE_API int64_t test_engine_allocation_length(int allocation) {
    std::lock_guard lock(state().mutex);
    return state().allocations.at(static_cast<size_t>(allocation)).length;
}

TE_API int test_engine_allocation_index(const void *pointer) {
    std::lock_guard lock(state().mutex);
    const auto &all = state().allocations;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].pointer == pointer) return static_cast<int>(i);
    return -1;
}

TE_API bool test_engine_post(int64_t port, gl_reply_object *reply) {
    gl_post_function post;
    {
        std::lock_guard lock(state().mutex);
        post = state().post;
    }
    return post ? post(port, reply) : false;
}

TE_API void test_engine_post_from_thread(int64_t port, gl_reply_object *const *replies, int count) {
    std::vector<gl_reply_object *> batch(replies, replies + count);
    std::thread thread([port, batch = std::move(batch)] {
        int taken = 0;
        for (gl_reply_object *reply : batch) taken += test_engine_post(port, reply) ? 1 : 0;
        std::lock_guard lock(state().mutex);
        state().threadPostsTaken += taken;
    });
    std::lock_guard lock(state().mutex);
    state().threads.push_back(std::move(thread));
}

TE_API int test_engine_join_threads(void) {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state().mutex);
        threads.swap(state().threads);
    }
    for (auto &t : threads) t.join();
    std::lock_guard lock(state().mutex);
    return std::exchange(state().threadPostsTaken, 0);
}

TE_API void test_engine_queue_sync_reply(const char *name, gl_reply_object *reply) {
    std::lock_guard lock(state().mutex);
    state().syncReplies[name].push_back(reply);
}

TE_API int test_engine_sync_reply_frees(const gl_reply_object *reply) {
    std::lock_guard lock(state().mutex);
    auto it = state().syncFrees.find(reply);
    return it == state().syncFrees.end() ? 0 : it->second;
}

TE_API void test_engine_release(intptr_t length, void *peer) {
    auto *p = static_cast<test_engine_peer *>(peer);
    if (!p) return;
    ++p->releases;
    p->released_length = length;
    if (p->data) std::memset(p->data, 0xEE, p->bytes);
}

TE_API gl_post_function test_engine_stored_post_function(void) {
    std::lock_guard lock(state().mutex);
    return state().post;
}

TE_API void *test_engine_stored_host_api(void) {
    std::lock_guard lock(state().mutex);
    return state().hostApi;
}

// Every control function the header lists must exist with its declared type.
#define TE_CHECK_CONTROL(result, name, parameters)                                                                     \
    static_assert(std::is_same_v<decltype(&test_engine_##name), result(*) parameters>, #name);
TEST_ENGINE_CONTROL(TE_CHECK_CONTROL)
#undef TE_CHECK_CONTROL
