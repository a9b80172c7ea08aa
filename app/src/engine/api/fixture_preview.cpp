/*
 * Carries a preview handle's calls to the engine's C functions and keeps the engine object's
 * reference count balanced. A method on the handle first checks that it is live, then goes through
 * engineCalls() to the matching api method, which encodes the arguments and passes the call to the
 * handler with a codec for the reply. The handle owns one count from decoding until dispose() or
 * destruction. Each call on a handle adds another count before the C function receives the
 * address, and that count is taken back here only when a later argument fails to encode.
 */
#include "engine/api/fixture_preview.h"

#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

LightData LightData::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 1);
    return LightData{makeSharedList(decode::list(f[0], RgbColor::decode))};
}

QCoro::Task<std::shared_ptr<FixturePreview>> FixturePreview::create(int64_t lightCount) {
    return engineCalls().apiFixturePreviewFixturePreviewCreate(lightCount);
}

FixturePreviewImpl::~FixturePreviewImpl() {
    // A handle dropped without dispose() still gives its count back, once.
    if (!released_ && decrement_) decrement_(reinterpret_cast<const void *>(address_));
}

void FixturePreviewImpl::dispose() {
    if (released_) return;
    // Set before the decrement runs, so a nested or repeated dispose() returns at the check above
    // and the count is given back once.
    released_ = true;
    // Leaves 0 in address_, so address() no longer yields a pointer whose count is gone.
    const uintptr_t address = std::exchange(address_, 0);
    if (decrement_) decrement_(reinterpret_cast<const void *>(address));
}

// The calling methods are plain functions that return a task, not coroutines, so this error is
// thrown at the call itself and not when the task is awaited.
void FixturePreviewImpl::requireLive() const {
    if (released_) throw EngineStateError(QStringLiteral("Use after dispose: this FixturePreview has been disposed."));
}

QCoro::Task<void> FixturePreviewImpl::runEffect(const Effect &effect) {
    requireLive();
    return engineCalls().apiFixturePreviewFixturePreviewRunEffect(*this, effect);
}

QCoro::Task<void> FixturePreviewImpl::runEffectMix(const EffectMix &effectMix) {
    requireLive();
    return engineCalls().apiFixturePreviewFixturePreviewRunEffectMix(*this, effectMix);
}

QCoro::Task<void> FixturePreviewImpl::setColorScheme(const EffectColorScheme &colorScheme) {
    requireLive();
    return engineCalls().apiFixturePreviewFixturePreviewSetColorScheme(*this, colorScheme);
}

// released_ stays false here, so the handle still owns its count and dispose() or the destructor
// has to give it back.
QCoro::Task<void> FixturePreviewImpl::deleteOnEngine() {
    requireLive();
    return engineCalls().apiFixturePreviewFixturePreviewDelete(*this);
}

EngineStream<LightData> FixturePreviewImpl::stream() {
    requireLive();
    return engineCalls().apiFixturePreviewFixturePreviewStream(*this);
}

std::shared_ptr<FixturePreview> FixturePreviewImpl::decode(const ReplyValue &value) {
    const auto &items = decode::array(value);
    // Items after the first two are ignored. A reply with one item reads "0..0: 1"; the signed
    // cast makes an empty one read "0..-1: 0".
    if (items.size() < 2)
        throw EngineDecodeError(QStringLiteral("RangeError (index): Invalid value: Not in inclusive range 0..%1: %2")
                                    .arg(static_cast<qsizetype>(items.size()) - 1)
                                    .arg(items.size()));
    const int64_t address = decode::int64(items[0]);
    const int64_t size = decode::int64(items[1]);
    // There is no increment: the new handle takes over the count that comes with the reply.
    // Storing the decrement function lets dispose() and the destructor work without looking up
    // EngineLib again.
    auto *decrement = EngineLib::instance().api().wire().engine_arc_decrement_strong_count_FixturePreview();
    return std::make_shared<FixturePreviewImpl>(static_cast<uintptr_t>(address), size, decrement);
}

// --- the handle argument ---

uintptr_t EngineApiImplPlatform::cst_encode_FixturePreview(const FixturePreviewImpl &value) {
    // Must come before the increment, because a disposed handle has address 0.
    value.requireLive();
    // The extra count keeps the object alive for this call even if the application disposes the
    // handle meanwhile.
    wire_.engine_arc_increment_strong_count_FixturePreview()(reinterpret_cast<const void *>(value.address()));
    return value.address();
}

