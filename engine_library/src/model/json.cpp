/*
 * Converts model values to and from nlohmann JSON trees, and JSON text to trees. Each to_json
 * builds a tree from a value, and its from_json partner reads the same keys back through the small
 * checked helpers at the top, which throw FormatError naming the key or type at fault. Nested
 * values go through object, array and entries, which call from_json again for the inner type. Text
 * comes in through parseJson, which has the bracket depth checked before a tree is built.
 */
#include "model/json.hpp"

#include <cmath>
#include <limits>

namespace gl::model {

using nlohmann::json;

namespace {

// Marked noreturn so that functions with a result, such as number and enumOf, can end on it
// without a return statement.
[[noreturn]] void fail(const std::string &what) { throw FormatError(what); }

// Returns a reference into j, so it is valid only while j lives and is not changed. A field
// holding null counts as found here; the type check in the caller then refuses it.
const json &field(const json &j, const char *key) {
    if (!j.is_object()) fail(std::string("expected an object holding '") + key + "'");
    auto it = j.find(key);
    if (it == j.end()) fail(std::string("missing field '") + key + "'");
    return *it;
}

// Null counts as absent, the same as a missing key. A j that is not an object is still an error,
// so a malformed parent is not mistaken for one with its optional fields left out.
bool present(const json &j, const char *key) {
    if (!j.is_object()) fail(std::string("expected an object holding '") + key + "'");
    auto it = j.find(key);
    return it != j.end() && !it->is_null();
}

std::string textOf(const json &v, const char *what) {
    if (!v.is_string()) fail(std::string("expected a text for '") + what + "'");
    return v.get<std::string>();
}

std::string textField(const json &j, const char *key) { return textOf(field(j, key), key); }

// Absent or null gives nullopt, but a value of the wrong type still throws: 5 under the key is an
// error, not an empty optional.
std::optional<std::string> optionalText(const json &j, const char *key) {
    if (!present(j, key)) return std::nullopt;
    return textField(j, key);
}

// Non-finite numbers are stored as text: JSON has no literal for them.
json num(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    return d;
}

// The reading side of num. Integer literals are accepted as well, so 1 reads as 1.0, and of all
// texts only the three exact spellings num writes pass; "1.5" or "inf" in quotes throws.
double number(const json &j, const char *key) {
    const json &v = field(j, key);
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const auto &s = v.get_ref<const std::string &>();
        if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (s == "Infinity") return std::numeric_limits<double>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    }
    fail(std::string("expected a number for '") + key + "'");
}

std::optional<double> optionalNumber(const json &j, const char *key) {
    if (!present(j, key)) return std::nullopt;
    return number(j, key);
}

bool boolean(const json &j, const char *key) {
    const json &v = field(j, key);
    if (!v.is_boolean()) fail(std::string("expected a bool for '") + key + "'");
    return v.get<bool>();
}

// An integer that fits I, whatever sign nlohmann stored it with.
template <typename I>
I integerOf(const json &v, const char *what) {
    // True for both of nlohmann's integer kinds and false for floats, so 3.0 is refused even
    // though its value is whole.
    if (!v.is_number_integer()) fail(std::string("expected an integer for '") + what + "'");
    using L = std::numeric_limits<I>;
    // The unsigned kind is tested first because reading it as int64 would wrap values above
    // 9223372036854775807 to negative ones. The parser stores non-negative literals this way, so
    // 300 for a uint8 is caught here, being above 255.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(L::max())) fail(std::string("integer out of range for '") + what + "'");
        return static_cast<I>(u);
    }
    const auto s = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<I>) {
        // The sign has to be tested before the cast below. For a uint64 target, -1 would become
        // 18446744073709551615, which equals the maximum and would pass the range check.
        if (s < 0) fail(std::string("integer out of range for '") + what + "'");
        if (static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(L::max()))
            fail(std::string("integer out of range for '") + what + "'");
    } else {
        // Both limits are widened to int64, so the comparison happens before anything is cut down
        // to I. For an int32, -2147483649 fails and -2147483648 passes.
        if (s < static_cast<std::int64_t>(L::min()) || s > static_cast<std::int64_t>(L::max()))
            fail(std::string("integer out of range for '") + what + "'");
    }
    return static_cast<I>(s);
}

