// The engine's wire layer seen from the host: allocators, ownership of argument
// memory, reply messages, the serial worker and stream sink ports.
#include "arguments_builder.hpp"
#include "reply_capture.hpp"

#include "core/engine.hpp"
#include "wire/arguments.hpp"
#include "wire/post.hpp"
#include "wire/reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check for the feature is nested because a preprocessor that lacks __has_feature could not
// parse __has_feature(address_sanitizer), even behind a defined() test in the same condition.
#define GL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through this macro instead. If a compiler satisfies both checks,
// the second definition is identical to the first, which the language allows.
#define GL_TEST_ASAN 1
#endif

#if defined(GL_TEST_ASAN)
// The sanitizer runtime knows each block's requested size (GCC ships no header for it).
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);
#else
#include <malloc.h>
#endif

using gltest::Node;
namespace args = gltest::args;

namespace {

// Every byte of the first size bytes is zero, and the allocation holds at least that many.
void expectZeroedBlock(const void *p, size_t size, const std::string &what) {
    // An ASSERT inside a helper returns from the helper only. The calling test carries on, so it
    // still frees the block or list it was checking.
    ASSERT_NE(p, nullptr) << what;
#if defined(GL_TEST_ASAN)
    // The sanitizer reports the size that was requested, so the match is exact and a record that
    // is too large fails as well. malloc_usable_size may include rounding, so the other branch can
    // only demand a lower bound.
    EXPECT_EQ(__sanitizer_get_allocated_size(p), size) << what;
#else
    EXPECT_GE(malloc_usable_size(const_cast<void *>(p)), size) << what;
#endif
    const auto *bytes = static_cast<const unsigned char *>(p);
    // Non-zero bytes are counted and checked once, so a dirty block gives one message such as "3
    // of 56 bytes" instead of a failure for each byte.
    size_t nonZero = 0;
    for (size_t i = 0; i < size; ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u) << what << ": " << nonZero << " of " << size << " bytes are not zero";
}

// A call answers a result or an error of its own: an error has a payload, and an error
// text says something.
void expectServed(const Node &reply, const std::string &call) {
    // A panic reply fails here, because just the success and error actions are accepted. As the
    // ASSERT leaves this helper alone, callers still reach their engine_free_sync_reply or
    // closePort afterwards.
    ASSERT_TRUE(reply.isMessage(GL_ACTION_SUCCESS) || reply.isMessage(GL_ACTION_ERROR)) << call << ": " << reply.toString();
    // A success is accepted whatever its payload, so the same check holds whether or not the build
    // serves the module.
    if (!reply.isMessage(GL_ACTION_ERROR)) return;
    // A module's error payload may be a record of its own (an effect error, say).
    EXPECT_NE(reply.payload().kind, Node::Kind::Invalid) << call << ": " << reply.toString();
    // Only a text payload can be tested for being empty. A structured error has passed once its
    // kind is known to be valid.
    if (reply.payload().kind == Node::Kind::Text) {
        EXPECT_FALSE(reply.payload().text.empty()) << call << ": " << reply.toString();
    }
}

// ---------------------------------------------------------------- allocators

TEST(Allocators, BoxesAreZeroedAndOfTheRecordSize) {
    struct Case {
        const char *type;
        // A plain function pointer is enough: the lambdas made by GL_BOX capture nothing, and they
        // turn each typed box pointer into void * so that all record types fit in one table.
        void *(*allocate)();
        size_t size;
    };
// The type name is used twice: pasted into the allocator's name and turned into text for failure
// messages. GL_BOX(curve, 8) calls engine_cst_new_box_autoadd_curve() and expects 8 zero bytes
// labelled "curve".
#define GL_BOX(type, size) Case{#type, [] { return static_cast<void *>(engine_cst_new_box_autoadd_##type()); }, size}
    // The sizes are written as numbers and not as sizeof, so they do not follow a change to a
    // record. If a struct gains a field, the sanitizer build fails here until the number is
    // updated on purpose.
    const Case cases[] = {
        GL_BOX(audio_config, 24),   GL_BOX(color_modifier, 24),      GL_BOX(color_reference, 16),
        GL_BOX(curve, 8),           GL_BOX(curve_parameters, 56),    GL_BOX(effect, 48),
        GL_BOX(effect_color, 16),   GL_BOX(effect_color_scheme, 24), GL_BOX(effect_item, 40),
        GL_BOX(effect_mix, 40),     GL_BOX(effect_mix_item, 32),     GL_BOX(fixture_device, 64),
        GL_BOX(fixture_result, 56), GL_BOX(midi_binding, 48),        GL_BOX(midi_event, 32),
        GL_BOX(midi_port_id, 24),   GL_BOX(rgb_color, 3),            GL_BOX(scene, 56),
        GL_BOX(ui_config, 8),
    };
#undef GL_BOX
    for (const auto &c : cases) {
        void *p = c.allocate();
        expectZeroedBlock(p, c.size, c.type);
        std::free(p); // zeroed: nothing inside to release
    }
}

// These two allocators take a value instead of returning a zeroed record, so the checks are on the
// stored value and, under the sanitizer, on the exact width of the block.
TEST(Allocators, BoxedNumbersHoldTheirValue) {
    // Exact comparison is right for this float: the value is only stored and read back, with no
    // arithmetic in between.
    float *f = engine_cst_new_box_autoadd_f_32(0.1f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f, 0.1f);
    // The smallest 64-bit value has only its top bit set, so an allocator that narrowed it to 32
    // bits would give back 0.
    int64_t *i = engine_cst_new_box_autoadd_i_64(INT64_MIN);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(*i, INT64_MIN);
#if defined(GL_TEST_ASAN)
    EXPECT_EQ(__sanitizer_get_allocated_size(f), 4u);
    EXPECT_EQ(__sanitizer_get_allocated_size(i), 8u);
#endif
    std::free(f);
    std::free(i);
}

TEST(Allocators, ListsRecordTheirCountAndHoldZeroedElements) {
    struct Case {
        const char *type;
        // Returns the list struct; element pointer and count are read through the common layout.
        void *(*allocate)(int32_t);
        // Bytes per element. Multiplied by the count it gives the expected size of the element
        // array: seven layer_transform elements make 80 * 7 = 560 bytes.
        size_t elementSize;
    };
// Works like GL_BOX, but the lambda passes the requested count on to the list allocator and the
// size is that of one element, not of the list struct.
#define GL_LIST_CASE(type, size) Case{#type, [](int32_t n) { return static_cast<void *>(engine_cst_new_list_##type(n)); }, size}
    const Case cases[] = {
        GL_LIST_CASE(channel, 16),
        GL_LIST_CASE(effect_color, 16),
        GL_LIST_CASE(effect_parameter, 32),
        GL_LIST_CASE(key, 40),
        GL_LIST_CASE(layer, 32),
        GL_LIST_CASE(layer_transform, 80),
        GL_LIST_CASE(prim_i_64_strict, 8),
        GL_LIST_CASE(prim_u_8_strict, 1),
        GL_LIST_CASE(record_color_role_rgb_color, 8),
        GL_LIST_CASE(record_string_effect_mix, 48),
        GL_LIST_CASE(record_string_fixture_state, 24),
        GL_LIST_CASE(segment_definition, 24),
    };
#undef GL_LIST_CASE
    for (const auto &c : cases) {
        // Zero covers the list without elements, one the smallest real array, and seven shows that
        // the count is multiplied by the element size and not ignored.
        for (int32_t count : {0, 1, 7}) {
            const std::string what = std::string(c.type) + "[" + std::to_string(count) + "]";
            // Each list type is read through the byte list's struct, which works only while all of
            // them keep the element pointer and the count at the same offsets. A list struct with
            // another layout must not be added to this table.
            auto *list = static_cast<gl_list_prim_u_8_strict *>(c.allocate(count));
            ASSERT_NE(list, nullptr) << what;
            EXPECT_EQ(list->len, count) << what;
            // With a count of zero the element pointer is not examined, so null and non-null are
            // both accepted. The free below copes with either.
            if (count > 0) expectZeroedBlock(list->ptr, c.elementSize * static_cast<size_t>(count), what);
            // The elements and the list struct are separate allocations. The array goes first
            // because its pointer is stored in the struct, and zeroed elements own nothing that
            // would need a deeper release.
            std::free(list->ptr);
            std::free(list);
        }
    }
}

// A count below zero must be treated as zero before any size is computed. Converted to an unsigned
// size, -5 would become an enormous request.
TEST(Allocators, NegativeCountGivesAnEmptyList) {
    auto *list = engine_cst_new_list_prim_i_64_strict(-5);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->len, 0);
    EXPECT_EQ(list->ptr, nullptr);
    // This list goes through the engine's own release function and not std::free, which also
    // exercises that function on a list with a null element pointer.
    gl::wire::freeInt64List(list);
}

