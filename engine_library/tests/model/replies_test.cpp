// Reply forms as the host's decoders read them: field counts and order, union
// tags, integers versus doubles, null for absent values and the typed-list kinds.
#include "model/replies.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace gl::model {
namespace {

using namespace test;

// Compares replies built from model values with their expected text. Each test fills a table of
// cases, toReply or a special reply function builds the reply, and describe turns it into a string
// that must match exactly. The notation keeps apart what a decoder would: a double has a decimal
// point, an absent value is null, and a typed list carries its element type, as in i32[3, 4].
// Structs appear as lists of their fields in order, and a union as a list that starts with its
// tag.
struct ReplyCase {
    const char *what;
    // Held by value and built along with the table. The cases arrive through a braced list, which
    // copies its elements into the vector, so Reply must be copyable.
    Reply reply;
    // The match is on the whole string, so spacing and the difference between 1 and 1.0 both
    // count.
    const char *expected;
};

void expectReplies(const std::vector<ReplyCase> &cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong case by its
    // label.
    for (const auto &c : cases) EXPECT_EQ(describe(c.reply), c.expected) << c.what;
}

// A mix with no layers and neither optional set, which reads as ["m", "M", [], null, null]. It
// keeps the scene case below short.
const EffectMix kBareMix{"m", "M", {}, std::nullopt, std::nullopt};

TEST(ModelReplies, ScenesAndFixtureStates) {
    // The è is given as its two UTF-8 bytes. A hex escape runs on for as long as hex digits
    // follow, so it ends here because the next letter is n; a letter from a to f would be
    // swallowed. The expected text holds the character itself, since escapes do not work in a raw
    // string.
    Scene scene{7, "Sc\xC3\xA8ne", {{"f", FixtureState{"m", 0.5, true}}}, {{"f", kBareMix}},
                EffectColorScheme{"c", "C", {{ColorRole::strobe, {1, 2, 3}}}}};
    // Map entries become two-item lists of key and value, and the strobe role becomes 3. An empty
    // scene still sends empty lists and texts, not null. The state without a mix is given
    // brightness 1 and must print 1.0, which shows the field travels as a double whatever its
    // value.
    expectReplies({
        {"scene", toReply(scene),
         R"([7, "Scène", [["f", ["m", 0.5, true]]], [["f", ["m", "M", [], null, null]]], ["c", "C", [[3, [1, 2, 3]]]]])"},
        {"empty scene", toReply(Scene{}), R"([0, "", [], [], ["", "", []]])"},
        {"state without mix", toReply(FixtureState{std::nullopt, 1, false}), "[null, 1.0, false]"},
        {"scene items", toReply(std::vector<SceneItem>{{1, "a"}, {-2, "b"}}), R"([[1, "a"], [-2, "b"]])"},
    });
}

TEST(ModelReplies, EffectMixesLayersAndEffects) {
    // Scene id 0 is present and must be sent as 0; a conversion that tested the number instead of
    // its presence would send null. The absent effect does become null, and the blend darken is
    // sent as 6.
    EffectMix mix{"m", "M", {Layer{"L", std::nullopt, {}, Blend::darken}}, 0, "x"};
    Layer withEffect{"L", Effect{"e", std::nullopt, "E", EffectRuntime::javascript, "src", {}}, {}, Blend::normal};
    // Has embeddedFrom set, where the effect above leaves it out, so the second field is seen both
    // as a text and as null.
    Effect embedded{"e", "lib", "E", EffectRuntime::wgsl, "", {EffectParameter_Boolean{"b", false}}};
    // Enums are bare integers, as with the runtimes 1 and 0 here, while a union such as the
    // boolean parameter is a list led by its tag, 4. The time 1700000000123456 is far beyond 32
    // bits and must stay a whole integer.
    expectReplies({
        {"mix with zero scene id", toReply(mix), R"(["m", "M", [["L", null, [], 6]], 0, "x"])"},
        {"layer with effect", toReply(withEffect), R"(["L", ["e", null, "E", 1, "src", []], [], 0])"},
        {"embedded effect", toReply(embedded), R"(["e", "lib", "E", 0, "", [[4, "b", false]]])"},
        {"effect item", toReply(EffectItem{"i", "n", true, -1, 5}), R"(["i", "n", true, -1, 5])"},
        {"mix item", toReply(EffectMixItem{"i", "n", 1700000000123456, 2}), R"(["i", "n", 1700000000123456, 2])"},
    });
}

TEST(ModelReplies, EveryUnionCaseCarriesItsTagAndFields) {
    // The middle part of the modifier is missing on purpose: it must leave a null in its place,
    // giving [0.5, null, -120.0], so that the hue does not move up a position.
    const ColorReference wash{ColorRole::wash, ColorModifier{0.5, std::nullopt, -120}};
    // A case without fields is still a list, so beat is [0] and not 0. Unions nest with a tag at
    // each level: in [2, [1, "x"]] the 2 is the status and the 1 is the error inside it. The float
    // parameter prints its limits as -1.0 and 2.0 while the integer one prints -5 and 10. An
    // unsigned port number is sent as signed with the same bits, so the largest one reads -1.
    // Inserting an alternative in the middle of a variant shifts the tags after it and breaks
    // these cases.
    expectReplies({
        {"rgb colour", toReply(EffectColor{RgbColor{1, 2, 255}}), "[0, [1, 2, 255]]"},
        {"reference", toReply(EffectColor{wash}), "[1, [5, [0.5, null, -120.0]]]"},
        {"reference without modifier", toReply(EffectColor{ColorReference{}}), "[1, [0, null]]"},

        {"colour parameter", toReply(EffectParameter{EffectParameter_Color{"c", RgbColor{1, 2, 3}}}),
         R"([0, "c", [0, [1, 2, 3]]])"},
        {"palette", toReply(EffectParameter{EffectParameter_Palette{"p", {RgbColor{}, wash}}}),
         R"([1, "p", [[0, [0, 0, 0]], [1, [5, [0.5, null, -120.0]]]]])"},
        {"empty palette", toReply(EffectParameter{EffectParameter_Palette{"p", {}}}), R"([1, "p", []])"},
        {"float", toReply(EffectParameter{EffectParameter_Float{"f", 0.5, -1, 2}}), R"([2, "f", 0.5, -1.0, 2.0])"},
        {"integer", toReply(EffectParameter{EffectParameter_Integer{"i", -1, -5, 10}}), R"([3, "i", -1, -5, 10])"},
        {"boolean", toReply(EffectParameter{EffectParameter_Boolean{"b", true}}), R"([4, "b", true])"},

        {"compile error", toReply(EffectError{EffectError_CompileError{"e", "boom", {3, 4}}}),
         R"([0, "e", "boom", i32[3, 4]])"},
        {"runtime error", toReply(EffectError{EffectError_RuntimeError{"e", "m", {}}}), R"([1, "e", "m", i32[]])"},
        {"internal error", toReply(EffectError{EffectError_InternalError{"e", "m"}}), R"([2, "e", "m"])"},
        {"runtime exceeded", toReply(EffectError{EffectError_RuntimeExceeded{"e"}}), R"([3, "e"])"},
        {"parked", toReply(EffectError{EffectError_EffectParked{"e"}}), R"([4, "e"])"},

        {"step", toReply(Interpolation{Interpolation_Step{0.25}}), "[0, 0.25]"},
        {"linear", toReply(Interpolation{Interpolation_Linear{}}), "[1]"},
        {"cosine", toReply(Interpolation{Interpolation_Cosine{}}), "[2]"},
        {"catmull-rom", toReply(Interpolation{Interpolation_CatmullRom{}}), "[3]"},
        {"bezier", toReply(Interpolation{Interpolation_Bezier{0.875}}), "[4, 0.875]"},
        {"stroke bezier", toReply(Interpolation{Interpolation_StrokeBezier{0.25, 0.75}}), "[5, 0.25, 0.75]"},

        {"custom", toReply(CurveParameters{CurveParameters_Custom{}}), "[0]"},
        {"low pass", toReply(CurveParameters{CurveParameters_LowPass{0.25, 0.5, 0, 1}}), "[1, 0.25, 0.5, 0.0, 1.0]"},
        {"high pass", toReply(CurveParameters{CurveParameters_HighPass{1, 2, 3, 4}}), "[2, 1.0, 2.0, 3.0, 4.0]"},
        {"band pass", toReply(CurveParameters{CurveParameters_BandPass{1, 2, 3, 4, 5, 6}}),
         "[3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0]"},

        {"beat", toReply(Binding{Binding_Beat{}}), "[0]"},
        {"downbeat", toReply(Binding{Binding_Downbeat{}}), "[1]"},
        {"eq high", toReply(Binding{Binding_EqHigh{EqBindingOption::average2}}), "[2, 2]"},
        {"eq mid high", toReply(Binding{Binding_EqMidHigh{EqBindingOption::average5}}), "[3, 5]"},
        {"eq mid low", toReply(Binding{Binding_EqMidLow{EqBindingOption::instant}}), "[4, 0]"},
        {"eq low", toReply(Binding{Binding_EqLow{EqBindingOption::average1}}), "[5, 1]"},
        {"highs", toReply(Binding{Binding_Highs{}}), "[6]"},
        {"mid highs", toReply(Binding{Binding_MidHighs{}}), "[7]"},
        {"mid lows", toReply(Binding{Binding_MidLows{}}), "[8]"},
        {"lows", toReply(Binding{Binding_Lows{}}), "[9]"},

        {"unique id text", toReply(MidiPortUniqueId{MidiPortUniqueId_String{"u"}}), R"([0, "u"])"},
        {"unique id number", toReply(MidiPortUniqueId{MidiPortUniqueId_Number{kMaxU64}}), "[1, -1]"},
        {"action", toReply(MidiAction{MidiAction_ActivateScene{-7}}), "[0, -7]"},

        {"ok", toReply(FixtureHealth{FixtureHealth_Ok{}}), "[0]"},
        {"unreachable", toReply(FixtureHealth{FixtureHealth_Unreachable{"u"}}), R"([1, "u"])"},
        {"warning", toReply(FixtureHealth{FixtureHealth_Warning{"w"}}), R"([2, "w"])"},
        {"error", toReply(FixtureHealth{FixtureHealth_Error{"e"}}), R"([3, "e"])"},
        {"not in pairing mode", toReply(PairingError{PairingError_NotInPairingMode{}}), "[0]"},
        {"pairing failed", toReply(PairingError{PairingError_PairingFailed{"no"}}), R"([1, "no"])"},

        {"stopped", toReply(EngineStatus{EngineStatus_Stopped{}}), "[0]"},
        {"running", toReply(EngineStatus{EngineStatus_Running{}}), "[1]"},
        {"status error", toReply(EngineStatus{EngineStatus_Error{EngineError_Unexpected{"x"}}}), R"([2, [1, "x"]])"},
        {"no audio device", toReply(EngineStatus{EngineStatus_Error{EngineError_AudioDeviceNotFound{}}}), "[2, [0]]"},
        {"scene changed", toReply(AppEvent{AppEvent_SceneChanged{7}}), "[0, 7]"},
        {"status changed", toReply(AppEvent{AppEvent_EngineStatusChanged{EngineStatus_Running{}}}), "[1, [1]]"},
        {"health changed", toReply(AppEvent{AppEvent_FixtureDeviceHealthChanged{"d"}}), R"([2, "d"])"},
    });
}

TEST(ModelReplies, TransformsAndCurves) {
    // A struct with one field keeps its own list, so an empty curve is [[]], the outer list being
    // the curve and the inner one its keys. In the transform that is followed by the parameters
    // [0], the binding [4, 3] and the target 3. Note that custom is 3 as a curve type but tag 0 as
    // curve parameters, so the two numberings cannot be exchanged.
    expectReplies({
        {"transform",
         toReply(LayerTransform{Curve{}, CurveParameters_Custom{}, Binding_EqMidLow{EqBindingOption::average3},
                                Target::hue}),
         "[[[]], [0], [4, 3], 3]"},
        {"curve", toReply(Curve{{Key{0, 1, Interpolation_Step{0.5}}, Key{1, 0, Interpolation_Linear{}}}}),
         "[[[0.0, 1.0, [0, 0.5]], [1.0, 0.0, [1]]]]"},
        {"samples", toReply(std::vector<Sample>{{0.25, 0.5}}), "[[0.25, 0.5]]"},
        {"curve type", toReply(CurveType::custom), "3"},
    });
}

TEST(ModelReplies, AudioUsesTypedListsAndUnsignedBits) {
    SignalData frame;
    // The same largest value is used as a single number and inside a list, because they differ:
    // the single one is sent as signed and reads -1, while the u64 list keeps it unsigned.
    frame.frame = kMaxU64;
    frame.beats = {1, kMaxU64};
    frame.instant = {1, 2, 3, 4};
    // The first and last groups of four get values of their own, so their positions show in the
    // text; the groups between them stay at zero.
    frame.reference = {0.5, 0.5, 0.5, 0.25};
    expectReplies({
        {"device", toReply(AudioConfig{"hw", "In \xC3\xA9", {{"c1", true}, {"", false}}}),
         R"(["hw", "In é", [["c1", true], ["", false]]])"},
        {"levels", toReply(AudioLevels{{-60, 0.5}, {}}), "[f32[-60, 0.5], f32[]]"},
        {"signal frame", toReply(frame),
         "[-1, u64[1, 18446744073709551615], u64[], [1.0, 2.0, 3.0, 4.0], [0.0, 0.0, 0.0, 0.0], "
         "[0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], "
         "[0.5, 0.5, 0.5, 0.25]]"},
    });
}

TEST(ModelReplies, ColoursMidiAndFixtures) {
    // The port sits inside the event, which sits inside the binding, giving [[["p", [1, 5]], 1,
    // 2], [0, 9]]. The 1 before the 5 is the tag of a numeric id.
    const MidiBinding binding{MidiEvent{MidiPortId{"p", MidiPortUniqueId_Number{5}}, 1, 2},
                              MidiAction_ActivateScene{9}};
    const FixtureDevice device{"d", "n", "m", 60, 30, FixtureHealth_Warning{"x"}, "extra", {{"s", 0, 60, "k1"}}};
    // 65535 is the highest port number and must come out positive, not wrapped to -1 as a signed
    // 16-bit number would be.
    const FixtureAddress address{"a", "b", "c", "10.0.0.1", 65535};
    // The largest unsigned value stands both in the fixture and in its second rectangle, and reads
    // -1 in each place.
    const Fixture fixture{"f", "F", kMaxU64, 0, {MappedDevice{"d", Rect{}, Rect{1, 2, 3, kMaxU64}}}};
    // An absent binding makes the whole reply null. A pairing result has two places, the device
    // and the error, and the unused one is null. A light frame is a struct with one field, so an
    // empty frame is [[]] and not []. The preview handle is sent as a plain integer, 0x1000
    // reading as 4096, followed by its second number.
    expectReplies({
        {"scheme", toReply(EffectColorScheme{"c", "C", {{ColorRole::custom, {9, 8, 7}}, {ColorRole::primary, {}}}}),
         R"(["c", "C", [[6, [9, 8, 7]], [0, [0, 0, 0]]]])"},
        {"modifier", toReply(ColorModifier{std::nullopt, -0.25, std::nullopt}), "[null, -0.25, null]"},
        {"binding", toReply(binding), R"([[["p", [1, 5]], 1, 2], [0, 9]])"},
        {"event", toReply(MidiEvent{MidiPortId{"p", MidiPortUniqueId_String{"u"}}, 15, 127}),
         R"([["p", [0, "u"]], 15, 127])"},
        {"no binding", toReply(std::optional<MidiBinding>{}), "null"},
        {"fixture", toReply(fixture), R"(["f", "F", -1, 0, [["d", [0, 0, 0, 0], [1, 2, 3, -1]]]])"},
        {"device", toReply(device), R"(["d", "n", "m", 60, 30, [2, "x"], "extra", [["s", 0, 60, "k1"]]])"},
        {"address", toReply(address), R"(["a", "b", "c", "10.0.0.1", 65535])"},
        {"result", toReply(FixtureResult{"r", FixtureType::wled, address}),
         R"(["r", 1, ["a", "b", "c", "10.0.0.1", 65535]])"},
        {"paired", toReply(PairingResult{device, std::nullopt}),
         R"([["d", "n", "m", 60, 30, [2, "x"], "extra", [["s", 0, 60, "k1"]]], null])"},
        {"pairing failed", toReply(PairingResult{std::nullopt, PairingError_PairingFailed{"no"}}),
         R"([null, [1, "no"]])"},
        {"frame", toReply(LightData{{{1, 2, 3}, {4, 5, 6}}}), "[[[1, 2, 3], [4, 5, 6]]]"},
        {"empty frame", toReply(LightData{}), "[[]]"},
        {"window", toReply(UIConfig{640.5, 480}), "[640.5, 480.0]"},
        {"preview handle", previewHandleReply(0x1000, 64), "[4096, 64]"},
        {"integer pair", int64PairReply(2, 3), "[2, 3]"},
    });
}

} // namespace
} // namespace gl::model