template <typename I>
I integer(const json &j, const char *key) {
    return integerOf<I>(field(j, key), key);
}

// Takes the value and a label, the same shape as textOf, so it can also serve as the key reader of
// entries.
template <typename E>
E enumOf(const json &v, const char *what) {
    if (auto e = enumFromName<E>(textOf(v, what))) return *e;
    // textOf above has already thrown for anything that is not a text, so get cannot meet another
    // type here.
    fail("unknown " + std::string(EnumInfo<E>::typeName) + " '" + v.get<std::string>() + "'");
}

template <typename E>
E enumValue(const json &j, const char *key) {
    return enumOf<E>(field(j, key), key);
}

template <typename E>
json enumJson(E e) {
    return std::string(enumName(e));
}

// T must be default constructible, because from_json fills an existing value. An error inside
// names only the innermost key, for example "missing field 't'", without the path that led to it.
template <typename T>
T object(const json &j, const char *key) {
    T v{};
    from_json(field(j, key), v);
    return v;
}

// All or nothing: the first element that fails throws out of the loop and the elements read so far
// are dropped with out. An empty array gives an empty vector, while a missing field throws.
template <typename T>
std::vector<T> array(const json &j, const char *key) {
    const json &a = field(j, key);
    if (!a.is_array()) fail(std::string("expected an array for '") + key + "'");
    std::vector<T> out;
    out.reserve(a.size());
    for (const auto &e : a) {
        T v{};
        from_json(e, v);
        out.push_back(std::move(v));
    }
    return out;
}

template <typename T>
json arrayJson(const std::vector<T> &values) {
    json a = json::array();
    for (const auto &v : values) a.push_back(json(v));
    return a;
}

// Pairs in an array keep the map's order, which a default nlohmann object would replace by sorting
// on its keys. keyJson turns a key into JSON, so keys can be enums as well as texts.
template <typename K, typename V, typename KeyJson>
json entriesJson(const Entries<K, V> &map, KeyJson &&keyJson) {
    json a = json::array();
    for (const auto &[k, v] : map) a.push_back(json::array({keyJson(k), json(v)}));
    return a;
}

// readKey is called with the key element and the name of the map's field, so that its error can
// name the field. textOf and enumOf both fit that signature and are passed in directly.
template <typename K, typename V, typename ReadKey>
Entries<K, V> entries(const json &j, const char *key, ReadKey &&readKey) {
    const json &a = field(j, key);
    if (!a.is_array()) fail(std::string("expected an array for '") + key + "'");
    Entries<K, V> out;
    for (const auto &pair : a) {
        // The size must be checked before indexing: on a const array, nlohmann's operator[] does
        // no bounds check, so pair[1] of a one-element array would be undefined behaviour.
        if (!pair.is_array() || pair.size() != 2) fail(std::string("expected [key, value] pairs in '") + key + "'");
        V v{};
        from_json(pair[1], v);
        putEntry(out, readKey(pair[0], key), std::move(v));
    }
    return out;
}

// The contains test is needed because operator[] on a const object requires the key to exist. The
// name is returned unchecked; the caller compares it with its known cases and ends in unknownCase.
std::string caseName(const json &j, const char *union_) {
    if (!j.is_object() || !j.contains("type")) fail(std::string("expected a ") + union_ + " with a 'type'");
    return textOf(j["type"], "type");
}

[[noreturn]] void unknownCase(const char *union_, const std::string &name) {
    fail(std::string("unknown ") + union_ + " '" + name + "'");
}

} // namespace

// ------------------------------------------------------------------ colours

void to_json(json &j, const RgbColor &v) { j = {{"r", v.r}, {"g", v.g}, {"b", v.b}}; }
// Each channel must be an integer from 0 to 255. The whole value is assigned at once, so v keeps
// its old content when any of the three reads throws.
void from_json(const json &j, RgbColor &v) {
    v = RgbColor{integer<std::uint8_t>(j, "r"), integer<std::uint8_t>(j, "g"), integer<std::uint8_t>(j, "b")};
}

