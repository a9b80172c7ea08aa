/*
 * Checks the engine's stored library by sending encoded model values to its entry points and
 * reading the replies as trees of nodes, where an item's index is the position of a field in the
 * encoded value. Calls that answer on a port go through `call`, those that return directly go
 * through `sync`, and `ok` or `error` takes out the result or the message. The tests share one
 * running engine and one data directory, so what one test stores is there for the next. Tests that
 * add devices delete them again, because a later test counts the devices and fixtures of the whole
 * library. Two tests write to the SQLite file directly to plant damaged content, and the last one
 * runs this binary again to read the data from a second process.
 */
#include "support.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using namespace libtest;
namespace fs = std::filesystem;

// The data directory variable must be set, as a path cannot be built from a null pointer. The same
// name gives the same file each time, so a later write replaces an earlier one.
fs::path tempFile(const std::string &name) {
    return fs::path(std::getenv("GLIMMERLOOM_DATA_DIR")) / ("test-" + name);
}

// An effect with no `embeddedFrom`, that is, one of the library's own rather than a copy inside a
// mix. The tests rely on the order of its parameters: "speed" comes first and "on" second.
m::Effect libraryEffect(std::string id) {
    return m::Effect{std::move(id), std::nullopt, "Pulse", m::EffectRuntime::javascript, "function render(f) {}",
                     {m::EffectParameter_Float{"speed", 0.5, 0.0, 1.0}, m::EffectParameter_Boolean{"on", true}}};
}

// Stands first, so that in the default order of declaration no later test has stored an effect or
// a mix that would fill these lists.
TEST(Library, FirstRunLibraryHasSomethingToStartWith) {
    EXPECT_FALSE(ok(call(engine_wire__effect__effect_list)).items.empty());
    EXPECT_FALSE(ok(call(engine_wire__effect_mix__effect_mix_list)).items.empty());
    EXPECT_FALSE(ok(call(engine_wire__effect_color__effect_color_scheme_read_all)).items.empty());
}

TEST(Library, CreatesGiveFreshIdsAndStoreNothing) {
    const size_t effects = ok(call(engine_wire__effect__effect_list)).items.size();
    // A set drops repeated ids, so three rounds of three creates reach nine entries only when no
    // two ids are equal, not even across kinds.
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.insert(ok(sync(engine_wire__effect__effect_create())).items.at(0).text);
        ids.insert(ok(sync(engine_wire__effect_mix__effect_mix_create())).items.at(0).text);
        ids.insert(ok(sync(engine_wire__effect_color__effect_color_scheme_create())).items.at(0).text);
    }
    EXPECT_EQ(ids.size(), 9u);
    EXPECT_EQ(ok(call(engine_wire__effect__effect_list)).items.size(), effects);
}

