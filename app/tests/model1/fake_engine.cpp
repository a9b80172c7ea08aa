// A stand-in engine library for the preview handle tests: it keeps the reference
// count of its preview objects, logs every entry point in call order, answers the
// calls at once through the host's post function and releases their arguments.
#include "glimmerloom_engine.h"
#include "gl_content_hash.h"
#include "wire/arguments.hpp"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Plays the engine's side of the C interface in memory, with made-up addresses in place of preview
// objects. The application must first supply a post function; after that an asynchronous entry
// point logs its name, frees the arguments it was given, gives back the count the call carried and
// posts a reply tree to the caller's port. Reply trees are built from small node helpers and freed
// as a whole once posted. Counts, log and tallies outlive the calls, and the fake_ functions at
// the end expose them to tests.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Not recursive, and log() takes it, so entry points call log() before they lock. It is never held
// while a reply is posted, which lets the post function call back into this library without
// deadlock.
std::mutex g_mutex;
gl_post_function g_post = nullptr;
// Entries are never erased. Indexing an unknown address creates it at 0, so a decrement too many
// shows up as a negative count.
std::map<uintptr_t, int> g_counts; // preview address -> strong count
std::string g_log;
int g_allocations = 0;
// Counts only decrements made through the exported function, not those of dropCallCount, so the
// two kinds of release can be told apart.
int g_appDecrements = 0;
bool g_runEffectFails = false;
uintptr_t g_nextPreview = 0x7000;

void log(const std::string &what) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_log.empty()) g_log += ' ';
    g_log += what;
}

// Zeroed C allocation, since freeTree gives nodes back with std::free and relies on unset pointers
// being null.
gl_reply_object *node(int32_t kind) {
    auto *o = static_cast<gl_reply_object *>(std::calloc(1, sizeof(gl_reply_object)));
    o->kind = kind;
    return o;
}
gl_reply_object *integer(int64_t v) {
    auto *o = node(GL_REPLY_INT64);
    o->value.as_int64 = v;
    return o;
}
gl_reply_object *number(double v) {
    auto *o = node(GL_REPLY_DOUBLE);
    o->value.as_double = v;
    return o;
}
gl_reply_object *boolean(bool v) {
    auto *o = node(GL_REPLY_BOOL);
    o->value.as_bool = v ? 1 : 0;
    return o;
}
gl_reply_object *text(const char *s) {
    auto *o = node(GL_REPLY_STRING);
    o->value.as_string = strdup(s);
    return o;
}
gl_reply_object *null() { return node(GL_REPLY_NULL); }
// Takes ownership of the items: freeing the array frees them too, so a node must not be placed in
// two arrays. The extra slot keeps the allocation size above zero for an empty list.
gl_reply_object *array(std::initializer_list<gl_reply_object *> items) {
    auto *o = node(GL_REPLY_ARRAY);
    o->value.as_array.length = static_cast<int64_t>(items.size());
    o->value.as_array.values = static_cast<gl_reply_object **>(std::calloc(items.size() + 1, sizeof(gl_reply_object *)));
    size_t i = 0;
    for (auto *item : items) o->value.as_array.values[i++] = item;
    return o;
}
gl_reply_object *int32s(std::initializer_list<int32_t> values) {
    auto *o = node(GL_REPLY_TYPED_DATA);
    o->value.as_typed_data.type = GL_TYPED_INT32;
    // Length is in elements, not bytes: int32s({2, 5}) stores length 2 and copies 8 bytes.
    o->value.as_typed_data.length = static_cast<int64_t>(values.size());
    o->value.as_typed_data.values = static_cast<uint8_t *>(std::calloc(values.size() + 1, sizeof(int32_t)));
    std::memcpy(o->value.as_typed_data.values, values.begin(), values.size() * sizeof(int32_t));
    return o;
}

// The kind decides which union member owns memory, so a new node kind with a pointer needs its own
// branch here. Children go before the array that holds them.
void freeTree(gl_reply_object *o) {
    if (!o) return;
    if (o->kind == GL_REPLY_STRING) std::free(o->value.as_string);
    if (o->kind == GL_REPLY_ARRAY) {
        for (int64_t i = 0; i < o->value.as_array.length; ++i) freeTree(o->value.as_array.values[i]);
        std::free(o->value.as_array.values);
    }
    if (o->kind == GL_REPLY_TYPED_DATA) std::free(o->value.as_typed_data.values);
    std::free(o);
}

void post(int64_t port, gl_reply_object *message) {
    // The message is freed as soon as this call returns, so the receiver has to copy what it wants
    // to keep. Without a post function the reply is dropped but still freed.
    if (g_post) g_post(port, message);
    freeTree(message);
}
gl_reply_object *success(gl_reply_object *payload) { return array({integer(GL_ACTION_SUCCESS), payload}); }
void postUnit(int64_t port) { post(port, success(null())); }

// The engine drops the count a call handed over once it has served the call.
void dropCallCount(uintptr_t preview) {
    // Callers do this before posting, so whoever has received the reply already reads the lowered
    // count.
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_counts[preview];
}