void to_json(json &j, const ColorModifier &v) {
    // Starting from an empty object matters when no field is set: the result is {} and not null.
    // ColorReference can then tell a modifier without settings from no modifier at all, since
    // present treats null as absent.
    j = json::object();
    if (v.brightness) j["brightness"] = num(*v.brightness);
    if (v.saturation) j["saturation"] = num(*v.saturation);
    if (v.hue) j["hue"] = num(*v.hue);
}
void from_json(const json &j, ColorModifier &v) {
    v = ColorModifier{optionalNumber(j, "brightness"), optionalNumber(j, "saturation"), optionalNumber(j, "hue")};
}

void to_json(json &j, const ColorReference &v) {
    j = {{"role", enumJson(v.role)}};
    if (v.modifier) j["modifier"] = *v.modifier;
}
void from_json(const json &j, ColorReference &v) {
    v.role = enumValue<ColorRole>(j, "role");
    // v may already hold a modifier. Without the reset, the old one would survive when the stored
    // object has none.
    v.modifier.reset();
    if (present(j, "modifier")) v.modifier = object<ColorModifier>(j, "modifier");
}

void to_json(json &j, const EffectColor &v) {
    if (const auto *c = std::get_if<RgbColor>(&v)) j = {{"type", "rgbColor"}, {"value", *c}};
    else j = {{"type", "colorReference"}, {"value", std::get<ColorReference>(v)}};
}
// The case's content sits one level down under "value", so its own fields cannot clash with
// "type".
void from_json(const json &j, EffectColor &v) {
    const auto name = caseName(j, "EffectColor");
    if (name == "rgbColor") v = object<RgbColor>(j, "value");
    else if (name == "colorReference") v = object<ColorReference>(j, "value");
    else unknownCase("EffectColor", name);
}

void to_json(json &j, const EffectColorScheme &v) {
    j = {{"id", v.id},
         {"name", v.name},
         {"roles", entriesJson(v.roles, [](ColorRole r) { return enumJson(r); })}};
}
void from_json(const json &j, EffectColorScheme &v) {
    v.id = textField(j, "id");
    v.name = textField(j, "name");
    // An unknown role name throws instead of being skipped, so one bad pair makes the whole scheme
    // fail.
    v.roles = entries<ColorRole, RgbColor>(j, "roles", enumOf<ColorRole>);
}

// ------------------------------------------------------------------ effects

void to_json(json &j, const EffectParameter &v) {
    std::visit(
        [&j](const auto &c) {
            using C = std::decay_t<decltype(c)>;
            // A braced list made up of [text, value] pairs becomes a JSON object, so this single
            // pair already gives {"name": ...}, to which the branches add their keys.
            j = {{"name", c.name}};
            if constexpr (std::is_same_v<C, EffectParameter_Color>) {
                j["type"] = "color";
                j["value"] = c.value;
            } else if constexpr (std::is_same_v<C, EffectParameter_Palette>) {
                j["type"] = "palette";
                j["colors"] = arrayJson(c.colors);
            } else if constexpr (std::is_same_v<C, EffectParameter_Float>) {
                j["type"] = "float";
                j["value"] = num(c.value);
                j["min"] = num(c.min);
                j["max"] = num(c.max);
            } else if constexpr (std::is_same_v<C, EffectParameter_Integer>) {
                j["type"] = "integer";
                // Integers are stored directly and not through num, which takes a double and would
                // round values beyond 2^53.
                j["value"] = c.value;
                j["min"] = c.min;
                j["max"] = c.max;
            } else {
                // The closing else takes whatever case the tests above do not name, so a case
                // added to the union needs its own branch before this one.
                j["type"] = "boolean";
                j["value"] = c.value;
            }
        },
        v);
}
// The name is common to all kinds and is read before the kind is looked at, so a missing name is
// reported even when the type is unknown too. Only one branch runs, so name is moved from once at
// most.
void from_json(const json &j, EffectParameter &v) {
    const auto kind = caseName(j, "EffectParameter");
    auto name = textField(j, "name");
    if (kind == "color") v = EffectParameter_Color{std::move(name), object<EffectColor>(j, "value")};
    else if (kind == "palette") v = EffectParameter_Palette{std::move(name), array<EffectColor>(j, "colors")};
    else if (kind == "float")
        v = EffectParameter_Float{std::move(name), number(j, "value"), number(j, "min"), number(j, "max")};
    else if (kind == "integer")
        v = EffectParameter_Integer{std::move(name), integer<std::int64_t>(j, "value"), integer<std::int64_t>(j, "min"),
                                    integer<std::int64_t>(j, "max")};
    else if (kind == "boolean") v = EffectParameter_Boolean{std::move(name), boolean(j, "value")};
    else unknownCase("EffectParameter", kind);
}