TEST(Library, EmbedAndUpdateEmbeddedCopiesKeepMatchingValues) {
    m::Effect e = libraryEffect("fx-update");
    ok(call([&](int64_t p) { engine_wire__effect__effect_write(p, m::test::encode(e)); }));
    // The reply of an embed has a fresh id as its first item and the id of the library effect it
    // came from as its second.
    Node embedded = ok(call([&](int64_t p) { engine_wire__effect__effect_embed(p, m::test::encode(e)); }));
    EXPECT_EQ(embedded.items.at(1).text, "fx-update");
    EXPECT_NE(embedded.items.at(0).text, "fx-update");

    // A mix whose copy has its own values; the library effect then changes its bounds.
    m::Effect copy = e;
    // The copy is built by hand in the shape an embed gives: its own id, and `embeddedFrom` as the
    // link back to the library effect.
    copy.id = embedded.items.at(0).text;
    copy.embeddedFrom = e.id;
    // The copy's "on" is an integer here while the library effect has a boolean of that name, so
    // the update meets one parameter of the same kind and one whose kind differs.
    copy.parameters = {m::EffectParameter_Float{"speed", 0.9, 0.0, 1.0}, m::EffectParameter_Integer{"on", 1, 0, 1}};
    m::EffectMix mix{"mix-update", "M", {m::Layer{"Layer 1", copy, {}, m::Blend::normal}}, std::nullopt, std::nullopt};
    ok(call([&](int64_t p) { engine_wire__effect_mix__effect_mix_write(p, m::test::encode(mix)); }));

    // The new default of 0.1 lies away from the new upper bound of 0.5. The copy's 0.9 must
    // therefore end as 0.5 if it is kept and clamped, and would read 0.1 if it were reset.
    e.parameters = {m::EffectParameter_Float{"speed", 0.1, 0.0, 0.5}, m::EffectParameter_Boolean{"on", true}};
    const Node counts = ok(call([&](int64_t p) { engine_wire__effect__effect_update_embedded_instances(p, m::test::encode(e)); }));
    // One embedded copy was updated, the one in "mix-update".
    EXPECT_EQ(counts.items.at(0).integer, 1);

    // The path down the mix is: item 2 its layers, item 0 the first layer, item 1 that layer's
    // effect, item 5 the effect's parameters.
    const Node read = ok(call([](int64_t p) { engine_wire__effect_mix__effect_mix_read(p, m::test::text("mix-update")); }));
    const Node &params = read.items.at(2).items.at(0).items.at(1).items.at(5);
    // speed kept, clamped to the new bounds; "on" changed kind, so it takes the new default.
    EXPECT_FLOAT_EQ(params.items.at(0).items.at(2).number, 0.5);
    // A parameter starts with the tag of its kind, followed by name and value. Tag 4 shows that
    // the integer gave way to the boolean, and the value is the library effect's true.
    EXPECT_EQ(params.items.at(1).items.at(0).integer, 4);
    EXPECT_TRUE(params.items.at(1).items.at(2).boolean);
}

TEST(Library, EffectFilesRoundTripAndNeverOverwriteOnImport) {
    // The effect is written to a file before it is stored in the library, so the first read meets
    // a free id and the second one a taken id.
    const auto path = tempFile("round.gleffect").string();
    const m::Effect e = libraryEffect("fx-file");
    ok(call([&](int64_t p) { engine_wire__effect__effect_write_to_file(p, m::test::encode(e), m::test::text(path)); }));
    Node read = ok(call([&](int64_t p) { engine_wire__effect__effect_read_from_file(p, m::test::text(path)); }));
    EXPECT_EQ(read.items.at(0).text, "fx-file"); // not in the library yet: the id is kept
    EXPECT_EQ(read.items.at(4).text, e.source);

    // With "fx-file" now stored, the same file has to come back under another id; saving the
    // import then cannot replace the stored effect.
    ok(call([&](int64_t p) { engine_wire__effect__effect_write(p, m::test::encode(e)); }));
    read = ok(call([&](int64_t p) { engine_wire__effect__effect_read_from_file(p, m::test::text(path)); }));
    EXPECT_NE(read.items.at(0).text, "fx-file");
}

