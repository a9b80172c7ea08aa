// Colours of effects and scenes: fixed RGB values, references to a colour
// scheme's roles, and the colour schemes of the library.
#pragma once

#include "engine/api/record_support.h"
#include "engine/api/value_support.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace gl {

enum class ColorRole { primary, secondary, tertiary, strobe, spot, wash, custom };
inline constexpr int64_t kColorRoleCount = 7;
QString toString(ColorRole value);
ColorRole decodeColorRole(const ReplyValue &value);

// Plain record. Channels are kept as received; only the wire narrows them to 8 bits.
struct RgbColor {
    int64_t r = 0;
    int64_t g = 0;
    int64_t b = 0;

    friend bool operator==(const RgbColor &, const RgbColor &) = default;
    size_t hash() const { return hashInt(r) ^ (hashInt(g) << 1) ^ (hashInt(b) << 2); }
    static RgbColor decode(const ReplyValue &value);
};

// Plain record: every value is optional; absent means "leave as the role has it".
struct ColorModifier {
    std::optional<double> brightness;
    std::optional<double> saturation; // offset from the role's saturation
    std::optional<double> hue;        // rotation in degrees

    friend bool operator==(const ColorModifier &, const ColorModifier &) = default;
    size_t hash() const;
    static ColorModifier decode(const ReplyValue &value);
};

// Value record: a scheme role, optionally changed by a modifier.
class ColorReference {
public:
    explicit ColorReference(ColorRole role, std::optional<ColorModifier> modifier = std::nullopt)
        : role_(role), modifier_(std::move(modifier)) {}

    ColorRole role() const { return role_; }
    const std::optional<ColorModifier> &modifier() const { return modifier_; }

    ColorReference copyWith(std::optional<ColorRole> role = std::nullopt,
                            OptionalUpdate<ColorModifier> modifier = std::nullopt) const {
        return ColorReference(role.value_or(role_), updated(modifier, modifier_));
    }

    friend bool operator==(const ColorReference &a, const ColorReference &b) {
        return a.role_ == b.role_ && a.modifier_ == b.modifier_;
    }
    size_t hash() const;
    QString toString() const;
    static ColorReference decode(const ReplyValue &value);

private:
    ColorRole role_;
    std::optional<ColorModifier> modifier_;
};

struct EffectColor_RgbColor {
    RgbColor field0;
    friend bool operator==(const EffectColor_RgbColor &, const EffectColor_RgbColor &) = default;
};
struct EffectColor_ColorReference {
    ColorReference field0;
    friend bool operator==(const EffectColor_ColorReference &, const EffectColor_ColorReference &) = default;
};

// Union: a fixed colour or a reference to a scheme role.
class EffectColor : public std::variant<EffectColor_RgbColor, EffectColor_ColorReference> {
public:
    using variant::variant;

    // The effect colour of these channels; no error decoder.
    static QCoro::Task<EffectColor> fromRgb(int64_t red, int64_t green, int64_t blue);
};
QString toString(const EffectColor &value);
size_t hashValue(const EffectColor &value);
EffectColor decodeEffectColor(const ReplyValue &value);

// Value record: a named set of role colours, in insertion order; need not hold every role.
class EffectColorScheme {
public:
    using Roles = OrderedMap<ColorRole, RgbColor>;

    EffectColorScheme(QString id, QString name, Roles roles)
        : id_(std::move(id)), name_(std::move(name)), roles_(std::move(roles)) {}

    const QString &id() const { return id_; }
    const QString &name() const { return name_; }
    const Roles &roles() const { return roles_; }

    EffectColorScheme copyWith(std::optional<QString> id = std::nullopt, std::optional<QString> name = std::nullopt,
                               std::optional<Roles> roles = std::nullopt) const {
        return EffectColorScheme(id.value_or(id_), name.value_or(name_), roles.value_or(roles_));
    }
    // A copy with one field changed.
    EffectColorScheme withName(QString name) const { return withField(*this, &EffectColorScheme::name_, std::move(name)); }
    EffectColorScheme withRoles(Roles roles) const { return withField(*this, &EffectColorScheme::roles_, std::move(roles)); }

    friend bool operator==(const EffectColorScheme &a, const EffectColorScheme &b);
    size_t hash() const;
    QString toString() const;
    static EffectColorScheme decode(const ReplyValue &value);

    // The colour that the reference resolves to in this scheme (as it stands, edits
    // included); sync, no error decoder.
    RgbColor getColor(const ColorReference &reference) const;
    // Every stored scheme, in the engine's order. EngineCallError on failure.
    static QCoro::Task<std::vector<EffectColorScheme>> readAll();
    // Deletes the stored scheme with this id (the engine's delete). EngineCallError on failure.
    QCoro::Task<void> remove() const;
    // Stores the scheme under its id, adding or replacing. EngineCallError on failure.
    QCoro::Task<void> write() const;
    // A new scheme with a fresh id, not stored; sync, no error decoder.
    static EffectColorScheme create();

private:
    QString id_;
    QString name_;
    Roles roles_;
};

} // namespace gl