void to_json(json &j, const Effect &v) {
    j = {{"id", v.id},
         {"name", v.name},
         {"runtime", enumJson(v.runtime)},
         {"source", v.source},
         {"parameters", arrayJson(v.parameters)}};
    if (v.embeddedFrom) j["embeddedFrom"] = *v.embeddedFrom;
}
// Fills v field by field, so a throw halfway leaves it partly changed. object, array and fromJson
// each pass a fresh local, which is discarded in that case.
void from_json(const json &j, Effect &v) {
    v.id = textField(j, "id");
    v.embeddedFrom = optionalText(j, "embeddedFrom");
    v.name = textField(j, "name");
    v.runtime = enumValue<EffectRuntime>(j, "runtime");
    v.source = textField(j, "source");
    v.parameters = array<EffectParameter>(j, "parameters");
}

// ------------------------------------------------------- transforms, curves

void to_json(json &j, const Interpolation &v) {
    // The case numbers are positions in the variant and must follow its order. Reordering the
    // variant would still compile for the cases without fields, but would store them under the
    // wrong name.
    switch (v.index()) {
    case 0: j = {{"type", "step"}, {"field0", num(std::get<0>(v).field0)}}; break;
    case 1: j = {{"type", "linear"}}; break;
    case 2: j = {{"type", "cosine"}}; break;
    case 3: j = {{"type", "catmullRom"}}; break;
    case 4: j = {{"type", "bezier"}, {"field0", num(std::get<4>(v).field0)}}; break;
    default:
        j = {{"type", "strokeBezier"}, {"field0", num(std::get<5>(v).field0)}, {"field1", num(std::get<5>(v).field1)}};
        break;
    }
}
// Reads by name and not by position, so stored data depends only on the texts written above.
// field0 and field1 are required just for the cases that have them.
void from_json(const json &j, Interpolation &v) {
    const auto name = caseName(j, "Interpolation");
    if (name == "step") v = Interpolation_Step{number(j, "field0")};
    else if (name == "linear") v = Interpolation_Linear{};
    else if (name == "cosine") v = Interpolation_Cosine{};
    else if (name == "catmullRom") v = Interpolation_CatmullRom{};
    else if (name == "bezier") v = Interpolation_Bezier{number(j, "field0")};
    else if (name == "strokeBezier") v = Interpolation_StrokeBezier{number(j, "field0"), number(j, "field1")};
    else unknownCase("Interpolation", name);
}

void to_json(json &j, const Key &v) { j = {{"t", num(v.t)}, {"value", num(v.value)}, {"interpolation", v.interpolation}}; }
void from_json(const json &j, Key &v) {
    v = Key{number(j, "t"), number(j, "value"), object<Interpolation>(j, "interpolation")};
}

// The one member is stored under "keys", so the C++ name field0 does not appear in the stored
// form.
void to_json(json &j, const Curve &v) { j = {{"keys", arrayJson(v.field0)}}; }
void from_json(const json &j, Curve &v) { v.field0 = array<Key>(j, "keys"); }