TEST(Library, BadFilesAreErrorsNamingTheProblem) {
    struct Case {
        const char *name;
        std::string content;
        const char *expected;
        bool effectFile = false; // else an effect mix file
    };
    // Deeper than any value has, as one bracket after another: a recursive reader runs out of stack.
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    // Each content is broken in one respect, so the expected text shows which check refused it.
    // The truncated one lacks both closing braces. 18446744073709551616 is 2^64, one more than an
    // unsigned 64-bit integer holds, and is reported as a bad "version", while -1 is a proper
    // integer and is reported as damage.
    const Case cases[] = {
        {"not ours", R"({"format": "something-else", "version": 1})", "is not an effect mix file"},
        {"not json", "hello", "is not an effect mix file"},
        {"truncated", R"({"format": "glmix", "version": 1, "effectMix": {"id": "x")", "truncated"},
        {"newer version", R"({"format": "glmix", "version": 99, "effectMix": {}})", "newer version"},
        {"damaged content", R"({"format": "glmix", "version": 1, "effectMix": {"id": 5}})", "damaged"},
        {"too large", std::string(9 * 1024 * 1024, ' '), "too large"},
        {"format not a text", R"({"format": 1, "version": 1, "effectMix": {}})", "is not an effect mix file"},
        {"format an object", R"({"format": {"glmix": 1}, "version": 1, "effectMix": {}})", "is not an effect mix file"},
        {"version a text", R"({"format": "glmix", "version": "1", "effectMix": {}})", "\"version\""},
        {"version a fraction", R"({"format": "glmix", "version": 1.5, "effectMix": {}})", "\"version\""},
        {"version missing", R"({"format": "glmix", "effectMix": {}})", "\"version\""},
        {"version too large for any integer", R"({"format": "glmix", "version": 18446744073709551616, "effectMix": {}})",
         "\"version\""},
        {"version negative", R"({"format": "glmix", "version": -1, "effectMix": {}})", "damaged"},
        {"nested too deep", R"({"format": "glmix", "version": 1, "effectMix": )" + deep + "}", "nested deeper than 64"},
        {"effect nested too deep", R"({"format": "gleffect", "version": 1, "effect": )" + deep + "}",
         "nested deeper than 64", true},
        {"effect version a text", R"({"format": "gleffect", "version": "one", "effect": {}})", "\"version\"", true},
    };
    // Counted before the bad files are read, so the check at the end shows that none of them left
    // a mix in the library.
    const size_t before = ok(call(engine_wire__effect_mix__effect_mix_list)).items.size();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cases of one kind share a file. It is truncated on each write, or the tail of a longer
        // case, such as the 9 MiB one, would remain behind a short one.
        const auto path = tempFile(c.effectFile ? "bad.gleffect" : "bad.glmix").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        const std::string message = error(call([&](int64_t p) {
            if (c.effectFile) engine_wire__effect__effect_read_from_file(p, m::test::text(path));
            else engine_wire__effect_mix__effect_mix_read_from_file(p, m::test::text(path));
        }));
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // The path belongs in the message too, so that it says which file was refused.
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
    // A file that cannot be opened at all must also give a message rather than an empty text.
    EXPECT_NE(error(call([](int64_t p) {
                  engine_wire__effect_mix__effect_mix_read_from_file(p, m::test::text("/nonexistent/x.glmix"));
              })),
              "");
    EXPECT_EQ(ok(call(engine_wire__effect_mix__effect_mix_list)).items.size(), before);
}

// One row that no longer reads (not JSON, nested too deep) hides nothing else of the library.
TEST(Library, UnreadableRowsAreSkippedAndTheRestListed) {
    // Scenes left by other tests would break the exact comparison with {31} below.
    removeAllScenes();
    writeScene(scene(31, "kept"));
    const size_t effects = ok(call(engine_wire__effect__effect_list)).items.size();
    const fs::path file = fs::path(std::getenv("GLIMMERLOOM_DATA_DIR")) / "library.sqlite";
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    for (const char *kind : {"scene", "effect"}) {
        for (const std::string &body : {std::string("not json"), deep}) {
            // The rows go in through a connection of its own while the engine is running, since
            // they have to bypass the engine's own writing to be unreadable.
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            sqlite3_stmt *stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO documents(kind, id, position, body) VALUES(?1, ?2, 1000, ?3)", -1,
                                         &stmt, nullptr),
                      SQLITE_OK);
            // The size of the body keeps the ids apart: "not json" gives "bad-8" and the nested
            // brackets give "bad-600000". The same two ids serve both kinds.
            const std::string id = "bad-" + std::to_string(body.size());
            // `kind` points to a string literal that outlives the statement, so SQLite may use it
            // in place; for the id and the body it is told to make copies.
            sqlite3_bind_text(stmt, 1, kind, -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            // The statement has to be finalized before the close, because `sqlite3_close` refuses
            // to close a connection that still has one.
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
    }
    // Four bad rows are stored by now, two scenes and two effects, and neither list shows them or
    // loses an entry.
    EXPECT_EQ(sceneIds(), std::vector<int64_t>{31});
    EXPECT_EQ(ok(call(engine_wire__effect__effect_list)).items.size(), effects);
    auto s = m::test::encode(scheme());
    // Creating a scene must still find a number of its own with "bad-8" and "bad-600000" among the
    // stored scene ids, and one above the highest readable id, 31.
    const Node created = ok(call([&](int64_t p) { engine_wire__scene__scene_create(p, m::test::text("New"), s); }));
    EXPECT_GT(created.items.at(0).integer, 31);
}

