// The stored form reads back to the same values, keeps map order, survives
// numbers JSON cannot spell, and rejects damaged data with a FormatError.
#include "model/json.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace gl::model {
namespace {

using namespace test;
using nlohmann::json;

// Checks the stored JSON form of the model by writing values out and reading them back. The usual
// path is json(value), dumpJson to text, parseJson, then fromJson, with the result compared to the
// starting value. Tests about old or damaged data instead hand fromJson a JSON value that was
// written by hand or edited from a good sample. The sample functions supply the values, and some
// tests rely on what sits at a given index.
template <typename T>
void expectStoredRoundTrips(const std::vector<T> &values) {
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        const std::string stored = dumpJson(json(values[i]));
        // Comparing after a pass through text also covers the writer and parser. On a failure the
        // stored text is printed along with the sample's number.
        EXPECT_EQ(fromJson<T>(parseJson(stored)), values[i]) << stored;
    }
}

TEST(ModelJson, StoredValuesRoundTrip) {
    expectStoredRoundTrips(sampleScenes());
    expectStoredRoundTrips(sampleEffects());
    expectStoredRoundTrips(sampleMixes());
    expectStoredRoundTrips(sampleSchemes());
    expectStoredRoundTrips(sampleDevices());
    expectStoredRoundTrips(sampleBindingsMidi());
    expectStoredRoundTrips(sampleAudioConfigs());
    // One whole number and one with a fraction, so both are read back into the same kind of field.
    expectStoredRoundTrips(std::vector<UIConfig>{{1280, 800.5}});
}

// Devices stored before segments had ids: each segment reads with the number of its
// position, the id its fixture had (`<device>#<index>`).
TEST(ModelJson, SegmentsStoredWithoutIdsReadWithTheirPositions) {
    const json stored = json::parse(R"({"id": "wled-1", "name": "Strip", "model": "WLED", "lightCount": 60, "fps": 42,
        "health": {"type": "ok"}, "extraText": "",
        "segments": [{"name": "", "start": 0, "end": 20}, {"name": "Top", "start": 20, "end": 45},
                     {"name": "", "start": 45, "end": 60}]})");
    const auto device = fromJson<FixtureDevice>(stored);
    // This stops the test on a wrong count, since the indexing below would otherwise run past the
    // end.
    ASSERT_EQ(device.segments.size(), 3u);
    EXPECT_EQ(device.segments[0].id, "0");
    EXPECT_EQ(device.segments[1].id, "1");
    EXPECT_EQ(device.segments[2].id, "2");
    // Comparing the whole segment shows that filling in the id leaves the stored name and range
    // alone.
    EXPECT_EQ(device.segments[1], (SegmentDefinition{"Top", 20, 45, "1"}));
}

// A plain nlohmann object sorts its keys, so order would be lost if these maps were stored as
// objects. They are stored as arrays of key and value pairs instead.
TEST(ModelJson, MapOrderSurvivesStorage) {
    const Scene scene = sampleScenes()[0];
    const Scene back = fromJson<Scene>(parseJson(dumpJson(json(scene))));
    ASSERT_EQ(back.fixtures.size(), 2u);
    EXPECT_EQ(back.fixtures[0].first, "f-b");
    EXPECT_EQ(back.effectMixes[1].first, "f-c");
    EXPECT_EQ(back.colorScheme.roles[0].first, ColorRole::strobe);
}

// JSON has no spelling for these, and nlohmann would write each as null, which loses which one it
// was. The shared round trip helper cannot be used because NaN does not equal itself.
TEST(ModelJson, NonFiniteNumbersSurvive) {
    Effect effect;
    effect.parameters = {EffectParameter_Float{"nan", std::nan(""), -INFINITY, INFINITY}};
    const auto back = fromJson<Effect>(parseJson(dumpJson(json(effect))));
    const auto &f = std::get<EffectParameter_Float>(back.parameters[0]);
    EXPECT_TRUE(std::isnan(f.value));
    EXPECT_EQ(f.min, -INFINITY);
    EXPECT_EQ(f.max, INFINITY);
}

TEST(ModelJson, InvalidUtf8IsStoredReplacedInsteadOfFailing) {
    Scene scene;
    // The byte C3 opens a two-byte character whose second byte is absent. By default nlohmann
    // throws when dumping such text; here it must come back as the replacement character U+FFFD,
    // the bytes EF BF BD.
    scene.name = std::string("bad \xC3", 5);
    std::string stored;
    EXPECT_NO_THROW(stored = dumpJson(json(scene)));
    EXPECT_EQ(fromJson<Scene>(parseJson(stored)).name, "bad \xEF\xBF\xBD");
}