// The low and high pass cases carry the same four fields, and the band pass case carries two
// frequency and width pairs before min and max. As in Interpolation, the case numbers are variant
// positions.
void to_json(json &j, const CurveParameters &v) {
    switch (v.index()) {
    case 0: j = {{"type", "custom"}}; break;
    case 1: {
        const auto &c = std::get<1>(v);
        j = {{"type", "lowPass"}, {"frequency", num(c.frequency)}, {"width", num(c.width)}, {"min", num(c.min)}, {"max", num(c.max)}};
        break;
    }
    case 2: {
        const auto &c = std::get<2>(v);
        j = {{"type", "highPass"}, {"frequency", num(c.frequency)}, {"width", num(c.width)}, {"min", num(c.min)}, {"max", num(c.max)}};
        break;
    }
    default: {
        const auto &c = std::get<3>(v);
        j = {{"type", "bandPass"},       {"frequencyA", num(c.frequencyA)}, {"widthA", num(c.widthA)},
             {"frequencyB", num(c.frequencyB)}, {"widthB", num(c.widthB)},         {"min", num(c.min)},
             {"max", num(c.max)}};
        break;
    }
    }
}
// The values are passed by position and are all doubles, so a swapped pair would compile without
// complaint. Their order has to match the order of the fields in each struct.
void from_json(const json &j, CurveParameters &v) {
    const auto name = caseName(j, "CurveParameters");
    if (name == "custom") v = CurveParameters_Custom{};
    else if (name == "lowPass")
        v = CurveParameters_LowPass{number(j, "frequency"), number(j, "width"), number(j, "min"), number(j, "max")};
    else if (name == "highPass")
        v = CurveParameters_HighPass{number(j, "frequency"), number(j, "width"), number(j, "min"), number(j, "max")};
    else if (name == "bandPass")
        v = CurveParameters_BandPass{number(j, "frequencyA"), number(j, "widthA"), number(j, "frequencyB"),
                                     number(j, "widthB"),     number(j, "min"),    number(j, "max")};
    else unknownCase("CurveParameters", name);
}

namespace {
// Indexed by the variant position of the Binding, so the order here, the order of the variant and
// the case numbers in from_json below must agree. For example, "eqLow" is entry 5 and case 5
// builds Binding_EqLow.
constexpr std::array<std::string_view, 10> kBindingNames = {"beat",    "downbeat", "eqHigh",  "eqMidHigh", "eqMidLow",
                                                            "eqLow",   "highs",    "midHighs", "midLows",  "lows"};
}

void to_json(json &j, const Binding &v) {
    j = {{"type", std::string(kBindingNames[v.index()])}};
    std::visit(
        [&j](const auto &c) {
            // The requires test is settled at compile time for each case: those with a field0,
            // such as Binding_EqHigh, store their option, and for the rest the line vanishes.
            if constexpr (requires { c.field0; }) j["field0"] = enumJson(c.field0);
        },
        v);
}
void from_json(const json &j, Binding &v) {
    const auto name = caseName(j, "Binding");
    // Finds the position of the name. When there is no match, tag stops at 10, the size of the
    // table, and the switch falls to its default.
    std::size_t tag = 0;
    while (tag < kBindingNames.size() && kBindingNames[tag] != name) ++tag;
    switch (tag) {
    case 0: v = Binding_Beat{}; break;
    case 1: v = Binding_Downbeat{}; break;
    case 2: v = Binding_EqHigh{enumValue<EqBindingOption>(j, "field0")}; break;
    case 3: v = Binding_EqMidHigh{enumValue<EqBindingOption>(j, "field0")}; break;
    case 4: v = Binding_EqMidLow{enumValue<EqBindingOption>(j, "field0")}; break;
    case 5: v = Binding_EqLow{enumValue<EqBindingOption>(j, "field0")}; break;
    case 6: v = Binding_Highs{}; break;
    case 7: v = Binding_MidHighs{}; break;
    case 8: v = Binding_MidLows{}; break;
    case 9: v = Binding_Lows{}; break;
    default: unknownCase("Binding", name);
    }
}