// ------------------------------------------------- ownership of argument memory

// Each call of a module this build does not serve takes its arguments, releases
// them deeply (the sanitizer build reports anything left) and answers an error.
struct AsyncCase {
    const char *call;
    // Builds new arguments on every invocation, because the engine call takes them over and
    // releases them. With full set they are filled; otherwise they are fresh structs. The reply
    // arrives on the given port.
    std::function<void(int64_t port, bool full)> invoke;
};

const std::vector<AsyncCase> &asyncCases() {
    using namespace args;
    // The table is built once and shared by both passes. That works because the lambdas capture
    // nothing and create their arguments only when invoked, so no argument memory lives in the
    // table itself.
    static const std::vector<AsyncCase> cases = {
        {"scene.scene_write", [](int64_t p, bool f) { engine_wire__scene__scene_write(p, scene(f)); }},
        {"scene.scene_delete", [](int64_t p, bool f) { engine_wire__scene__scene_delete(p, scene(f)); }},
        {"scene.scene_load", [](int64_t p, bool f) { engine_wire__scene__scene_load(p, scene(f)); }},
        {"scene.scene_run", [](int64_t p, bool f) { engine_wire__scene__scene_run(p, scene(f)); }},
        {"scene.scene_add_fixture",
         [](int64_t p, bool f) { engine_wire__scene__scene_add_fixture(p, scene(f), optText(f, "fixture-3")); }},
        {"scene.scene_duplicate",
         [](int64_t p, bool f) { engine_wire__scene__scene_duplicate(p, scene(f), optText(f, "Copy")); }},
        {"scene.scene_remove_fixture",
         [](int64_t p, bool f) { engine_wire__scene__scene_remove_fixture(p, scene(f), optText(f, "fixture-1")); }},
        {"scene.scene_update_fixture_effect_mix",
         [](int64_t p, bool f) {
             // Three owned arguments of different types go into one call, so a release path that
             // forgets one of them shows up as a leak in the sanitizer build.
             engine_wire__scene__scene_update_fixture_effect_mix(p, scene(f), optText(f, "fixture-1"), effectMix(f));
         }},
        {"scene.scene_create",
         [](int64_t p, bool f) { engine_wire__scene__scene_create(p, optText(f, "New"), scheme(f)); }},
        {"scene.scene_reorder", [](int64_t p, bool f) { engine_wire__scene__scene_reorder(p, ids(f)); }},
        {"effect.effect_embed", [](int64_t p, bool f) { engine_wire__effect__effect_embed(p, effect(f)); }},
        {"effect.effect_to_json", [](int64_t p, bool f) { engine_wire__effect__effect_to_json(p, effect(f)); }},
        {"effect.effect_update_embedded_instances",
         [](int64_t p, bool f) { engine_wire__effect__effect_update_embedded_instances(p, effect(f)); }},
        {"effect.effect_write", [](int64_t p, bool f) { engine_wire__effect__effect_write(p, effect(f)); }},
        {"effect.effect_write_to_file",
         [](int64_t p, bool f) { engine_wire__effect__effect_write_to_file(p, effect(f), optText(f, "/tmp/x")); }},
        {"effect.effect_item_to_json",
         [](int64_t p, bool f) { engine_wire__effect__effect_item_to_json(p, effectItem(f)); }},
        {"effect.effect_delete_by_id",
         [](int64_t p, bool f) { engine_wire__effect__effect_delete_by_id(p, optText(f, "effect-1")); }},
        {"effect.effect_read", [](int64_t p, bool f) { engine_wire__effect__effect_read(p, optText(f, "effect-1")); }},
        {"effect.effect_read_from_file",
         [](int64_t p, bool f) { engine_wire__effect__effect_read_from_file(p, optText(f, "/tmp/x")); }},
        {"effect_mix.effect_mix_to_json",
         [](int64_t p, bool f) { engine_wire__effect_mix__effect_mix_to_json(p, effectMix(f)); }},
        {"effect_mix.effect_mix_write",
         [](int64_t p, bool f) { engine_wire__effect_mix__effect_mix_write(p, effectMix(f)); }},
        {"effect_mix.effect_mix_write_to_file",
         [](int64_t p, bool f) {
             engine_wire__effect_mix__effect_mix_write_to_file(p, effectMix(f), optText(f, "/tmp/x"));
         }},
        {"effect_mix.effect_mix_item_to_json",
         [](int64_t p, bool f) { engine_wire__effect_mix__effect_mix_item_to_json(p, effectMixItem(f)); }},
        {"effect_mix.effect_mix_delete_by_id",
         [](int64_t p, bool f) { engine_wire__effect_mix__effect_mix_delete_by_id(p, optText(f, "mix-1")); }},
        {"effect_mix.effect_mix_read",
         [](int64_t p, bool f) { engine_wire__effect_mix__effect_mix_read(p, optText(f, "mix-1")); }},
        {"effect_mix.effect_mix_read_from_file",
         [](int64_t p, bool f) { engine_wire__effect_mix__effect_mix_read_from_file(p, optText(f, "/tmp/x")); }},
        {"effect_color.effect_color_scheme_delete",
         [](int64_t p, bool f) { engine_wire__effect_color__effect_color_scheme_delete(p, scheme(f)); }},
        {"effect_color.effect_color_scheme_write",
         [](int64_t p, bool f) { engine_wire__effect_color__effect_color_scheme_write(p, scheme(f)); }},
        {"transform.curve_interpolate",
         [](int64_t p, bool f) { engine_wire__transform__curve_interpolate(p, curve(f), 0, 1, 16); }},
        {"transform.layer_transform_create",
         [](int64_t p, bool f) {
             // The curveParameters helper takes no flag, so the unfilled variant comes straight
             // from the engine's box allocator.
             engine_wire__transform__layer_transform_create(
                 p, f ? curveParameters() : engine_cst_new_box_autoadd_curve_parameters());
         }},
        {"audio.set_audio_device",
         [](int64_t p, bool f) { engine_wire__audio__set_audio_device(p, audioConfig(f)); }},
        {"fixture_device.fixture_device_add",
         [](int64_t p, bool f) { engine_wire__fixture_device__fixture_device_add(p, fixtureDevice(f)); }},
        {"fixture_device.fixture_device_clear_segment_edit_mode",
         [](int64_t p, bool f) {
             engine_wire__fixture_device__fixture_device_clear_segment_edit_mode(p, fixtureDevice(f));
         }},
        {"fixture_device.fixture_device_delete",
         [](int64_t p, bool f) { engine_wire__fixture_device__fixture_device_delete(p, fixtureDevice(f)); }},
        {"fixture_device.fixture_device_refresh_config",
         [](int64_t p, bool f) { engine_wire__fixture_device__fixture_device_refresh_config(p, fixtureDevice(f)); }},
        {"fixture_device.fixture_device_set_segment_edit_mode",
         [](int64_t p, bool f) {
             engine_wire__fixture_device__fixture_device_set_segment_edit_mode(p, fixtureDevice(f), 1);
         }},
        {"fixture_device.fixture_device_update",
         [](int64_t p, bool f) { engine_wire__fixture_device__fixture_device_update(p, fixtureDevice(f)); }},
        {"fixture_discovery.fixture_result_pair",
         [](int64_t p, bool f) { engine_wire__fixture_discovery__fixture_result_pair(p, fixtureResult(f)); }},
        {"midi.midi_binding_add", [](int64_t p, bool f) { engine_wire__midi__midi_binding_add(p, midiBinding(f)); }},
        {"midi.midi_binding_remove",
         [](int64_t p, bool f) { engine_wire__midi__midi_binding_remove(p, midiBinding(f)); }},
        {"midi.midi_binding_for_event",
         [](int64_t p, bool f) { engine_wire__midi__midi_binding_for_event(p, midiEvent(f)); }},
        {"midi.midi_port_id_connect",
         [](int64_t p, bool f) { engine_wire__midi__midi_port_id_connect(p, midiPortId(f)); }},
        {"midi.midi_port_id_disconnect",
         [](int64_t p, bool f) { engine_wire__midi__midi_port_id_disconnect(p, midiPortId(f)); }},
        {"fixture_preview.FixturePreview_run_effect",
         [](int64_t p, bool f) { engine_wire__fixture_preview__FixturePreview_run_effect(p, 0, effect(f)); }},
        {"fixture_preview.FixturePreview_run_effect_mix",
         [](int64_t p, bool f) { engine_wire__fixture_preview__FixturePreview_run_effect_mix(p, 0, effectMix(f)); }},
        {"fixture_preview.FixturePreview_set_color_scheme",
         [](int64_t p, bool f) { engine_wire__fixture_preview__FixturePreview_set_color_scheme(p, 0, scheme(f)); }},
    };
    return cases;
}