// Undoes one cst_encode_FixturePreview. Use it only while the C function has not been called,
// since after that the count belongs to the engine.
void EngineApiImplPlatform::cst_unencode_FixturePreview(uintptr_t address) {
    wire_.engine_arc_decrement_strong_count_FixturePreview()(reinterpret_cast<const void *>(address));
}

// --- calls ---

namespace {

// Encodes the record argument after the handle's count was added; if that fails
// the call is never made, so the count is taken back.
template <typename Encode>
auto encodeAfterHandle(EngineApiImplPlatform &platform, uintptr_t handle, Encode &&encode) {
    try {
        return encode();
    } catch (...) {
        platform.cst_unencode_FixturePreview(handle);
        // Rethrowing leaves the calling lambda before it reaches the C function, so the count just
        // returned is not used.
        throw;
    }
}

// A call that hands a record to a preview.
template <typename Entry, typename Record>
QCoro::Task<void> sendToPreview(EngineApiImpl &api, ErrorDecoder error, Entry entry, FixturePreviewImpl &that,
                                const Record &record) {
    // Checked before the handler is entered, so a disposed handle starts no call at all.
    that.requireLive();
    // The lambda holds entry, a local parameter, by reference as well as that and record, so it
    // may run only while this function is still active.
    return api.handler().executeAsync(unitCodec(std::move(error)), [&](int64_t port) {
        // Looked up before the count is added, so a failure here leaves nothing to undo.
        auto *fn = (api.wire().*entry)();
        const uintptr_t preview = api.cst_encode_FixturePreview(that);
        auto *wire = encodeAfterHandle(api, preview, [&] { return api.encode(record); });
        // From here on the engine owns the count added for preview.
        fn(port, preview, wire);
    });
}

} // namespace

QCoro::Task<std::shared_ptr<FixturePreview>> EngineApiImpl::apiFixturePreviewFixturePreviewCreate(int64_t lightCount) {
    // No handle exists yet, so there is no count to add; FixturePreviewImpl::decode turns the
    // reply into the first one.
    return callAsync(codecOf<std::shared_ptr<FixturePreview>>(FixturePreviewImpl::decode),
                     &EngineWire::engine_wire__fixture_preview__FixturePreview_create, cst_encode_u_32(lightCount));
}

QCoro::Task<void> EngineApiImpl::apiFixturePreviewFixturePreviewRunEffect(FixturePreviewImpl &that, const Effect &effect) {
    // Unlike the two record calls below, this one takes effectErrorDecoder(), so its failures
    // arrive as EffectError.
    return sendToPreview(*this, effectErrorDecoder(), &EngineWire::engine_wire__fixture_preview__FixturePreview_run_effect,
                         that, effect);
}

QCoro::Task<void> EngineApiImpl::apiFixturePreviewFixturePreviewRunEffectMix(FixturePreviewImpl &that,
                                                                            const EffectMix &effectMix) {
    return sendToPreview(*this, engineCallErrorDecoder(),
                         &EngineWire::engine_wire__fixture_preview__FixturePreview_run_effect_mix, that, effectMix);
}

QCoro::Task<void> EngineApiImpl::apiFixturePreviewFixturePreviewSetColorScheme(FixturePreviewImpl &that,
                                                                              const EffectColorScheme &colorScheme) {
    return sendToPreview(*this, engineCallErrorDecoder(),
                         &EngineWire::engine_wire__fixture_preview__FixturePreview_set_color_scheme, that, colorScheme);
}

QCoro::Task<void> EngineApiImpl::apiFixturePreviewFixturePreviewDelete(FixturePreviewImpl &that) {
    that.requireLive();
    return handler_.executeAsync(unitCodec(), [&](int64_t port) {
        auto *fn = wire_.engine_wire__fixture_preview__FixturePreview_delete();
        // The handle is the last argument to be encoded, so nothing after it can fail and no
        // rollback is needed.
        fn(port, cst_encode_FixturePreview(that));
    });
}

EngineStream<LightData> EngineApiImpl::apiFixturePreviewFixturePreviewStream(FixturePreviewImpl &that) {
    that.requireLive();
    return handler_.executeStream(codecOf<LightData>(LightData::decode, engineCallErrorDecoder()),
                                  [&](int64_t port, const QByteArray &sink) {
                                      auto *fn = wire_.engine_wire__fixture_preview__FixturePreview_stream();
                                      const uintptr_t preview = cst_encode_FixturePreview(that);
                                      // The sink name is encoded after the handle's count was
                                      // added, so it needs the same rollback as a record argument.
                                      auto *text = encodeAfterHandle(*this, preview, [&] {
                                          return cst_encode_String(QString::fromLatin1(sink));
                                      });
                                      fn(port, preview, text);
                                  });
}

} // namespace gl