void to_json(json &j, const LayerTransform &v) {
    j = {{"curve", v.curve},
         {"curveParameters", v.curveParameters},
         {"binding", v.binding},
         {"target", enumJson(v.target)}};
}
// All four parts are required. They are read in the order written here, so the first bad one
// decides the message.
void from_json(const json &j, LayerTransform &v) {
    v = LayerTransform{object<Curve>(j, "curve"), object<CurveParameters>(j, "curveParameters"),
                       object<Binding>(j, "binding"), enumValue<Target>(j, "target")};
}

// ------------------------------------------------------ effect mixes, scenes

void to_json(json &j, const Layer &v) {
    j = {{"name", v.name}, {"transforms", arrayJson(v.transforms)}, {"blend", enumJson(v.blend)}};
    if (v.effect) j["effect"] = *v.effect;
}
void from_json(const json &j, Layer &v) {
    v.name = textField(j, "name");
    // Clears an effect left in v from before; the line below sets it only when the stored layer
    // has one that is not null.
    v.effect.reset();
    if (present(j, "effect")) v.effect = object<Effect>(j, "effect");
    v.transforms = array<LayerTransform>(j, "transforms");
    v.blend = enumValue<Blend>(j, "blend");
}

void to_json(json &j, const EffectMix &v) {
    j = {{"id", v.id}, {"name", v.name}, {"layers", arrayJson(v.layers)}};
    if (v.sceneId) j["sceneId"] = *v.sceneId;
    if (v.fixtureId) j["fixtureId"] = *v.fixtureId;
}
void from_json(const json &j, EffectMix &v) {
    v.id = textField(j, "id");
    v.name = textField(j, "name");
    v.layers = array<Layer>(j, "layers");
    // sceneId needs the explicit reset because it is assigned only when present. fixtureId does
    // not, as optionalText returns nullopt and overwrites the old value.
    v.sceneId.reset();
    if (present(j, "sceneId")) v.sceneId = integer<std::int64_t>(j, "sceneId");
    v.fixtureId = optionalText(j, "fixtureId");
}

void to_json(json &j, const FixtureState &v) {
    j = {{"brightness", num(v.brightness)}, {"isOn", v.isOn}};
    if (v.effectMixId) j["effectMixId"] = *v.effectMixId;
}
// An absent effectMixId means no mix is assigned; brightness and isOn must be there.
void from_json(const json &j, FixtureState &v) {
    v = FixtureState{optionalText(j, "effectMixId"), number(j, "brightness"), boolean(j, "isOn")};
}

void to_json(json &j, const Scene &v) {
    // Both maps are keyed by text, so one lambda serves them. It gives entriesJson the key as a
    // plain JSON string.
    auto key = [](const std::string &k) { return json(k); };
    j = {{"id", v.id},
         {"name", v.name},
         {"fixtures", entriesJson(v.fixtures, key)},
         {"effectMixes", entriesJson(v.effectMixes, key)},
         {"colorScheme", v.colorScheme}};
}
void from_json(const json &j, Scene &v) {
    v.id = integer<std::int64_t>(j, "id");
    v.name = textField(j, "name");
    // textOf as the key reader means that a pair such as [5, {...}] throws; the key has to be "5".
    v.fixtures = entries<std::string, FixtureState>(j, "fixtures", textOf);
    v.effectMixes = entries<std::string, EffectMix>(j, "effectMixes", textOf);
    v.colorScheme = object<EffectColorScheme>(j, "colorScheme");
}

// -------------------------------------------------------------------- audio

void to_json(json &j, const Channel &v) { j = {{"name", v.name}, {"enabled", v.enabled}}; }
void from_json(const json &j, Channel &v) { v = Channel{textField(j, "name"), boolean(j, "enabled")}; }

void to_json(json &j, const AudioConfig &v) {
    j = {{"id", v.id}, {"name", v.name}, {"channels", arrayJson(v.channels)}};
}
// An audio device without channels is stored with an empty array and reads back that way; leaving
// "channels" out is an error.
void from_json(const json &j, AudioConfig &v) {
    v = AudioConfig{textField(j, "id"), textField(j, "name"), array<Channel>(j, "channels")};
}