struct SyncCase {
    const char *call;
    // Returns the reply directly instead of posting it to a port. Whoever invokes it owns the
    // reply tree and must hand it to engine_free_sync_reply.
    std::function<gl_reply_object *(bool full)> invoke;
};

const std::vector<SyncCase> &syncCases() {
    using namespace args;
    // Entries with an unnamed bool behave the same in both passes: either the call has no
    // arguments to own or, as with curve_from_parameters, it always gets filled ones.
    static const std::vector<SyncCase> cases = {
        {"effect.effect_create", [](bool) { return engine_wire__effect__effect_create(); }},
        {"effect.effect_get_data_documentation",
         [](bool f) { return engine_wire__effect__effect_get_data_documentation(effect(f), scheme(f)); }},
        {"effect_color.effect_color_scheme_create",
         [](bool) { return engine_wire__effect_color__effect_color_scheme_create(); }},
        {"effect_color.effect_color_scheme_get_color",
         [](bool f) {
             // Two owned arguments are passed here. The color reference helper has no flag, so the
             // fresh variant uses the box allocator, as in layer_transform_create above.
             return engine_wire__effect_color__effect_color_scheme_get_color(
                 scheme(f), f ? colorReference() : engine_cst_new_box_autoadd_color_reference());
         }},
        {"effect_mix.effect_mix_create", [](bool) { return engine_wire__effect_mix__effect_mix_create(); }},
        {"effect_mix.effect_mix_duplicate",
         [](bool f) { return engine_wire__effect_mix__effect_mix_duplicate(effectMix(f)); }},
        {"fixture_device.fixture_device_network_address",
         [](bool f) { return engine_wire__fixture_device__fixture_device_network_address(fixtureDevice(f)); }},
        {"transform.curve_from_parameters",
         [](bool) { return engine_wire__transform__curve_from_parameters(curveParameters()); }},
        {"transform.curve_parameters_curve_type",
         [](bool) { return engine_wire__transform__curve_parameters_curve_type(curveParameters()); }},
        {"transform.curve_parameters_from_type",
         [](bool) { return engine_wire__transform__curve_parameters_from_type(2); }},
    };
    return cases;
}