gl_reply_object *rgb(int64_t r, int64_t g, int64_t b) { return array({integer(r), integer(g), integer(b)}); }
gl_reply_object *schemeReply() {
    return array({text("s1"), text("Warm"), array({array({integer(0), rgb(10, 20, 30)})})});
}
gl_reply_object *sceneReply(int64_t id) {
    // The first effect carries null where the second carries "m1", so both states of that optional
    // value are decoded. The "m1" entry further down repeats the scene's id.
    return array({integer(id), text("Show"),
                  array({array({text("f1"), array({null(), number(0.5), boolean(true)})}),
                         array({text("f2"), array({text("m1"), number(1.0), boolean(false)})})}),
                  array({array({text("f2"), array({text("m1"), text("Mix"), array({}), integer(id), text("f2")})})}),
                  schemeReply()});
}

template <typename T>
T *box() {
    {
        // The tally only grows; freeing a box does not lower it.
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_allocations;
    }
    return static_cast<T *>(std::calloc(1, sizeof(T)));
}
template <typename List>
List *list(int32_t len) {
    // Only the list header is tallied: a list of 3 makes two allocations but adds 1. With a length
    // of 0 the element pointer stays null.
    auto *l = box<List>();
    if (len > 0) {
        l->ptr = static_cast<decltype(l->ptr)>(std::calloc(static_cast<size_t>(len), sizeof(*l->ptr)));
        l->len = len;
    }
    return l;
}

} // namespace

extern "C" {

int32_t engine_content_hash(void) { return GL_CONTENT_HASH; }
void engine_store_post_function(gl_post_function p) { g_post = p; }
intptr_t engine_init_api_table(void *host_api) {
    auto *api = static_cast<gl_host_api *>(host_api);
    // A table without a post function leaves the one stored earlier in place.
    if (api && api->post) g_post = api->post;
    return 0;
}
static void fakeShutdown(void *) {}
gl_shutdown_callback engine_create_shutdown_callback(void) { return &fakeShutdown; }
// For replies returned directly rather than posted; post() never sees those, so the caller hands
// them back here.
void engine_free_sync_reply(gl_reply_object *reply) { freeTree(reply); }

gl_color_modifier *engine_cst_new_box_autoadd_color_modifier(void) { return box<gl_color_modifier>(); }
gl_color_reference *engine_cst_new_box_autoadd_color_reference(void) { return box<gl_color_reference>(); }
gl_effect *engine_cst_new_box_autoadd_effect(void) { return box<gl_effect>(); }
gl_effect_color *engine_cst_new_box_autoadd_effect_color(void) { return box<gl_effect_color>(); }
gl_effect_color_scheme *engine_cst_new_box_autoadd_effect_color_scheme(void) { return box<gl_effect_color_scheme>(); }
gl_effect_mix *engine_cst_new_box_autoadd_effect_mix(void) { return box<gl_effect_mix>(); }
gl_rgb_color *engine_cst_new_box_autoadd_rgb_color(void) { return box<gl_rgb_color>(); }
float *engine_cst_new_box_autoadd_f_32(float value) {
    auto *p = box<float>();
    *p = value;
    return p;
}
int64_t *engine_cst_new_box_autoadd_i_64(int64_t value) {
    auto *p = box<int64_t>();
    *p = value;
    return p;
}
gl_list_effect_color *engine_cst_new_list_effect_color(int32_t len) { return list<gl_list_effect_color>(len); }
gl_list_effect_parameter *engine_cst_new_list_effect_parameter(int32_t len) { return list<gl_list_effect_parameter>(len); }
gl_list_key *engine_cst_new_list_key(int32_t len) { return list<gl_list_key>(len); }
gl_list_layer *engine_cst_new_list_layer(int32_t len) { return list<gl_list_layer>(len); }
gl_list_layer_transform *engine_cst_new_list_layer_transform(int32_t len) { return list<gl_list_layer_transform>(len); }
gl_list_prim_u_8_strict *engine_cst_new_list_prim_u_8_strict(int32_t len) { return list<gl_list_prim_u_8_strict>(len); }
gl_list_record_color_role_rgb_color *engine_cst_new_list_record_color_role_rgb_color(int32_t len) {
    return list<gl_list_record_color_role_rgb_color>(len);
}

void engine_arc_increment_strong_count_FixturePreview(const void *ptr) {
    log("inc");
    // The pointer serves only as a map key and is never dereferenced, as no object lives at that
    // address.
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts[reinterpret_cast<uintptr_t>(ptr)];
}

void engine_arc_decrement_strong_count_FixturePreview(const void *ptr) {
    log("dec");
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_counts[reinterpret_cast<uintptr_t>(ptr)];
    ++g_appDecrements;
}

void engine_wire__fixture_preview__FixturePreview_create(int64_t port, uint32_t light_count) {
    log("create");
    uintptr_t address;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Advances first and then uses the result, so the first preview gets 0x7100 and the next
        // 0x7200.
        address = g_nextPreview += 0x100;
        g_counts[address] = 1; // the count the reply hands to the application
    }
    // The second value is 64 per light, so 4 lights give 256.
    post(port, success(array({integer(static_cast<int64_t>(address)), integer(64 * light_count)})));
}