// --------------------------------------------------------------------- MIDI

void to_json(json &j, const MidiPortUniqueId &v) {
    if (const auto *s = std::get_if<MidiPortUniqueId_String>(&v)) j = {{"type", "string"}, {"field0", s->field0}};
    else j = {{"type", "number"}, {"field0", std::get<MidiPortUniqueId_Number>(v).field0}};
}
// The type of field0 depends on the case: a text for "string", an unsigned 64-bit integer for
// "number". A negative number therefore throws, and digits in quotes are not accepted as a number.
void from_json(const json &j, MidiPortUniqueId &v) {
    const auto name = caseName(j, "MidiPortUniqueId");
    if (name == "string") v = MidiPortUniqueId_String{textField(j, "field0")};
    else if (name == "number") v = MidiPortUniqueId_Number{integer<std::uint64_t>(j, "field0")};
    else unknownCase("MidiPortUniqueId", name);
}

void to_json(json &j, const MidiPortId &v) { j = {{"name", v.name}, {"uniqueId", v.uniqueId}}; }
void from_json(const json &j, MidiPortId &v) {
    v = MidiPortId{textField(j, "name"), object<MidiPortUniqueId>(j, "uniqueId")};
}

void to_json(json &j, const MidiEvent &v) { j = {{"port", v.port}, {"channel", v.channel}, {"note", v.note}}; }
// Channel and note are each read as one byte, so 256 or -1 throws instead of wrapping to another
// value.
void from_json(const json &j, MidiEvent &v) {
    v = MidiEvent{object<MidiPortId>(j, "port"), integer<std::uint8_t>(j, "channel"), integer<std::uint8_t>(j, "note")};
}

void to_json(json &j, const MidiAction &v) {
    // The case name is written although there is only one case, which lets from_json refuse any
    // other name it meets.
    j = {{"type", "activateScene"}, {"field0", std::get<MidiAction_ActivateScene>(v).field0}};
}
void from_json(const json &j, MidiAction &v) {
    const auto name = caseName(j, "MidiAction");
    if (name != "activateScene") unknownCase("MidiAction", name);
    v = MidiAction_ActivateScene{integer<std::int64_t>(j, "field0")};
}

void to_json(json &j, const MidiBinding &v) { j = {{"event", v.event}, {"action", v.action}}; }
void from_json(const json &j, MidiBinding &v) {
    v = MidiBinding{object<MidiEvent>(j, "event"), object<MidiAction>(j, "action")};
}

// ------------------------------------------------------------------ fixtures

void to_json(json &j, const FixtureHealth &v) {
    // Position 0 has no message and positions 1 to 3 keep theirs in field0. The numbers must
    // follow the order of the variant.
    switch (v.index()) {
    case 0: j = {{"type", "ok"}}; break;
    case 1: j = {{"type", "unreachable"}, {"field0", std::get<1>(v).field0}}; break;
    case 2: j = {{"type", "warning"}, {"field0", std::get<2>(v).field0}}; break;
    default: j = {{"type", "error"}, {"field0", std::get<3>(v).field0}}; break;
    }
}
void from_json(const json &j, FixtureHealth &v) {
    const auto name = caseName(j, "FixtureHealth");
    if (name == "ok") v = FixtureHealth_Ok{};
    else if (name == "unreachable") v = FixtureHealth_Unreachable{textField(j, "field0")};
    else if (name == "warning") v = FixtureHealth_Warning{textField(j, "field0")};
    else if (name == "error") v = FixtureHealth_Error{textField(j, "field0")};
    else unknownCase("FixtureHealth", name);
}

void to_json(json &j, const SegmentDefinition &v) {
    j = {{"name", v.name}, {"start", v.start}, {"end", v.end}, {"id", v.id}};
}
// Only a missing id is tolerated. The test is contains and not present, so an id stored as null
// still reaches textField and throws.
void from_json(const json &j, SegmentDefinition &v) {
    // Stored before segments had ids: read as empty, numbered by position below.
    v = SegmentDefinition{textField(j, "name"), integer<std::int32_t>(j, "start"), integer<std::int32_t>(j, "end"),
                          j.is_object() && j.contains("id") ? textField(j, "id") : std::string()};
}