// Leaks are not checked by an assertion in this test; the sanitizer build finds them. What the
// code itself verifies is that each call gives one acceptable reply and no second one.
TEST(ArgumentOwnership, AsyncCallsReleaseEveryArgumentAndAnswerOnce) {
    for (bool full : {true, false}) {
        for (const auto &c : asyncCases()) {
            SCOPED_TRACE(std::string(c.call) + (full ? " (filled)" : " (fresh structs)"));
            // A new port for each call keeps the counts separate, so a stray extra reply is
            // charged to the call that caused it.
            const int64_t port = gltest::openPort();
            c.invoke(port, full);
            const auto replies = gltest::waitFor(port, 1);
            ASSERT_EQ(replies.size(), 1u);
            expectServed(replies[0], c.call);
            // waitFor returns as soon as the first reply is there. Draining the worker gives a
            // second reply from an already queued job time to arrive, without which the count
            // below could be read too early.
            gltest::drainWorker();
            // Attempts are counted, not stored replies, so a post that the port refused would be
            // noticed too.
            EXPECT_EQ(gltest::postAttempts(port), 1u) << "one reply per call";
            gltest::closePort(port);
        }
    }
}

TEST(ArgumentOwnership, NullArgumentsAreAnsweredNotDereferenced) {
    // The null stands where the engine expects an owned struct. A result or an error is accepted,
    // but a panic reply is not.
    expectServed(gltest::callAndWait([](int64_t p) { engine_wire__scene__scene_write(p, nullptr); }),
                              "scene.scene_write");
    expectServed(gltest::callAndWait([](int64_t p) {
                                  // All three owned arguments are null at once, so the entry point
                                  // has to cope with each of them, both when reading and when
                                  // releasing.
                                  engine_wire__scene__scene_update_fixture_effect_mix(p, nullptr, nullptr, nullptr);
                              }),
                              "scene.scene_update_fixture_effect_mix");
    expectServed(gltest::callAndWait([](int64_t p) { engine_wire__effect__effect_write(p, nullptr); }),
                              "effect.effect_write");
    // The synchronous path has no port, so the answer to a null argument must itself be a non-null
    // reply that the test then frees.
    gl_reply_object *sync = engine_wire__effect_mix__effect_mix_duplicate(nullptr);
    ASSERT_NE(sync, nullptr);
    expectServed(gltest::toNode(sync), "effect_mix.effect_mix_duplicate");
    engine_free_sync_reply(sync);
}