// A device whose stored address has fields of the wrong type is listed, as one never paired.
TEST(Library, ADamagedStoredAddressLeavesTheDeviceListed) {
    m::FixtureDevice d{"dev-addr", "Porch", "WLED", 30, 60, m::FixtureHealth_Ok{}, "", {{"all", 0, 30}}};
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_add(p, m::test::encode(d)); }));
    const fs::path file = fs::path(std::getenv("GLIMMERLOOM_DATA_DIR")) / "library.sqlite";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The inner `json()` makes SQLite store the address as an object; without it `json_set` would
    // store a plain text. Port, IP address and name then each have a type that does not fit: a
    // text, a number and an array.
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE documents SET body = json_set(body, '$.address', "
                           "json('{\"port\":\"eighty\",\"ipAddress\":5,\"name\":[1]}'), '$.type', 'wled') "
                           "WHERE kind = 'fixture_device' AND id = 'dev-addr'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // An UPDATE that matches no row also succeeds, so the count is what proves that the stored
    // device was really damaged.
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);

    const Node devices = ok(call(engine_wire__fixture_device__fixture_device_all));
    EXPECT_TRUE(std::any_of(devices.items.begin(), devices.items.end(),
                            [](const Node &n) { return n.items.at(0).text == "dev-addr"; }));
    // The reply must carry nothing of the damaged address, which the port's text "eighty" would
    // give away.
    const Node address = ok(sync(engine_wire__fixture_device__fixture_device_network_address(m::test::encode(d))));
    EXPECT_EQ(address.toString().find("eighty"), std::string::npos) << address.toString();
    // Deleted again because InvalidSegmentsLeaveTheDeviceUnchanged expects its own device to be
    // the only one.
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_delete(p, m::test::encode(d)); }));
}

TEST(Library, MixDuplicateIsACopyWithoutSceneOrFixture) {
    // The last two fields, 4 and "f", are the scene and the fixture the mix belongs to. Both must
    // be null in the copy, as items 3 and 4.
    m::EffectMix mix{"mix-dup", "D", {}, int64_t{4}, std::string("f")};
    const Node copy = ok(sync(engine_wire__effect_mix__effect_mix_duplicate(m::test::encode(mix))));
    EXPECT_NE(copy.items.at(0).text, "mix-dup");
    EXPECT_EQ(copy.items.at(3).kind, Node::Kind::Null);
    EXPECT_EQ(copy.items.at(4).kind, Node::Kind::Null);
}

TEST(Library, GetColorUsesTheSchemePassed) {
    // This scheme is never written to the library, so the colour in the reply can only come from
    // the argument.
    m::EffectColorScheme s = scheme("unsaved");
    s.roles = {{m::ColorRole::wash, {1, 2, 3}}};
    const Node wash = ok(sync(engine_wire__effect_color__effect_color_scheme_get_color(
        m::test::encode(s), m::test::encode(m::ColorReference{m::ColorRole::wash, std::nullopt}))));
    EXPECT_EQ(wash.items.at(2).integer, 3);
    // The scheme has no colour for the spot role, and the reply is black rather than an error.
    const Node missing = ok(sync(engine_wire__effect_color__effect_color_scheme_get_color(
        m::test::encode(s), m::test::encode(m::ColorReference{m::ColorRole::spot, std::nullopt}))));
    EXPECT_EQ(missing.items.at(0).integer + missing.items.at(1).integer + missing.items.at(2).integer, 0);
}

