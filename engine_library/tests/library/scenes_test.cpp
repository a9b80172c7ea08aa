/*
 * Exercises the scene entry points of the engine and compares their replies with what is stored
 * and what is playing. A request goes through call(), which waits for the reply, and ok() or
 * error() then unwraps it. Replies are read by position: in a scene, item 0 is the id, 1 the name,
 * 2 the fixtures and 3 the effect mixes. The tests share one engine, so stored scenes, MIDI
 * bindings and the playing scene outlive a test unless something removes them.
 */
#include "playback/scene_state.hpp"
#include "support.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <set>

namespace {

using namespace libtest;

// Clears before a test instead of after it, so scenes left by a test that stopped at a failed
// assertion are gone too. The deletes go through the engine, which also drops the bindings of
// those scenes.
class Scenes : public ::testing::Test {
protected:
    void SetUp() override { removeAllScenes(); }
};

int64_t createdId() {
    auto scheme = m::test::encode(libtest::scheme());
    return ok(call([&](int64_t p) { engine_wire__scene__scene_create(p, m::test::text("New"), scheme); }))
        .items.at(0)
        .integer;
}

TEST_F(Scenes, CreateGivesFreshIdsAndStoresNothing) {
    std::set<int64_t> ids;
    // A repeated id would collapse in the set and leave fewer than five.
    for (int i = 0; i < 5; ++i) ids.insert(createdId());
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_TRUE(sceneIds().empty());
}

TEST_F(Scenes, WriteListReadInStoredOrder) {
    writeScene(scene(3, "c"));
    writeScene(scene(1, "a"));
    writeScene(scene(3, "c renamed")); // replaces in place
    // Scene 3 keeps the place of its first write: a rewrite that appended would give {1, 3}, and
    // sorting by id would as well.
    EXPECT_EQ(sceneIds(), (std::vector<int64_t>{3, 1}));
    const Node read = ok(call([](int64_t p) { engine_wire__scene__scene_read(p, 3); }));
    EXPECT_EQ(read.items.at(1).text, "c renamed");
    EXPECT_NE(error(call([](int64_t p) { engine_wire__scene__scene_read(p, 99); })), "");
}

TEST_F(Scenes, ReorderLosesNoScene) {
    for (int64_t id : {1, 2, 3}) writeScene(scene(id, std::to_string(id)));
    auto *ids = engine_cst_new_list_prim_i_64_strict(3);
    ids->ptr[0] = 3;
    ids->ptr[1] = 3;  // repeated
    ids->ptr[2] = 42; // unknown
    ok(call([&](int64_t p) { engine_wire__scene__scene_reorder(p, ids); }));
    // From {1, 2, 3} and the request {3, 3, 42}, scene 3 moves to the front once, 42 is ignored,
    // and the unnamed 1 and 2 follow in their old order.
    EXPECT_EQ(sceneIds(), (std::vector<int64_t>{3, 1, 2}));
}

TEST_F(Scenes, FixtureEditsReturnTheChangedSceneWithoutStoringIt) {
    const m::Scene stored = scene(5, "s");
    writeScene(stored);
    Node added = ok(call([&](int64_t p) {
        engine_wire__scene__scene_add_fixture(p, m::test::encode(stored), m::test::text("f1"));
    }));
    EXPECT_EQ(keys(added.items.at(2)), std::vector<std::string>{"f1"});

    // The edit calls work on the scene they are given and the add above stored nothing, so the
    // fixture has to be put into the argument by hand.
    m::Scene withFixture = stored;
    withFixture.fixtures = {{"f1", m::FixtureState{std::nullopt, 1.0, true}}};
    m::EffectMix mix{"mix-a", "A", {}, std::nullopt, std::nullopt};
    Node mixed = ok(call([&](int64_t p) {
        engine_wire__scene__scene_update_fixture_effect_mix(p, m::test::encode(withFixture), m::test::text("f1"),
                                                             m::test::encode(mix));
    }));
    EXPECT_EQ(keys(mixed.items.at(3)), std::vector<std::string>{"f1"});
    // The path is fixtures, first [key, value] pair, its value, first field. That field went in as
    // nullopt, so the update must set the reference on the fixture as well as add the mix under
    // "f1".
    EXPECT_EQ(mixed.items.at(2).items.at(0).items.at(1).items.at(0).text, "mix-a"); // effectMixId

    Node removed = ok(call([&](int64_t p) {
        engine_wire__scene__scene_remove_fixture(p, m::test::encode(withFixture), m::test::text("f1"));
    }));
    EXPECT_TRUE(removed.items.at(2).items.empty());

    const Node read = ok(call([](int64_t p) { engine_wire__scene__scene_read(p, 5); }));
    EXPECT_TRUE(read.items.at(2).items.empty()) << "edits must not be stored";
}

TEST_F(Scenes, DeletingTheActiveSceneClearsItAndItsBindings) {
    writeScene(scene(7, "active"));
    writeScene(scene(8, "other"));
    ok(call([](int64_t p) { engine_wire__scene__scene_activate_by_id(p, 7); }));
    EXPECT_EQ(ok(call(engine_wire__scene__scene_active_scene_id)).integer, 7);

    m::MidiPortId port{"Pads", m::MidiPortUniqueId_String{"pads-1"}};
    // Note 1 activates scene 7, which is deleted below, and note 2 activates scene 8, which is
    // kept.
    for (auto [note, target] : {std::pair<uint8_t, int64_t>{1, 7}, {2, 8}}) {
        m::MidiBinding b{m::MidiEvent{port, 0, note}, m::MidiAction_ActivateScene{target}};
        ok(call([&](int64_t p) { engine_wire__midi__midi_binding_add(p, m::test::encode(b)); }));
    }
    ok(call([](int64_t p) {
        engine_wire__scene__scene_delete(p, m::test::encode(scene(7, "active")));
    }));
    EXPECT_EQ(ok(call(engine_wire__scene__scene_active_scene_id)).kind, Node::Kind::Null);
    const Node bindings = ok(call(engine_wire__midi__midi_binding_list));
    // Counts the bindings of the whole engine, so a test that leaves one behind on a surviving
    // scene breaks this. It has to stop the test, as the next line indexes the first item.
    ASSERT_EQ(bindings.items.size(), 1u);
    EXPECT_EQ(bindings.items[0].items.at(1).items.at(1).integer, 8); // the binding to scene 8 stays
    EXPECT_EQ(sceneIds(), std::vector<int64_t>{8});
}

// A binding of the scene that cannot be removed fails the delete as a whole: the scene, the
// binding and the active scene all stay as they were.
TEST_F(Scenes, DeleteThatCannotRemoveABindingChangesNothing) {
    writeScene(scene(9, "guarded"));
    ok(call([](int64_t p) { engine_wire__scene__scene_activate_by_id(p, 9); }));
    m::MidiBinding b{m::MidiEvent{m::MidiPortId{"Pads", m::MidiPortUniqueId_String{"pads-1"}}, 0, 9},
                     m::MidiAction_ActivateScene{9}};
    ok(call([&](int64_t p) { engine_wire__midi__midi_binding_add(p, m::test::encode(b)); }));
    // Compared with the count after the failed delete, so the check does not depend on how many
    // bindings exist.
    const size_t bindings = ok(call(engine_wire__midi__midi_binding_list)).items.size();

    const std::string file = std::string(std::getenv("GLIMMERLOOM_DATA_DIR")) + "/library.sqlite";
    // Opens a connection of its own to the engine's database file and closes it after each
    // statement. A failed ASSERT in here leaves only the lambda, not the test.
    const auto onLibrary = [&](const char *sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // The trigger is part of the database schema, so it also fires for deletes on the engine's
    // connection. RAISE(ABORT) undoes just the failing statement; anything the delete changed
    // before it must be rolled back by the engine, which is what the checks below establish.
    onLibrary("CREATE TRIGGER keep_bindings BEFORE DELETE ON documents WHEN old.kind = 'midi_binding'"
              " BEGIN SELECT RAISE(ABORT, 'bindings are kept'); END");
    const std::string message = error(call([](int64_t p) {
        engine_wire__scene__scene_delete(p, m::test::encode(scene(9, "guarded")));
    }));
    // Dropped before any check: it would otherwise stay in the file and block the binding removal
    // at the end of this test and the clean-up of later ones.
    onLibrary("DROP TRIGGER keep_bindings");
    EXPECT_NE(message.find("bindings are kept"), std::string::npos) << message;
    EXPECT_EQ(sceneIds(), std::vector<int64_t>{9});
    EXPECT_EQ(ok(call(engine_wire__scene__scene_active_scene_id)).integer, 9);
    EXPECT_EQ(ok(call(engine_wire__midi__midi_binding_list)).items.size(), bindings);
    ok(call([&](int64_t p) { engine_wire__midi__midi_binding_remove(p, m::test::encode(b)); }));
}

TEST_F(Scenes, RunThenActivateKeepsTheEditedState) {
    writeScene(scene(9, "stored"));
    ok(call([](int64_t p) { engine_wire__scene__scene_run(p, m::test::encode(scene(9, "edited"))); }));
    // Scene 9 is already playing with unsaved edits, so activating the same id must not replace
    // them with the stored version.
    ok(call([](int64_t p) { engine_wire__scene__scene_activate_by_id(p, 9); }));
    const auto playing = gl::library::PlayingScene::instance().scene();
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->name, "edited");

    // Unlike activation, a load replaces what plays even when the id is the same.
    ok(call([](int64_t p) { engine_wire__scene__scene_load(p, m::test::encode(scene(9, "stored"))); }));
    EXPECT_EQ(gl::library::PlayingScene::instance().scene()->name, "stored");
}

TEST_F(Scenes, UpdatingEmbeddedCopiesRecompilesTheStoredPlayingSceneAndLeavesUnsavedEditsAlone) {
    const m::Effect library{"fx-live", std::nullopt, "Live", m::EffectRuntime::javascript, "function render(f) {}", {}};
    // The copy has an id of its own and points to the library effect through embeddedFrom. The
    // updates below name only "fx-live", so that link is how the copy is found.
    m::Effect copy = library;
    copy.id = "embedded-live";
    copy.embeddedFrom = library.id;
    m::Scene stored = scene(21, "stored");
    stored.fixtures = {{"f1", m::FixtureState{std::nullopt, 1.0, true}}};
    stored.effectMixes = {{"f1", m::EffectMix{"mix-live", "M", {m::Layer{"L", copy, {}, m::Blend::normal}}, 21, "f1"}}};
    writeScene(stored);
    // Returns a text when nothing plays, so the comparison fails with a readable message instead
    // of dereferencing null.
    auto playingSource = [] {
        const auto playing = gl::library::PlayingScene::instance().scene();
        return playing ? playing->effectMixes.at(0).second.layers.at(0).effect->source : std::string("nothing plays");
    };
    auto update = [](std::string source) {
        m::Effect e{"fx-live", std::nullopt, "Live", m::EffectRuntime::javascript, std::move(source), {}};
        ok(call([&](int64_t p) { engine_wire__effect__effect_update_embedded_instances(p, m::test::encode(e)); }));
    };

    // Playing what is stored: it follows the update.
    ok(call([](int64_t p) { engine_wire__scene__scene_activate_by_id(p, 21); }));
    update("function render(f) { return [[1, 2, 3]]; }");
    EXPECT_EQ(playingSource(), "function render(f) { return [[1, 2, 3]]; }");

    // Playing unsaved edits: they stay as they are; the stored scene is updated.
    m::Scene edited = stored;
    edited.name = "edited";
    ok(call([&](int64_t p) { engine_wire__scene__scene_run(p, m::test::encode(edited)); }));
    update("function render(f) { return [[4, 5, 6]]; }");
    const auto playing = gl::library::PlayingScene::instance().scene();
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->name, "edited");
    EXPECT_EQ(playingSource(), "function render(f) {}");
    const Node read = ok(call([](int64_t p) { engine_wire__scene__scene_read(p, 21); }));
    // Searches the whole reply as text, which spares a long path down to the layer's source.
    EXPECT_NE(read.toString().find("[[4, 5, 6]]"), std::string::npos) << read.toString();
}

TEST_F(Scenes, DuplicateHasItsOwnIdAndIsNotStored) {
    writeScene(scene(11, "original"));
    const Node copy = ok(call([](int64_t p) {
        engine_wire__scene__scene_duplicate(p, m::test::encode(scene(11, "original")), m::test::text("copy"));
    }));
    EXPECT_NE(copy.items.at(0).integer, 11);
    EXPECT_EQ(copy.items.at(1).text, "copy");
    // The copy comes back only in the reply; the library still lists the original alone.
    EXPECT_EQ(sceneIds(), std::vector<int64_t>{11});
}

TEST_F(Scenes, ActivatingAnUnknownSceneIsAnError) {
    EXPECT_NE(error(call([](int64_t p) { engine_wire__scene__scene_activate_by_id(p, 12345); })), "");
}

} // namespace
