// The engine's own values of every record, union and enum that crosses the C ABI.
// Plain structs: modules build and compare them, model/read.hpp makes them from
// argument structs, model/replies.hpp turns them into replies, model/json.hpp
// stores them.
//
// Unions are std::variant of one struct per case, in tag order, so a case's tag
// is its variant index. Case structs are named Union_Case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gl::model {

// Microseconds since 1970-01-01 00:00 UTC.
using TimeMicros = std::int64_t;

// An insertion-ordered map. Keys are unique: putEntry keeps a key's first
// position and takes its latest value.
template <typename K, typename V>
using Entries = std::vector<std::pair<K, V>>;

// Scans from the front, so each call costs time in proportion to the size of the map. With a=1,
// b=2 stored, putting a=3 gives a=3, b=2, while putting c=3 appends. K is deduced from both the
// map and the key, so a map with std::string keys needs a std::string here and not a string
// literal.
template <typename K, typename V>
void putEntry(Entries<K, V> &entries, K key, V value) {
    for (auto &entry : entries) {
        // The first match ends the search. That is enough as long as entries are added through
        // this function, but code that pushes pairs into the vector directly can break the
        // uniqueness the lookups count on.
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::move(key), std::move(value));
}

// The result points into the vector itself. It is null when the key is absent, and a later
// putEntry that appends can move the storage and leave the pointer dangling, so use it before
// changing the map.
template <typename K, typename V>
const V *findEntry(const Entries<K, V> &entries, const K &key) {
    // The loop variable has to stay a reference: the address of its second member is returned, and
    // a copy would be gone by then.
    for (const auto &entry : entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// Maps compare by their entries, whatever their order.
template <typename K, typename V>
bool sameEntries(const Entries<K, V> &a, const Entries<K, V> &b) {
    // With equal sizes and unique keys on both sides, finding each entry of a in b is enough, and
    // no second pass from b to a is needed. Duplicate keys would break this: x=1, x=1 against x=1,
    // y=2 has equal sizes and would pass.
    if (a.size() != b.size()) return false;
    for (const auto &entry : a) {
        const V *other = findEntry(b, entry.first);
        // An absent key and a differing value both end the comparison. Every lookup is a scan of
        // b, so the work grows with the square of the size.
        if (!other || !(*other == entry.second)) return false;
    }
    return true;
}

// ------------------------------------------------------------------- enums

enum class EffectRuntime : std::int32_t { wgsl, javascript };
// dataDocumentation in modules/effect.cpp walks the indexes 0 to 6, so a role added here is
// documented there only when that bound grows with it.
enum class ColorRole : std::int32_t { primary, secondary, tertiary, strobe, spot, wash, custom };
enum class Blend : std::int32_t { normal, add, screen, dodge, burn, lighten, darken };
enum class Target : std::int32_t { opacity, brightness, saturation, hue };
enum class CurveType : std::int32_t { lowPass, highPass, bandPass, custom };
// The options carry the names of the band sets in SignalData. Its reference set has no option
// here.
enum class EqBindingOption : std::int32_t { instant, average1, average2, average3, average4, average5 };
enum class FixtureType : std::int32_t { nanoleaf, wled };

// Names of each enum's values in index order (the text forms and the stored form).
template <typename E>
struct EnumInfo;

// The array takes its length from the names given, so each list must match its enum in order and
// count by hand. With one name too few, enumName answers "?" for the last value and enumFromIndex
// refuses it. The macro leaves out the closing semicolon, which each use supplies.
#define GL_MODEL_ENUM_INFO(E, ...)                                                                                     \
    template <>                                                                                                        \
    struct EnumInfo<E> {                                                                                               \
        static constexpr std::string_view typeName = #E;                                                               \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});                                  \
    }

GL_MODEL_ENUM_INFO(EffectRuntime, "wgsl", "javascript");
GL_MODEL_ENUM_INFO(ColorRole, "primary", "secondary", "tertiary", "strobe", "spot", "wash", "custom");
GL_MODEL_ENUM_INFO(Blend, "normal", "add", "screen", "dodge", "burn", "lighten", "darken");
GL_MODEL_ENUM_INFO(Target, "opacity", "brightness", "saturation", "hue");
// Positions count, not meaning: "custom" stands last and so is index 3, although the
// CurveParameters variant has its custom case first.
GL_MODEL_ENUM_INFO(CurveType, "lowPass", "highPass", "bandPass", "custom");
GL_MODEL_ENUM_INFO(EqBindingOption, "instant", "average1", "average2", "average3", "average4", "average5");
GL_MODEL_ENUM_INFO(FixtureType, "nanoleaf", "wled");

#undef GL_MODEL_ENUM_INFO

// Plain cast without a range check; an enum value that was made from an unchecked number passes
// through unchanged.
template <typename E>
constexpr std::int32_t enumIndex(E e) {
    return static_cast<std::int32_t>(e);
}

template <typename E>
constexpr std::string_view enumName(E e) {
    // The cast to an unsigned type folds both range checks into one: an index of -1 becomes a huge
    // number, fails the size test and yields "?". The returned view refers to static storage, so
    // it can be kept.
    const auto i = static_cast<std::size_t>(enumIndex(e));
    return i < EnumInfo<E>::names.size() ? EnumInfo<E>::names[i] : std::string_view("?");
}

// The value with this index or name, nothing when there is none.
template <typename E>
constexpr std::optional<E> enumFromIndex(std::int64_t index) {
    // The check runs on the full 64 bits before the value is narrowed. Casting first would let
    // 4294967296 wrap to 0 and pass as the first enumerator. The size is cast to signed so that
    // the comparison is not done unsigned.
    if (index < 0 || index >= static_cast<std::int64_t>(EnumInfo<E>::names.size())) return std::nullopt;
    return static_cast<E>(index);
}

// The match is exact and case-sensitive: for Target, "hue" gives index 3 and "Hue" gives nothing.
// The "?" that enumName returns for an unknown value is in none of the lists, so it does not
// convert back.
template <typename E>
constexpr std::optional<E> enumFromName(std::string_view name) {
    for (std::size_t i = 0; i < EnumInfo<E>::names.size(); ++i)
        if (EnumInfo<E>::names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

// ---------------------------------------------------------------- colours

struct RgbColor {
    // A default colour is black, with each channel running from 0 to 255.
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const RgbColor &) const = default;
};

// Each value arrives as a float32 and is held widened.
struct ColorModifier {
    // Absent and 0 are different states, also in the comparison: a modifier with hue 0 is not
    // equal to one without a hue. Widening keeps the float32 value exactly, so an incoming 0.1 is
    // held as about 0.1000000015 and does not equal the double literal 0.1.
    std::optional<double> brightness;
    std::optional<double> saturation;
    std::optional<double> hue;
    bool operator==(const ColorModifier &) const = default;
};

struct ColorReference {
    ColorRole role = ColorRole::primary;
    // No modifier and a modifier with all three values absent compare as different, although
    // neither holds a value.
    std::optional<ColorModifier> modifier;
    bool operator==(const ColorReference &) const = default;
};

// Tag 0 rgbColor, 1 colorReference.
using EffectColor = std::variant<RgbColor, ColorReference>;

struct EffectColorScheme {
    std::string id;
    std::string name;
    Entries<ColorRole, RgbColor> roles; // need not hold all seven roles
    // Written by hand because a defaulted comparison would compare the roles as a vector, in
    // order. Here primary then wash equals wash then primary. A field added to the struct must be
    // added to this expression too.
    bool operator==(const EffectColorScheme &o) const {
        return id == o.id && name == o.name && sameEntries(roles, o.roles);
    }
};

// ------------------------------------------------------------------ effects

struct EffectParameter_Color {
    std::string name;
    EffectColor value;
    bool operator==(const EffectParameter_Color &) const = default;
};
struct EffectParameter_Palette {
    std::string name;
    // Order and length both count in the comparison; an empty palette is a legal value of this
    // type.
    std::vector<EffectColor> colors;
    bool operator==(const EffectParameter_Palette &) const = default;
};
// float32 on the wire, held widened.
struct EffectParameter_Float {
    std::string name;
    // Nothing here keeps value between min and max, or min below max. Code that needs the bounds
    // in order has to sort them first, as carryOver does.
    double value = 0;
    double min = 0;
    double max = 0;
    bool operator==(const EffectParameter_Float &) const = default;
};
// int32 on the wire.
struct EffectParameter_Integer {
    std::string name;
    // Held in 64 bits, so arithmetic on it can leave the int32 range of the wire, which ends at
    // 2147483647. The value has to be back inside that range before it crosses again.
    std::int64_t value = 0;
    std::int64_t min = 0;
    std::int64_t max = 0;
    bool operator==(const EffectParameter_Integer &) const = default;
};
struct EffectParameter_Boolean {
    std::string name;
    bool value = false;
    bool operator==(const EffectParameter_Boolean &) const = default;
};

using EffectParameter = std::variant<EffectParameter_Color, EffectParameter_Palette, EffectParameter_Float,
                                     EffectParameter_Integer, EffectParameter_Boolean>;

// Each case needs a member called name for this to compile. The lambda spells out its reference
// return type because a deduced one would return a copy, and the function would then hand out a
// reference to a dead temporary. The result lives as long as p.
inline const std::string &parameterName(const EffectParameter &p) {
    return std::visit([](const auto &c) -> const std::string & { return c.name; }, p);
}

struct Effect {
    std::string id;
    // On a copy inside a layer this is the id of the library effect it came from. embedded() sets
    // it and updateLayers finds the copies to refresh by it.
    std::optional<std::string> embeddedFrom;
    std::string name;
    // The default is wgsl, while newEffect chooses javascript, so code that builds an Effect by
    // hand must set the runtime that fits its source.
    EffectRuntime runtime = EffectRuntime::wgsl;
    std::string source;
    // carryOver pairs parameters by name and kind, not by position. Names are not checked for
    // uniqueness here; with two old parameters of the same name and kind, the first one supplies
    // the value.
    std::vector<EffectParameter> parameters;
    bool operator==(const Effect &) const = default;
};

struct EffectItem {
    std::string id;
    std::string name;
    // The effect list fills this with false for each item.
    bool flag = false;
    // The effect list puts the stored document's created time here and its modified time in
    // secondTime.
    TimeMicros firstTime = 0;
    TimeMicros secondTime = 0;
    bool operator==(const EffectItem &) const = default;
};

// Line numbers count from 1.
struct EffectError_CompileError {
    std::string effectId;
    std::string message;
    // May be empty, as nothing in the type demands a line. The vector is compared in order.
    std::vector<std::int32_t> lineNumbers;
    bool operator==(const EffectError_CompileError &) const = default;
};
struct EffectError_RuntimeError {
    std::string effectId;
    std::string message;
    std::vector<std::int32_t> lineNumbers;
    bool operator==(const EffectError_RuntimeError &) const = default;
};
struct EffectError_InternalError {
    std::string effectId;
    std::string message;
    bool operator==(const EffectError_InternalError &) const = default;
};
struct EffectError_RuntimeExceeded {
    std::string effectId;
    bool operator==(const EffectError_RuntimeExceeded &) const = default;
};
struct EffectError_EffectParked {
    std::string effectId;
    bool operator==(const EffectError_EffectParked &) const = default;
};

using EffectError = std::variant<EffectError_CompileError, EffectError_RuntimeError, EffectError_InternalError,
                                 EffectError_RuntimeExceeded, EffectError_EffectParked>;

// ------------------------------------------------------- transforms, curves

struct Interpolation_Step {
    double field0 = 0;
    bool operator==(const Interpolation_Step &) const = default;
};
// A case without members equals every other value of its own type, so comparing two variants that
// hold it comes down to comparing their tags.
struct Interpolation_Linear {
    bool operator==(const Interpolation_Linear &) const = default;
};
struct Interpolation_Cosine {
    bool operator==(const Interpolation_Cosine &) const = default;
};
struct Interpolation_CatmullRom {
    bool operator==(const Interpolation_CatmullRom &) const = default;
};
struct Interpolation_Bezier {
    double field0 = 0;
    bool operator==(const Interpolation_Bezier &) const = default;
};
struct Interpolation_StrokeBezier {
    double field0 = 0;
    double field1 = 0;
    bool operator==(const Interpolation_StrokeBezier &) const = default;
};

using Interpolation = std::variant<Interpolation_Step, Interpolation_Linear, Interpolation_Cosine,
                                   Interpolation_CatmullRom, Interpolation_Bezier, Interpolation_StrokeBezier>;

struct Key {
    double t = 0;
    double value = 0;
    // A key built without an interpolation gets Interpolation_Step with field0 at 0, because a
    // default-constructed variant holds its first case. Reordering the cases would change that
    // default as well as the tags.
    Interpolation interpolation;
    bool operator==(const Key &) const = default;
};

// The one positional record field: the curve's keys.
struct Curve {
    // The struct neither sorts the keys by t nor rejects equal ones. A curve with the same keys in
    // another order is a different curve to the comparison.
    std::vector<Key> field0;
    bool operator==(const Curve &) const = default;
};

struct Sample {
    double t = 0;
    double value = 0;
    bool operator==(const Sample &) const = default;
};

struct CurveParameters_Custom {
    bool operator==(const CurveParameters_Custom &) const = default;
};
// Same members as the high-pass case, but a type of its own, so std::visit and std::get can tell
// the two apart when the numbers are identical.
struct CurveParameters_LowPass {
    double frequency = 0;
    double width = 0;
    double min = 0;
    double max = 0;
    bool operator==(const CurveParameters_LowPass &) const = default;
};
struct CurveParameters_HighPass {
    double frequency = 0;
    double width = 0;
    double min = 0;
    double max = 0;
    bool operator==(const CurveParameters_HighPass &) const = default;
};
struct CurveParameters_BandPass {
    double frequencyA = 0;
    double widthA = 0;
    double frequencyB = 0;
    double widthB = 0;
    double min = 0;
    double max = 0;
    bool operator==(const CurveParameters_BandPass &) const = default;
};

// Tag order differs from CurveType: custom is tag 0 here and CurveType index 3.
using CurveParameters =
    std::variant<CurveParameters_Custom, CurveParameters_LowPass, CurveParameters_HighPass, CurveParameters_BandPass>;

// Tag 0, and so the binding a LayerTransform starts with when none is given.
struct Binding_Beat {
    bool operator==(const Binding_Beat &) const = default;
};
struct Binding_Downbeat {
    bool operator==(const Binding_Downbeat &) const = default;
};
// The four Eq cases hold tags 2 to 5 and share one shape. Each needs its own type because the
// variant's tag, not a member, says which band is meant.
struct Binding_EqHigh {
    EqBindingOption field0 = EqBindingOption::instant;
    bool operator==(const Binding_EqHigh &) const = default;
};
struct Binding_EqMidHigh {
    EqBindingOption field0 = EqBindingOption::instant;
    bool operator==(const Binding_EqMidHigh &) const = default;
};
struct Binding_EqMidLow {
    EqBindingOption field0 = EqBindingOption::instant;
    bool operator==(const Binding_EqMidLow &) const = default;
};
struct Binding_EqLow {
    EqBindingOption field0 = EqBindingOption::instant;
    bool operator==(const Binding_EqLow &) const = default;
};
// Tags 6 to 9, from here to Binding_Lows, carry no averaging option, unlike the Eq cases before
// them.
struct Binding_Highs {
    bool operator==(const Binding_Highs &) const = default;
};
struct Binding_MidHighs {
    bool operator==(const Binding_MidHighs &) const = default;
};
struct Binding_MidLows {
    bool operator==(const Binding_MidLows &) const = default;
};
struct Binding_Lows {
    bool operator==(const Binding_Lows &) const = default;
};

using Binding = std::variant<Binding_Beat, Binding_Downbeat, Binding_EqHigh, Binding_EqMidHigh, Binding_EqMidLow,
                             Binding_EqLow, Binding_Highs, Binding_MidHighs, Binding_MidLows, Binding_Lows>;

// A default transform has an empty curve, custom curve parameters, the beat binding and opacity as
// its target.
struct LayerTransform {
    Curve curve;
    CurveParameters curveParameters;
    Binding binding;
    Target target = Target::opacity;
    bool operator==(const LayerTransform &) const = default;
};

// ------------------------------------------------------ effect mixes, scenes

struct Layer {
    std::string name;
    // A layer can have no effect, so test this before reading through it, as updateLayers does.
    // The effect is held by value: changing the library's version does not reach this copy until
    // updateEmbeddedInstances runs.
    std::optional<Effect> effect;
    std::vector<LayerTransform> transforms;
    Blend blend = Blend::normal;
    bool operator==(const Layer &) const = default;
};

struct EffectMix {
    std::string id;
    std::string name;
    std::vector<Layer> layers;
    // This and fixtureId take part in the comparison, so two mixes with identical layers still
    // differ when one of them has a scene id and the other has none.
    std::optional<std::int64_t> sceneId;
    std::optional<std::string> fixtureId;
    bool operator==(const EffectMix &) const = default;
};

struct EffectMixItem {
    std::string id;
    std::string name;
    TimeMicros firstTime = 0;
    TimeMicros secondTime = 0;
    bool operator==(const EffectMixItem &) const = default;
};

// brightness arrives as a float32 and is held widened.
struct FixtureState {
    std::optional<std::string> effectMixId;
    // The default is 0 and isOn is false, so a state built without values is both dark and off.
    double brightness = 0;
    bool isOn = false;
    bool operator==(const FixtureState &) const = default;
};

struct Scene {
    // The store keeps a scene under the decimal text of this number: scene 12 has the key "12".
    std::int64_t id = 0;
    std::string name;
    Entries<std::string, FixtureState> fixtures;  // by fixture id
    Entries<std::string, EffectMix> effectMixes; // by fixture id; only fixtures that have one
    EffectColorScheme colorScheme;
    // Both maps compare without regard to order, which a defaulted operator would not do. A field
    // added to Scene must be added here by hand, or scenes that differ only in that field would
    // count as equal.
    bool operator==(const Scene &o) const {
        return id == o.id && name == o.name && sameEntries(fixtures, o.fixtures) &&
               sameEntries(effectMixes, o.effectMixes) && colorScheme == o.colorScheme;
    }
};

struct SceneItem {
    std::int64_t id = 0;
    std::string name;
    bool operator==(const SceneItem &) const = default;
};

// -------------------------------------------------------------------- audio

struct Channel {
    std::string name;
    bool enabled = false;
    bool operator==(const Channel &) const = default;
};

struct AudioConfig {
    std::string id;
    std::string name;
    // Reordering this vector changes which channel an index names.
    std::vector<Channel> channels; // a channel's index is its position
    bool operator==(const AudioConfig &) const = default;
};

// One level per channel, in decibels.
struct AudioLevels {
    // Floats compare exactly, so a single NaN makes a value unequal even to its own copy.
    std::vector<float> levels;
    std::vector<float> otherLevels;
    bool operator==(const AudioLevels &) const = default;
};

struct FourBandEq {
    double high = 0;
    double midHigh = 0;
    double midLow = 0;
    double low = 0;
    bool operator==(const FourBandEq &) const = default;
};

struct SignalData {
    std::uint64_t frame = 0;
    std::vector<std::uint64_t> beats;     // not empty when a beat fell in this frame
    std::vector<std::uint64_t> downbeats; // likewise for a downbeat
    FourBandEq instant;
    FourBandEq average1;
    FourBandEq average2;
    FourBandEq average3;
    FourBandEq average4;
    FourBandEq average5;
    // Starts at 0 like the other sets, so code that divides by it has to deal with 0 first, as in
    // a frame from before the analysis has produced one.
    FourBandEq reference;
    bool operator==(const SignalData &) const = default;
};

// --------------------------------------------------------------------- MIDI

struct MidiPortUniqueId_String {
    std::string field0;
    bool operator==(const MidiPortUniqueId_String &) const = default;
};
// The tag is compared before the content, so the number 7 and the string "7" are different ids.
struct MidiPortUniqueId_Number {
    std::uint64_t field0 = 0;
    bool operator==(const MidiPortUniqueId_Number &) const = default;
};

using MidiPortUniqueId = std::variant<MidiPortUniqueId_String, MidiPortUniqueId_Number>;

// Both members count in the comparison: a port that reports a new name no longer equals the one
// stored before, even with the same unique id.
struct MidiPortId {
    std::string name;
    MidiPortUniqueId uniqueId;
    bool operator==(const MidiPortId &) const = default;
};

struct MidiEvent {
    MidiPortId port;
    // MIDI channels 1 to 16 are 0 to 15 here. The byte could hold more, as it could for note,
    // where MIDI itself stops at 127.
    std::uint8_t channel = 0; // counted from 0
    std::uint8_t note = 0;
    bool operator==(const MidiEvent &) const = default;
};

struct MidiAction_ActivateScene {
    std::int64_t field0 = 0; // the scene id
    bool operator==(const MidiAction_ActivateScene &) const = default;
};

using MidiAction = std::variant<MidiAction_ActivateScene>;

struct MidiBinding {
    // The whole event is compared, port included, so the same note on the same channel of another
    // port is another event.
    MidiEvent event;
    MidiAction action;
    bool operator==(const MidiBinding &) const = default;
};

// ------------------------------------------------------------------ fixtures

struct Rect {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    std::uint64_t fourth = 0;
    bool operator==(const Rect &) const = default;
};

struct MappedDevice {
    std::string deviceId;
    Rect firstRect;
    Rect secondRect;
    bool operator==(const MappedDevice &) const = default;
};

struct Fixture {
    std::string id;
    std::string name;
    std::uint64_t firstValue = 0;
    std::uint64_t secondValue = 0;
    std::vector<MappedDevice> mappedDevices;
    bool operator==(const Fixture &) const = default;
};

// Lights [start, end), 0-based. The id names the segment's fixture (`<device>#<id>`)
// and stays with the segment through every edit of the list.
struct SegmentDefinition {
    std::string name;
    // With start 0 and end 30 the segment covers lights 0 to 29, which is end minus start, or 30
    // lights. The next segment can start at 30 without overlap, and equal values mean an empty
    // segment. The type itself rules out neither negative nor reversed values.
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::string id;
    bool operator==(const SegmentDefinition &) const = default;
};

// Tag 0, so a FixtureDevice built without a health reads as healthy.
struct FixtureHealth_Ok {
    bool operator==(const FixtureHealth_Ok &) const = default;
};
struct FixtureHealth_Unreachable {
    std::string field0;
    bool operator==(const FixtureHealth_Unreachable &) const = default;
};
// Unreachable, warning and error each carry one text. Because they are separate cases, a warning
// and an error with the same text are not equal.
struct FixtureHealth_Warning {
    std::string field0;
    bool operator==(const FixtureHealth_Warning &) const = default;
};
struct FixtureHealth_Error {
    std::string field0;
    bool operator==(const FixtureHealth_Error &) const = default;
};

using FixtureHealth = std::variant<FixtureHealth_Ok, FixtureHealth_Unreachable, FixtureHealth_Warning, FixtureHealth_Error>;

struct FixtureDevice {
    std::string id;
    std::string name;
    std::string model;
    std::int32_t lightCount = 0;
    std::int32_t fps = 0;
    FixtureHealth health;
    std::string extraText;
    std::vector<SegmentDefinition> segments;
    bool operator==(const FixtureDevice &) const = default;
};

struct FixtureAddress {
    std::string firstText;
    std::string name;
    std::string thirdText;
    std::string ipAddress;
    std::uint16_t port = 0;
    bool operator==(const FixtureAddress &) const = default;
};

struct FixtureResult {
    std::string id;
    FixtureType type = FixtureType::nanoleaf;
    FixtureAddress address;
    bool operator==(const FixtureResult &) const = default;
};

struct PairingError_NotInPairingMode {
    bool operator==(const PairingError_NotInPairingMode &) const = default;
};
struct PairingError_PairingFailed {
    std::string field0;
    bool operator==(const PairingError_PairingFailed &) const = default;
};

using PairingError = std::variant<PairingError_NotInPairingMode, PairingError_PairingFailed>;

// Success when device is present.
struct PairingResult {
    // The two optionals are independent, so the type also allows both or neither. A default result
    // has neither and is not a success; whoever builds a failure should fill in error.
    std::optional<FixtureDevice> device;
    std::optional<PairingError> error;
    bool operator==(const PairingResult &) const = default;
};

// One rendered frame of a preview: a colour per light, the first light first.
struct LightData {
    // Light i is at index i, and the size of the vector is the number of lights.
    std::vector<RgbColor> colors;
    bool operator==(const LightData &) const = default;
};

// ---------------------------------------------------- status, window size

struct UIConfig {
    double windowWidth = 0;
    double windowHeight = 0;
    bool operator==(const UIConfig &) const = default;
};

// EngineError has to be declared ahead of EngineStatus, whose error case holds it by value and so
// needs the complete type.
struct EngineError_AudioDeviceNotFound {
    bool operator==(const EngineError_AudioDeviceNotFound &) const = default;
};
struct EngineError_Unexpected {
    std::string field0;
    bool operator==(const EngineError_Unexpected &) const = default;
};

using EngineError = std::variant<EngineError_AudioDeviceNotFound, EngineError_Unexpected>;

// Tag 0, so a default EngineStatus is stopped, and so is the status in a default
// AppEvent_EngineStatusChanged.
struct EngineStatus_Stopped {
    bool operator==(const EngineStatus_Stopped &) const = default;
};
struct EngineStatus_Running {
    bool operator==(const EngineStatus_Running &) const = default;
};
struct EngineStatus_Error {
    // When left unset this reads as AudioDeviceNotFound, the first case, so code that reports
    // another failure must assign it.
    EngineError field0;
    bool operator==(const EngineStatus_Error &) const = default;
};

using EngineStatus = std::variant<EngineStatus_Stopped, EngineStatus_Running, EngineStatus_Error>;

struct AppEvent_SceneChanged {
    std::int64_t field0 = 0; // the scene that now plays
    bool operator==(const AppEvent_SceneChanged &) const = default;
};
struct AppEvent_EngineStatusChanged {
    EngineStatus field0;
    bool operator==(const AppEvent_EngineStatusChanged &) const = default;
};
struct AppEvent_FixtureDeviceHealthChanged {
    // The event carries just this text and not the health value itself.
    std::string field0;
    bool operator==(const AppEvent_FixtureDeviceHealthChanged &) const = default;
};

using AppEvent = std::variant<AppEvent_SceneChanged, AppEvent_EngineStatusChanged, AppEvent_FixtureDeviceHealthChanged>;

} // namespace gl::model
