/*
 * Hashes, prints, decodes and encodes the state of one fixture. Decoding reads three fields by
 * position, in the order mix id, brightness, on flag, and the encoder fills the engine's struct
 * from the same three values.
 */
#include "engine/api/fixture_state.h"

#include "engine/api/value_support.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"

namespace gl {

size_t FixtureState::hash() const {
    // Must agree with operator==: hashNumber gives 0.0 and -0.0 one hash, just as sameNumber
    // treats them as equal. hashCombine depends on order, so keep the sequence of fields.
    size_t h = hashCombine(0x46695374, hashOptional(effectMixId_, hashText));
    h = hashCombine(h, hashNumber(brightness_));
    return hashCombine(h, hashBool(isOn_));
}

QString FixtureState::toString() const {
    return recordText(QStringLiteral("FixtureState"), {{QStringLiteral("effectMixId"), optionalText(effectMixId_, textOf)},
                                                        {QStringLiteral("brightness"), formatDouble(brightness_)},
                                                        {QStringLiteral("isOn"), formatBool(isOn_)}});
}

FixtureState FixtureState::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 3);
    std::optional<QString> effectMixId = decode::optionalText(f[0]);
    const double brightness = decode::number(f[1]);
    return FixtureState(std::move(effectMixId), brightness, decode::boolean(f[2]));
}

void EngineApiImplPlatform::cst_api_fill_to_wire_fixture_state(const FixtureState &value, gl_fixture_state *wire) {
    wire->effect_mix_id = cst_encode_opt_String(value.effectMixId());
    wire->brightness = cst_encode_f_32(value.brightness());
    wire->is_on = value.isOn() ? 1 : 0;
}

} // namespace gl