TEST(Library, OneBindingPerEvent) {
    // The port's unique id has all 64 bits set, the largest unsigned value, which does not fit a
    // signed integer. The event must still be found with it after encoding and storing.
    m::MidiEvent event{m::MidiPortId{"Keys", m::MidiPortUniqueId_Number{~uint64_t{0}}}, 2, 60};
    // Both bindings use the same event, so the second add has to replace the first, and the lookup
    // below gives scene 2.
    for (int64_t scene : {1, 2}) {
        m::MidiBinding b{event, m::MidiAction_ActivateScene{scene}};
        ok(call([&](int64_t p) { engine_wire__midi__midi_binding_add(p, m::test::encode(b)); }));
    }
    const Node found = ok(call([&](int64_t p) { engine_wire__midi__midi_binding_for_event(p, m::test::encode(event)); }));
    EXPECT_EQ(found.items.at(1).items.at(1).integer, 2);
    // Counts the bindings whose event has 60 as its third item; each comparison adds 0 or 1. A
    // lookup alone would not show a second binding left in the list.
    size_t matching = 0;
    for (const auto &b : ok(call(engine_wire__midi__midi_binding_list)).items)
        matching += b.items.at(0).items.at(2).integer == 60;
    EXPECT_EQ(matching, 1u);
    m::MidiBinding stored{event, m::MidiAction_ActivateScene{2}};
    ok(call([&](int64_t p) { engine_wire__midi__midi_binding_remove(p, m::test::encode(stored)); }));
    // An event without a binding is answered with null, not with an error.
    EXPECT_EQ(ok(call([&](int64_t p) { engine_wire__midi__midi_binding_for_event(p, m::test::encode(event)); })).kind,
              Node::Kind::Null);
}

TEST(Library, InvalidSegmentsLeaveTheDeviceUnchanged) {
    m::FixtureDevice d{"dev-1", "Strip", "WLED", 100, 60, m::FixtureHealth_Ok{}, "", {{"all", 0, 100}}};
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_add(p, m::test::encode(d)); }));
    // The stored devices without their health, which is the health thread's live reading: a device
    // without an address turns to "The network address ... is unknown" once that thread has looked.
    const auto storedDevices = [] {
        Node all = ok(call(engine_wire__fixture_device__fixture_device_all));
        for (Node &device : all.items) device.items.erase(device.items.begin() + 5);
        return all.toString();
    };
    // Taken after the add and compared as text after each refused update, so a change in any field
    // but the health is noticed.
    const std::string stored = storedDevices();
    // Ranges are half open: the end is the first light after the segment. On 100 lights {0, 120}
    // ends too late, {10, 10} holds no light, and {0, 60} with {50, 100} share lights 50 to 59.
    // The last one starts before light 0.
    const std::vector<std::vector<m::SegmentDefinition>> invalid = {
        {{"a", 0, 120}},             // past the end
        {{"a", 10, 10}},             // empty
        {{"a", 0, 60}, {"b", 50, 100}}, // overlapping
        {{"a", 50, 100}, {"b", 0, 50}}, // out of order
        {{"a", -1, 10}},
    };
    for (const auto &segments : invalid) {
        m::FixtureDevice changed = d;
        changed.segments = segments;
        error(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_update(p, m::test::encode(changed)); }));
        // Read back: the refused update changed nothing.
        EXPECT_EQ(storedDevices(), stored);
    }
    m::FixtureDevice split = d;
    // The first range ends at 50 and the second starts there, which is no overlap, since the end
    // is not part of the range. Together they cover all 100 lights.
    split.segments = {{"left", 0, 50}, {"right", 50, 100}};
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_update(p, m::test::encode(split)); }));
    const Node devices = ok(call(engine_wire__fixture_device__fixture_device_all));
    // Holds only while no other test leaves a device behind; the count of fixtures below depends
    // on the same.
    ASSERT_EQ(devices.items.size(), 1u);
    EXPECT_EQ(devices.items[0].items.at(7).items.size(), 2u);
    // The split device gives a fixture per segment beside the whole one, with stable ids.
    const Node fixtures = ok(call(engine_wire__fixture__fixture_all));
    // Two segments and the whole device make three. The second listing must match the first
    // exactly, so ids are not made anew on each call.
    EXPECT_EQ(fixtures.items.size(), 3u);
    EXPECT_EQ(ok(call(engine_wire__fixture__fixture_all)).toString(), fixtures.toString());
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_delete(p, m::test::encode(split)); }));
}