// Despite the name, a success reply passes as well, since expectServed accepts both actions. A
// null return does not.
TEST(ArgumentOwnership, SyncCallsReleaseEveryArgumentAndReturnAnErrorReply) {
    for (bool full : {true, false}) {
        for (const auto &c : syncCases()) {
            SCOPED_TRACE(std::string(c.call) + (full ? " (filled)" : " (fresh structs)"));
            gl_reply_object *reply = c.invoke(full);
            ASSERT_NE(reply, nullptr);
            // toNode makes an independent copy for the check, so the engine's tree can be released
            // on the next line whatever the check found.
            expectServed(gltest::toNode(reply), c.call);
            engine_free_sync_reply(reply);
        }
    }
}

// ------------------------------------------------------- replies and the worker

TEST(SyncReplies, EveryKindOfTreeIsFreedByTheEngine) {
    using gl::wire::Reply;
    gl_reply_object *reply = gl::runSync([] {
        return Reply::success(Reply::list({
            Reply::null(),
            Reply::boolean(true),
            Reply::int64(-9),
            Reply::number(2.5),
            Reply::text("Scène"),
            Reply::list({}),
            Reply::typedOf<float>(GL_TYPED_FLOAT32, {1.f, 2.f, 3.f}),
            Reply::typedOf<uint8_t>(GL_TYPED_BYTES, {}),
            Reply::list({Reply::list({Reply::text("")})}),
        }));
    });
    ASSERT_NE(reply, nullptr);
    // The tree is copied first and freed before anything is examined. The checks below therefore
    // read only the copy and cannot touch released memory.
    const Node node = gltest::toNode(reply);
    engine_free_sync_reply(reply);
    // The leading 0 is the success action. Typed data prints as its kind and element count: the
    // three floats give typed(10, 3) and the empty byte list gives typed(0, 0).
    EXPECT_EQ(node.toString(), R"([0, [null, true, -9, 2.5, "Scène", [], typed(10, 3), typed(0, 0), [[""]]]])");
    ASSERT_TRUE(node.isMessage(GL_ACTION_SUCCESS));
    // Index 6 is the seventh child of the payload list, the float data, counting from
    // Reply::null() at 0.
    const Node &floats = node.payload().items[6];
    // The copy holds raw bytes, so three floats of 4 bytes each make 12.
    ASSERT_EQ(floats.bytes.size(), 12u);
    float second = 0;
    // The second float starts at byte 4. memcpy is used because a byte vector must not be read
    // through a float pointer.
    std::memcpy(&second, floats.bytes.data() + 4, 4);
    EXPECT_EQ(second, 2.f);
    engine_free_sync_reply(nullptr); // harmless
}