void to_json(json &j, const FixtureDevice &v) {
    j = {{"id", v.id},
         {"name", v.name},
         {"model", v.model},
         {"lightCount", v.lightCount},
         {"fps", v.fps},
         {"health", v.health},
         {"extraText", v.extraText},
         {"segments", arrayJson(v.segments)}};
}
void from_json(const json &j, FixtureDevice &v) {
    v.id = textField(j, "id");
    v.name = textField(j, "name");
    v.model = textField(j, "model");
    v.lightCount = integer<std::int32_t>(j, "lightCount");
    v.fps = integer<std::int32_t>(j, "fps");
    v.health = object<FixtureHealth>(j, "health");
    v.extraText = textField(j, "extraText");
    // Must run before the loop below, which depends on the empty ids left by SegmentDefinition's
    // reader. Two segments stored without ids come out as "0" and "1", while a segment that has an
    // id keeps it, whatever its position.
    v.segments = array<SegmentDefinition>(j, "segments");
    // A device stored with positional segment fixtures (`<device>#<index>`): each segment
    // keeps the id its position gave it, so the scenes that use it still find it.
    for (size_t i = 0; i < v.segments.size(); ++i)
        if (v.segments[i].id.empty()) v.segments[i].id = std::to_string(i);
}

void to_json(json &j, const UIConfig &v) { j = {{"windowWidth", num(v.windowWidth)}, {"windowHeight", num(v.windowHeight)}}; }
void from_json(const json &j, UIConfig &v) { v = UIConfig{number(j, "windowWidth"), number(j, "windowHeight")}; }

// ------------------------------------------------------------------- text

std::string dumpJson(const json &j, int indent) { return j.dump(indent, ' ', false, json::error_handler_t::replace); }

namespace {

// A first pass that only counts brackets: it stops at the first one too deep, before
// any tree exists.
class DepthCheck final : public nlohmann::json_sax<json> {
public:
    // Tells the two failures apart: the parser returns false both for bad syntax and when a
    // callback stops it, and only enter sets this flag.
    bool tooDeep = false;

    // Returning true tells the parser to go on. Scalars and keys do not nest, so they leave the
    // depth alone.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool key(string_t &) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    // Returning false ends the pass without an exception, and tooDeep stays false, so the caller
    // sees plain bad syntax.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    // Counts first and compares after, so with a limit of 64 the 64th open bracket still passes
    // and the 65th stops the parse. Objects and arrays share the one count.
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        tooDeep = true;
        return false;
    }
    // Closing a bracket gives its level back, so only nesting counts and not the number of
    // brackets: "[[],[]]" reaches 2 and no more.
    bool leave() {
        --depth_;
        return true;
    }
    // Brackets open at this point of the text. It is not reset, so each parse needs a new
    // DepthCheck.
    int depth_ = 0;
};

} // namespace

// Goes through the text twice: once to check it without storing anything, then to build the tree.
// When the first pass fails, out is left as it was.
JsonParse parseJsonLimited(std::string_view text, json &out) {
    DepthCheck check;
    // Strict means the text must end after its one value, so "{} x" is invalid. Comments are
    // refused as well.
    if (!json::sax_parse(text, &check, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false))
        return check.tooDeep ? JsonParse::tooDeep : JsonParse::invalid;
    // With exceptions off, a failed parse yields a discarded value, which the next line turns into
    // a result code. The nullptr means no filter callback.
    out = json::parse(text, nullptr, /*allow_exceptions=*/false);
    return out.is_discarded() ? JsonParse::invalid : JsonParse::ok;
}

json parseJson(std::string_view text) {
    json j;
    switch (parseJsonLimited(text, j)) {
    case JsonParse::ok: return j;
    // fail does not return, so control cannot run on into the next case.
    case JsonParse::tooDeep: fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    case JsonParse::invalid: break;
    }
    fail("not valid JSON");
}

} // namespace gl::model