// The fixtures of a device's segments: id -> [first light, light count).
std::map<std::string, std::pair<uint64_t, uint64_t>> segmentFixtures(const std::string &device) {
    std::map<std::string, std::pair<uint64_t, uint64_t>> out;
    // `rfind` from position 0 looks at the start of the id alone. The "#" in the prefix keeps out
    // a device whose id merely begins the same, as "dev-10" does with "dev-1". The fixture's item
    // 3 is the first light and item 2 the count, so they are swapped to form the range.
    for (const Node &f : ok(call(engine_wire__fixture__fixture_all)).items)
        if (f.items.at(0).text.rfind(device + "#", 0) == 0)
            out[f.items.at(0).text] = {f.items.at(3).integer, f.items.at(2).integer};
    return out;
}

// The segment ids as the engine has them stored, in segment order, which includes those it
// assigned itself. Empty when the device is not listed.
std::vector<std::string> storedSegmentIds(const std::string &device) {
    std::vector<std::string> ids;
    for (const Node &d : ok(call(engine_wire__fixture_device__fixture_device_all)).items)
        if (d.items.at(0).text == device)
            for (const Node &s : d.items.at(7).items) ids.push_back(s.items.at(3).text);
    return ids;
}

// A segment's fixture stays on its lights through a split before it and the removal of
// a neighbour; a removed segment's fixture is gone rather than moved onto other lights.
TEST(Library, SegmentFixturesFollowTheirSegmentsThroughEdits) {
    m::FixtureDevice d{"dev-ids", "Strip", "WLED", 100, 60, m::FixtureHealth_Ok{}, "",
                       {{"a", 0, 40}, {"b", 40, 70}, {"c", 70, 100}}};
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_add(p, m::test::encode(d)); }));
    // Added without ids: numbered by position, as their fixtures were called before.
    EXPECT_EQ(storedSegmentIds(d.id), (std::vector<std::string>{"0", "1", "2"}));
    using Range = std::pair<uint64_t, uint64_t>;
    // Segment "c" runs from light 70 up to 100, hence 30 lights from 70 on.
    EXPECT_EQ(segmentFixtures(d.id).at("dev-ids#2"), (Range{70, 30}));

    // The first segment split, as the details pane sends it: the new half without an id.
    m::FixtureDevice split = d;
    // The halves take lights 0 to 19 and 20 to 39. The first keeps id "0", and the empty id asks
    // the engine for a new one. "b" and "c" move one place down the list but send their old ids
    // along.
    split.segments = {{"a", 0, 20, "0"}, {"", 20, 40, ""}, {"b", 40, 70, "1"}, {"c", 70, 100, "2"}};
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_update(p, m::test::encode(split)); }));
    const auto ids = storedSegmentIds(d.id);
    ASSERT_EQ(ids.size(), 4u);
    // The new id may be none of those in use, nor "3", the number that plain counting would give
    // the fourth segment.
    EXPECT_TRUE(ids[1] != "0" && ids[1] != "1" && ids[1] != "2" && ids[1] != "3") << ids[1];
    auto fixtures = segmentFixtures(d.id);
    // "b" is now third in the list, yet "dev-ids#1" still has its lights 40 to 69. With ids taken
    // from the position, that fixture would have jumped to the new half.
    EXPECT_EQ(fixtures.at("dev-ids#1"), (Range{40, 30}));
    EXPECT_EQ(fixtures.at("dev-ids#2"), (Range{70, 30}));
    EXPECT_EQ(fixtures.at("dev-ids#" + ids[1]), (Range{20, 20}));

    // "b" removed, its range handed to the half before it.
    m::FixtureDevice removed = d;
    // The half now covers lights 20 to 69 and is sent with the id the engine gave it, which marks
    // it as the same segment. No segment has the id "1" any more.
    removed.segments = {{"a", 0, 20, "0"}, {"", 20, 70, ids[1]}, {"c", 70, 100, "2"}};
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_update(p, m::test::encode(removed)); }));
    fixtures = segmentFixtures(d.id);
    EXPECT_EQ(fixtures.count("dev-ids#1"), 0u);
    EXPECT_EQ(fixtures.at("dev-ids#2"), (Range{70, 30}));

    // Ids that are not ids are refused, and the device stays as it was.
    const auto before = storedSegmentIds(d.id);
    // Besides the repeated "0", the refused ids are one containing "#", which separates device and
    // segment in a fixture's id, one of 33 characters, and one outside ASCII.
    for (const std::string &bad : {std::string("0"), std::string("a#b"), std::string(33, 'x'), std::string("é")}) {
        SCOPED_TRACE(bad);
        m::FixtureDevice changed = removed;
        changed.segments[2].id = bad; // "0" repeats the first segment's id
        EXPECT_FALSE(error(call([&](int64_t p) {
                               engine_wire__fixture_device__fixture_device_update(p, m::test::encode(changed));
                           })).empty());
        EXPECT_EQ(storedSegmentIds(d.id), before);
    }
    ok(call([&](int64_t p) { engine_wire__fixture_device__fixture_device_delete(p, m::test::encode(d)); }));
}

