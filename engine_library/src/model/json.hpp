// The stored form of the values the engine keeps (scenes, effects, effect
// mixes, colour schemes, fixture devices, MIDI bindings, the audio device).
//
// Objects with the fields' names; enums by value name; unions as an object whose
// "type" names the case ("rgbColor", "eqLow", ...) beside the case's fields;
// maps as arrays of [key, value] pairs in map order; absent optionals left out.
//
//   nlohmann::json j = scene;              // to_json
//   auto scene = fromJson<Scene>(j);       // throws FormatError on bad input
//   std::string text = dumpJson(j);        // never throws on bad UTF-8
#pragma once

#include "model/types.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace gl::model {

// Stored data that does not have the expected shape.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#define GL_MODEL_JSON(T)                                                                                               \
    void to_json(nlohmann::json &j, const T &v);                                                                       \
    void from_json(const nlohmann::json &j, T &v)

GL_MODEL_JSON(RgbColor);
GL_MODEL_JSON(ColorModifier);
GL_MODEL_JSON(ColorReference);
GL_MODEL_JSON(EffectColor);
GL_MODEL_JSON(EffectColorScheme);
GL_MODEL_JSON(EffectParameter);
GL_MODEL_JSON(Effect);
GL_MODEL_JSON(Interpolation);
GL_MODEL_JSON(Key);
GL_MODEL_JSON(Curve);
GL_MODEL_JSON(CurveParameters);
GL_MODEL_JSON(Binding);
GL_MODEL_JSON(LayerTransform);
GL_MODEL_JSON(Layer);
GL_MODEL_JSON(EffectMix);
GL_MODEL_JSON(FixtureState);
GL_MODEL_JSON(Scene);
GL_MODEL_JSON(Channel);
GL_MODEL_JSON(AudioConfig);
GL_MODEL_JSON(MidiPortUniqueId);
GL_MODEL_JSON(MidiPortId);
GL_MODEL_JSON(MidiEvent);
GL_MODEL_JSON(MidiAction);
GL_MODEL_JSON(MidiBinding);
GL_MODEL_JSON(FixtureHealth);
GL_MODEL_JSON(SegmentDefinition);
GL_MODEL_JSON(FixtureDevice);
GL_MODEL_JSON(UIConfig);

#undef GL_MODEL_JSON

// Every failure (missing field, wrong type, unknown enum or case name, number
// out of range) becomes a FormatError.
template <typename T>
T fromJson(const nlohmann::json &j) {
    try {
        T v{};
        from_json(j, v);
        return v;
    } catch (const FormatError &) {
        throw;
    } catch (const std::exception &e) {
        throw FormatError(e.what());
    }
}

// Serialises with invalid UTF-8 replaced, so text the host sent can always be stored.
std::string dumpJson(const nlohmann::json &j, int indent = -1);

// Deeper nesting than any stored value has; the parsed tree is walked recursively (copies,
// reading, writing), so a file nested deeper is refused before it is built.
inline constexpr int kMaxJsonDepth = 64;

enum class JsonParse { ok, invalid, tooDeep };

// Parses text into out without building anything nested deeper than kMaxJsonDepth.
JsonParse parseJsonLimited(std::string_view text, nlohmann::json &out);

// Parses stored text; throws FormatError when it is not JSON or nested too deep.
nlohmann::json parseJson(std::string_view text);

} // namespace gl::model