void engine_wire__fixture_preview__FixturePreview_delete(int64_t port, uintptr_t preview) {
    log("delete");
    // Gives back only the count of this call. The application's own count remains until it
    // decrements it, so deleting alone does not bring the preview to 0.
    dropCallCount(preview);
    postUnit(port);
}

void engine_wire__fixture_preview__FixturePreview_run_effect(int64_t port, uintptr_t preview, gl_effect *effect) {
    log("run_effect");
    // Arguments and call count are released ahead of the failure check, so a failing run leaves
    // the same balance as a successful one.
    gl::wire::freeEffect(effect);
    dropCallCount(preview);
    if (g_runEffectFails)
        post(port, array({integer(GL_ACTION_ERROR), array({integer(0), text("fx"), text("expected ';'"), int32s({2, 5})})}));
    else
        postUnit(port);
}

void engine_wire__fixture_preview__FixturePreview_run_effect_mix(int64_t port, uintptr_t preview, gl_effect_mix *mix) {
    log("run_effect_mix");
    gl::wire::freeEffectMix(mix);
    dropCallCount(preview);
    postUnit(port);
}

void engine_wire__fixture_preview__FixturePreview_set_color_scheme(int64_t port, uintptr_t preview,
                                                                   gl_effect_color_scheme *scheme) {
    log("set_color_scheme");
    gl::wire::freeEffectColorScheme(scheme);
    dropCallCount(preview);
    postUnit(port);
}

void engine_wire__fixture_preview__FixturePreview_stream(int64_t port, uintptr_t preview, gl_text *sink) {
    log("stream");
    // The sink's text is the decimal number of a second port, read before the text is freed. Items
    // go to that port, while the call's own reply goes to the first.
    const int64_t sinkPort = std::stoll(gl::wire::readText(sink));
    gl::wire::freeText(sink);
    dropCallCount(preview);
    post(sinkPort, success(array({array({rgb(1, 2, 3)})})));
    post(sinkPort, success(array({array({rgb(4, 5, 6)})})));
    // The closing message has no payload, just the action code. It follows both frames, and the
    // call's own reply comes last.
    post(sinkPort, array({integer(GL_ACTION_CLOSE_STREAM)}));
    postUnit(port);
}

// Two effect errors as items, then a failure of the stream, then an item that must not arrive.
void engine_wire__effect__create_effect_error_stream(int64_t port, gl_text *sink) {
    log("effect_error_stream");
    const int64_t sinkPort = std::stoll(gl::wire::readText(sink));
    gl::wire::freeText(sink);
    // The items differ in shape: this one has a message and positions, the next only a number and
    // an id.
    post(sinkPort, success(array({integer(0), text("fx"), text("bad"), int32s({1})})));
    post(sinkPort, success(array({integer(3), text("fx")})));
    // The error payload is a bare string here, whereas a failing run_effect sends an array.
    post(sinkPort, array({integer(GL_ACTION_ERROR), text("effect runner stopped")}));
    post(sinkPort, success(array({integer(4), text("fx")})));
    postUnit(port);
}

void engine_wire__scene__scene_read(int64_t port, int64_t id) {
    log("scene_read");
    // Any id is accepted and echoed in the reply.
    post(port, success(sceneReply(id)));
}

gl_reply_object *engine_wire__effect_color__effect_color_scheme_create(void) {
    log("scheme_create");
    // Ownership passes to the caller, because nothing is posted and so nothing is freed here.
    return success(schemeReply());
}

// --- what the tests read back ---

FAKE_EXPORT int fake_preview_count(uintptr_t preview) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Uses find rather than indexing, so asking about an unknown address adds no entry. It reads
    // as 0, just like a fully released one.
    auto it = g_counts.find(preview);
    return it == g_counts.end() ? 0 : it->second;
}
// The counts of every preview object made so far, summed: 0 once all were released.
FAKE_EXPORT int fake_total_preview_count() {
    std::lock_guard<std::mutex> lock(g_mutex);
    int total = 0;
    for (const auto &[address, count] : g_counts) total += count;
    return total;
}
FAKE_EXPORT int fake_allocations() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_allocations;
}
FAKE_EXPORT int fake_app_decrements() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_appDecrements;
}
// The log since the last call, entry points separated by spaces.
FAKE_EXPORT const char *fake_take_log() {
    // Static so that the returned pointer outlives the call; it holds until the next call replaces
    // the text.
    static std::string taken;
    std::lock_guard<std::mutex> lock(g_mutex);
    taken = std::exchange(g_log, std::string());
    return taken.c_str();
}
// Stays in force until set again and affects run_effect only, not run_effect_mix.
FAKE_EXPORT void fake_set_run_effect_fails(bool fails) { g_runEffectFails = fails; }

} // extern "C"