// The bridge refuses typed data of a number that names no kind (3, 12); the engine builds none.
TEST(SyncReplies, TypedDataOfNoKindOrACutElementIsNotBuilt) {
    using gl::wire::Reply;
    const struct {
        int32_t kind;
        // Length of the data in bytes, not in elements. Six bytes of 32-bit floats are one whole
        // element and half of another, so that case must be refused for its length although its
        // kind is valid.
        size_t bytes;
    } cases[] = {{3, 4}, {12, 8}, {GL_TYPED_FLOAT32, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_THROW(Reply::typed(static_cast<gl_typed_data_kind>(c.kind), std::vector<uint8_t>(c.bytes)),
                     std::invalid_argument);
    }
    // The counterpart to the refused cases: 8 bytes are two whole floats, which shows that it was
    // the cut element and not the kind that was refused above.
    EXPECT_NO_THROW(Reply::typed(GL_TYPED_FLOAT32, std::vector<uint8_t>(8)));
}

TEST(Jobs, FailuresBecomeErrorOrPanicReplies) {
    struct Case {
        const char *what;
        // The job is run twice, once through the worker and once synchronously, so it must not use
        // up any state. The lambdas spell out their return type because a body that only throws
        // would otherwise be deduced as void.
        std::function<gl::wire::Reply()> job;
        int64_t action;
        std::string message;
    };
    // Only gl::EngineFailure becomes an error reply; every other thrown type in the table becomes
    // a panic. The message comes from what(), and the int, which has none, gets a fixed text. The
    // bad_alloc text is asked for at run time because it differs between standard libraries.
    const Case cases[] = {
        {"engine failure", []() -> gl::wire::Reply { throw gl::EngineFailure("disk full"); }, GL_ACTION_ERROR,
         "disk full"},
        {"std exception", []() -> gl::wire::Reply { throw std::out_of_range("index 9"); }, GL_ACTION_PANIC,
         "index 9"},
        {"bad_alloc", []() -> gl::wire::Reply { throw std::bad_alloc(); }, GL_ACTION_PANIC, std::bad_alloc().what()},
        {"not an exception", []() -> gl::wire::Reply { throw 42; }, GL_ACTION_PANIC, "unknown failure"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Node async = gltest::callAndWait([&](int64_t port) { gl::runAsync(port, c.job); });
        EXPECT_TRUE(async.isMessage(c.action)) << async.toString();
        EXPECT_EQ(async.payload().text, c.message);

        // The same job takes the synchronous path and must give the same action and message, so
        // the two paths cannot drift apart in how they translate exceptions.
        gl_reply_object *sync = gl::runSync(c.job);
        const Node syncNode = gltest::toNode(sync);
        engine_free_sync_reply(sync);
        EXPECT_TRUE(syncNode.isMessage(c.action)) << syncNode.toString();
        EXPECT_EQ(syncNode.payload().text, c.message);
    }
    // The worker survived all of them.
    const Node status = gltest::callAndWait(engine_wire__engine_status__get_engine_status);
    // A success after four throwing jobs shows that the exceptions were caught inside the worker's
    // loop and did not end its thread.
    EXPECT_TRUE(status.isMessage(GL_ACTION_SUCCESS)) << status.toString();
}

TEST(Jobs, AsyncCallsAnswerOnceEachInArrivalOrder) {
    // Different kinds of call, queued from several host threads at once; within each
    // thread's sequence the replies keep the order of the calls.
    using Entry = void (*)(int64_t);
    // These calls take nothing but a port, so the threads have no argument memory to build and the
    // test is about queueing alone.
    const Entry entries[] = {
        engine_wire__engine_status__get_engine_status,       engine_wire__app_releases__is_new_release,
        engine_wire__app_releases__get_latest_release_version, engine_wire__audio__audio_device_list,
        engine_wire__app_releases__get_new_release_notes,
    };
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 100;
    std::vector<std::vector<int64_t>> ports(kThreads);
    // All 400 ports are opened before a thread starts. The threads then only read the vectors, so
    // they need no lock around them.
    for (auto &p : ports)
        for (int i = 0; i < kCallsPerThread; ++i) p.push_back(gltest::openPort());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Adding the thread number shifts the starting entry, so different kinds of call meet
            // in the queue. Thread 3 at i = 4 uses entry 7 % 5 = 2, get_latest_release_version.
            for (int i = 0; i < kCallsPerThread; ++i) entries[(t + i) % std::size(entries)](ports[t][i]);
        });
    // Joining first means that every call has been queued before the waiting and the final drain
    // begin.
    for (auto &th : threads) th.join();
    for (const auto &p : ports)
        for (int64_t port : p) gltest::waitFor(port, 1);
    gltest::drainWorker(); // anything extra would have been posted by now

    // One snapshot is taken after the drain, so the positions computed for all threads refer to
    // the same list.
    const auto order = gltest::arrivalOrder();
    for (int t = 0; t < kThreads; ++t) {
        std::vector<size_t> positions;
        for (int64_t port : ports[t]) {
            EXPECT_EQ(gltest::receivedCount(port), 1u) << "port " << port;
            EXPECT_EQ(gltest::postAttempts(port), 1u) << "port " << port;
            // A port that never got a reply is placed at order.size(), which alone could still
            // look sorted. The count of one reply checked above is what catches it.
            positions.push_back(static_cast<size_t>(std::find(order.begin(), order.end(), port) - order.begin()));
        }
        // Only the order within one thread is required. How the threads' calls interleave depends
        // on scheduling, so nothing is asserted across threads.
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << "thread " << t;
    }
    for (const auto &p : ports)
        for (int64_t port : p) gltest::closePort(port);
}