TEST(Library, DiscoveryFindsNothingAndEnds) {
    // The port receives the discovery's stream and is handed over as text. With nothing found, its
    // one item is the message that closes the stream.
    const int64_t sink = gltest::openPort();
    ok(call([&](int64_t p) { engine_wire__fixture_discovery__start_discovery(p, m::test::text(std::to_string(sink))); }));
    ok(call(engine_wire__fixture_discovery__stop_discovery));
    const auto items = gltest::waitFor(sink, 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].isMessage(GL_ACTION_CLOSE_STREAM));
}

// Written by one process, read by a second one started on the same data directory.
TEST(Library, StoredDataSurvivesARestart) {
    // This branch runs in the second process, where the variable is set by the command below. It
    // only reads what the first process stored, and returns before it could start another process.
    if (std::getenv("GL_TEST_DATA_DIR")) {
        const Node read = ok(call([](int64_t p) { engine_wire__scene__scene_read(p, 4242); }));
        EXPECT_EQ(read.items.at(1).text, "persisted");
        EXPECT_EQ(ok(call(engine_wire__scene__scene_active_scene_id)).integer, 4242);
        return;
    }
    writeScene(scene(4242, "persisted"));
    ok(call([](int64_t p) { engine_wire__scene__scene_activate_by_id(p, 4242); }));
    gltest::drainWorker();
    // The link is resolved here because within the shell that runs the command, /proc/self would
    // no longer mean this binary.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The quotes keep a path with spaces in one piece. The filter limits the second process to
    // this test, so its exit status speaks for this test and for starting the engine on the
    // directory.
    const std::string command = "GL_TEST_DATA_DIR='" + std::string(std::getenv("GLIMMERLOOM_DATA_DIR")) + "' '" + self +
                                "' --gtest_filter=Library.StoredDataSurvivesARestart > /dev/null 2>&1";
    // While this engine runs the directory is its own: a second one is refused.
    EXPECT_NE(std::system(command.c_str()), 0);
    // Stopping the engine gives the directory free. The same command must then succeed, which
    // shows that the running engine was the reason for the refusal before.
    ok(call(engine_wire__initialize__shutdown_engine));
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Started again so that whatever runs after this test in the same process finds a working
    // engine.
    ok(call(engine_wire__initialize__initialize_engine));
}

} // namespace