TEST(ModelJson, DamagedDataIsAFormatError) {
    const json scene = json(sampleScenes()[0]);
    const json device = json(sampleDevices()[1]);
    const json binding = json(sampleBindingsMidi()[0]);
    // Takes the JSON by value, so each edit works on its own copy and the good samples stay intact
    // for the next case.
    auto edited = [](json j, auto &&edit) {
        edit(j);
        return j;
    };
    struct Case {
        const char *what;
        // The read is deferred so that it throws inside EXPECT_THROW, not while the table is being
        // built.
        std::function<void()> read;
    };
    const std::vector<Case> cases = {
        {"not an object", [] { fromJson<Scene>(json::array()); }},
        {"missing field", [&] { fromJson<Scene>(edited(scene, [](json &j) { j.erase("name"); })); }},
        {"wrong type", [&] { fromJson<Scene>(edited(scene, [](json &j) { j["id"] = "7"; })); }},
        {"fractional id", [&] { fromJson<Scene>(edited(scene, [](json &j) { j["id"] = 1.5; })); }},
        {"bad pair", [&] { fromJson<Scene>(edited(scene, [](json &j) { j["fixtures"][0].push_back(1); })); }},
        {"unknown role", [&] {
             fromJson<Scene>(edited(scene, [](json &j) { j["colorScheme"]["roles"][0][0] = "ultraviolet"; }));
         }},
        {"channel out of range", [&] {
             // 256 is one past the largest value of a colour channel, 255.
             fromJson<Scene>(edited(scene, [](json &j) { j["colorScheme"]["roles"][0][1]["r"] = 256; }));
         }},
        {"negative channel", [&] {
             fromJson<Scene>(edited(scene, [](json &j) { j["colorScheme"]["roles"][0][1]["g"] = -1; }));
         }},
        {"unknown blend", [&] {
             fromJson<Scene>(edited(scene, [](json &j) { j["effectMixes"][0][1]["layers"][0]["blend"] = "multiply"; }));
         }},
        {"unknown binding", [&] {
             fromJson<Scene>(edited(scene, [](json &j) {
                 j["effectMixes"][0][1]["layers"][0]["transforms"][0]["binding"]["type"] = "snare";
             }));
         }},
        {"case without type", [&] {
             fromJson<Scene>(edited(scene, [](json &j) {
                 j["effectMixes"][0][1]["layers"][0]["effect"]["parameters"][0].erase("type");
             }));
         }},
        {"health case", [&] { fromJson<FixtureDevice>(edited(device, [](json &j) { j["health"]["type"] = "bad"; })); }},
        {"light count too large", [&] {
             // 1LL << 31 is 2147483648, one more than a signed 32-bit integer can hold.
             fromJson<FixtureDevice>(edited(device, [](json &j) { j["lightCount"] = 1LL << 31; }));
         }},
        {"note out of range", [&] {
             fromJson<MidiBinding>(edited(binding, [](json &j) { j["event"]["note"] = 300; }));
         }},
        {"negative port number", [&] {
             fromJson<MidiBinding>(edited(binding, [](json &j) {
                 // nlohmann makes an object from a braced list of pairs that start with strings.
                 // Replacing the whole id means the case does not depend on which kind the sample
                 // holds.
                 j["event"]["port"]["uniqueId"] = {{"type", "number"}, {"field0", -1}};
             }));
         }},
        {"not JSON", [] { parseJson("{\"id\": "); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Just FormatError passes, so an exception of nlohmann's own that escapes the reader fails
        // the case.
        EXPECT_THROW(c.read(), FormatError);
    }
}

// The largest unsigned 64-bit number does not fit a signed integer, and a double would round it to
// 2 to the power 64. It is checked first in the JSON value and then after a trip through text.
TEST(ModelJson, FullRangeUnsignedPortNumberIsStoredExactly) {
    const MidiBinding b = sampleBindingsMidi()[1];
    const json j = json(b);
    EXPECT_EQ(j["event"]["port"]["uniqueId"]["field0"].get<uint64_t>(), kMaxU64);
    EXPECT_EQ(fromJson<MidiBinding>(parseJson(dumpJson(j))), b);
}

} // namespace
} // namespace gl::model