TEST(Jobs, RepliesToAClosedPortAreDroppedQuietly) {
    const int64_t port = gltest::openPort();
    // Closing the port before the call makes the outcome certain: the reply cannot slip in while
    // the port is still open.
    gltest::closePort(port);
    engine_wire__engine_status__get_engine_status(port);
    gltest::drainWorker();
    // The one attempt shows that the engine did run the job and try to post. Without this check,
    // and the drain before it, an empty port could simply mean that nothing had happened yet.
    EXPECT_EQ(gltest::postAttempts(port), 1u);
    EXPECT_TRUE(gltest::received(port).empty());
}

// ---------------------------------------------------------- stream sink ports

TEST(SinkPorts, DecimalTextIsTheOnlyAcceptedForm) {
    struct Case {
        std::string text;
        // An empty optional means that the text must be refused, which keeps a refusal distinct
        // from the valid port 0.
        std::optional<int64_t> port;
    };
    // Both ends of the 64-bit range are accepted and one step beyond the maximum is refused.
    // Blanks, a plus sign and trailing characters are listed because strtoll would let them
    // through. The text with a null byte needs its explicit length of 3, since a plain literal
    // would end at the null and become "17".
    const Case cases[] = {
        {"17", 17},
        {"-3", -3},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" 17", std::nullopt},
        {"17 ", std::nullopt},
        {"+17", std::nullopt},
        {"0x11", std::nullopt},
        {"17abc", std::nullopt},
        {std::string("17\0", 3), std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(gl::wire::parseSinkPort(c.text), c.port) << "'" << c.text << "'";
}

using StreamEntry = void (*)(int64_t port, gl_text *sink);

// FixturePreview_stream takes an extra argument between port and sink. This adapter fixes it at 0
// so that the call fits the StreamEntry signature used by the table.
void previewStream(int64_t port, gl_text *sink) { engine_wire__fixture_preview__FixturePreview_stream(port, 0, sink); }

struct StreamCase {
    const char *call;
    StreamEntry entry;
};

// Both stream tests below run over this table, so a stream added here is checked with a good sink
// and with bad ones.
const StreamCase kStreams[] = {
    {"app_events.create_app_event_stream", engine_wire__app_events__create_app_event_stream},
    {"audio_levels.create_levels_stream", engine_wire__audio_levels__create_levels_stream},
    {"effect.create_effect_error_stream", engine_wire__effect__create_effect_error_stream},
    {"fixture_discovery.start_discovery", engine_wire__fixture_discovery__start_discovery},
    {"midi.create_midi_event_stream", engine_wire__midi__create_midi_event_stream},
    {"signal_data.create_signal_stream", engine_wire__signal_data__create_signal_stream},
    {"fixture_preview.FixturePreview_stream", previewStream},
};

TEST(SinkPorts, StreamCallsAnswerUnitAndAnUnservedOneEndsWithAnError) {
    for (const auto &c : kStreams) {
        SCOPED_TRACE(c.call);
        // Two ports are in play: this one, passed as decimal text, receives the stream's items,
        // while callAndWait opens another for the reply to the call itself.
        const int64_t sink = gltest::openPort();
        const Node reply = gltest::callAndWait(
            [&](int64_t port) { c.entry(port, args::text(std::to_string(sink))); });
        EXPECT_TRUE(reply.isMessage(GL_ACTION_SUCCESS)) << reply.toString();
        // The reply to the call may come before the stream's first item. Draining lets an error
        // posted by the worker reach the sink before it is looked at.
        gltest::drainWorker();
        const auto items = gltest::received(sink);
        // A served stream may not have anything to say yet; an unserved one says so at once.
        if (!items.empty() && items[0].isMessage(GL_ACTION_ERROR)) {
            expectServed(items[0], c.call);
            EXPECT_EQ(items.size(), 1u) << "nothing after the error";
        }
        gltest::closePort(sink);
    }
}

TEST(SinkPorts, UnreadableSinkTextIsAnErrorOnTheCallsPort) {
    for (const auto &c : kStreams) {
        // The texts include one that starts with letters, one with digits followed by a letter,
        // and a number of twenty digits that does not fit into 64 bits.
        for (const char *bad : {"", "port-7", "12x", "99999999999999999999"}) {
            SCOPED_TRACE(std::string(c.call) + " with '" + bad + "'");
            const Node reply = gltest::callAndWait([&](int64_t port) { c.entry(port, args::text(bad)); });
            // With no readable sink there is no stream port to report to, so the call's own port
            // must carry the error.
            EXPECT_TRUE(reply.isMessage(GL_ACTION_ERROR)) << reply.toString();
            // Only a fragment of the message is required, so its wording can change as long as it
            // still names the sink port.
            EXPECT_NE(reply.payload().text.find("sink port"), std::string::npos) << reply.toString();
        }
        SCOPED_TRACE(std::string(c.call) + " with no sink at all");
        // A null sink is a different path from unreadable text: there is no struct to read or
        // release. Just the error action is checked here, not its message.
        const Node reply = gltest::callAndWait([&](int64_t port) { c.entry(port, nullptr); });
        EXPECT_TRUE(reply.isMessage(GL_ACTION_ERROR)) << reply.toString();
    }
}

} // namespace
