// The engine's preview object: plays effects, effect mixes and colour schemes on
// a virtual strip of lights and streams every rendered frame. The application
// holds it through a counted handle.
#pragma once

#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/record_support.h"
#include "engine/engine_stream.h"
#include "engine/reply_value.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace gl {

// Plain record: one frame, one colour per light, the first light first. Frames
// compare by the identity of their colour list.
struct LightData {
    SharedList<RgbColor> colors;

    friend bool operator==(const LightData &a, const LightData &b) { return a.colors == b.colors; }
    size_t hash() const { return std::hash<const void *>{}(colors.get()); }
    static LightData decode(const ReplyValue &value);
};

// The handle of one engine preview object. Not a record: it compares by identity.
// It holds one count of the engine object from its decoding until dispose() (or
// its destruction, when it was never disposed); each call hands the engine one
// more count of its own.
class FixturePreview {
public:
    virtual ~FixturePreview() = default;

    // A preview object for exactly lightCount lights (at least 1); no error decoder.
    static QCoro::Task<std::shared_ptr<FixturePreview>> create(int64_t lightCount);

    // A call on a disposed handle raises EngineStateError at once and sends nothing.
    // Fails with EffectError (for example its compile-error case) when the effect cannot run.
    virtual QCoro::Task<void> runEffect(const Effect &effect) = 0;
    // EngineCallError on failure.
    virtual QCoro::Task<void> runEffectMix(const EffectMix &effectMix) = 0;
    // The scheme colour references resolve against from now on. EngineCallError on failure.
    virtual QCoro::Task<void> setColorScheme(const EffectColorScheme &colorScheme) = 0;
    // Stops and deletes the object in the engine (the engine's delete); the handle stays live.
    virtual QCoro::Task<void> deleteOnEngine() = 0;
    // The rendered frames; stream errors are EngineCallError.
    virtual EngineStream<LightData> stream() = 0;

    // Releases the handle's own count; a second call does nothing.
    virtual void dispose() = 0;
    virtual bool isDisposed() const = 0;
};

class FixturePreviewImpl final : public FixturePreview {
public:
    using CountFunction = void (*)(const void *);

    FixturePreviewImpl(uintptr_t address, int64_t externalSize, CountFunction decrement)
        : address_(address), externalSize_(externalSize), decrement_(decrement) {}
    ~FixturePreviewImpl() override;
    FixturePreviewImpl(const FixturePreviewImpl &) = delete;
    FixturePreviewImpl &operator=(const FixturePreviewImpl &) = delete;

    // The object's address (0 once released) and the native size the engine reported.
    uintptr_t address() const { return address_; }
    int64_t externalSize() const { return externalSize_; }

    QCoro::Task<void> runEffect(const Effect &effect) override;
    QCoro::Task<void> runEffectMix(const EffectMix &effectMix) override;
    QCoro::Task<void> setColorScheme(const EffectColorScheme &colorScheme) override;
    QCoro::Task<void> deleteOnEngine() override;
    EngineStream<LightData> stream() override;

    void dispose() override;
    bool isDisposed() const override { return released_; }

    // Raises the use-after-release error for a disposed handle.
    void requireLive() const;

    // A handle reply: [address, external size, ...]; needs a started bridge.
    static std::shared_ptr<FixturePreview> decode(const ReplyValue &value);

private:
    uintptr_t address_;
    int64_t externalSize_;
    CountFunction decrement_;
    bool released_ = false;
};

} // namespace gl
