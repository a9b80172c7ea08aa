/*
 * Decodes the engine's audio-analysis frames, compares and hashes them, and opens the stream that
 * delivers them. A frame is a flat record of ten fields: a number, two lists and seven band
 * records, which all go through the same four-number decoder. Equality and hash cover the same
 * fields, so they have to change together.
 */
#include "engine/api/signal_data.h"

#include "engine/api/plain_record.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

namespace {
SharedList<uint64_t> decodeUint64List(const ReplyValue &value) {
    // Each reply gets its own list, and SignalData compares these lists by identity. Two frames
    // decoded separately, both with the single beat 7, are therefore not equal.
    return makeSharedList(decode::typedList(value, GL_TYPED_UINT64, "Uint64List").values<uint64_t>());
}
} // namespace

size_t FourBandEq::hash() const {
    // XOR ignores order, so the same levels in other bands give the same hash; operator== still
    // tells them apart.
    return plain::hashOf(high_) ^ plain::hashOf(midHigh_) ^ plain::hashOf(midLow_) ^ plain::hashOf(low_);
}

FourBandEq FourBandEq::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 4);
    // All four arguments are doubles, so the compiler would not notice two of them swapped. The
    // order is high to low.
    return FourBandEq(decode::number(f[0]), decode::number(f[1]), decode::number(f[2]), decode::number(f[3]));
}

SignalData::SignalData(uint64_t frame, SharedList<uint64_t> beats, SharedList<uint64_t> downbeats, FourBandEq instant,
                       FourBandEq average1, FourBandEq average2, FourBandEq average3, FourBandEq average4,
                       FourBandEq average5, FourBandEq reference)
    : frame_(frame), beats_(plain::orEmpty(std::move(beats))), downbeats_(plain::orEmpty(std::move(downbeats))),
      instant_(instant), average1_(average1), average2_(average2), average3_(average3), average4_(average4),
      average5_(average5), reference_(reference) {}

bool operator==(const SignalData &a, const SignalData &b) {
    // A NaN in any band makes a frame unequal even to itself.
    return a.frame_ == b.frame_ && plain::sameList(a.beats_, b.beats_) && plain::sameList(a.downbeats_, b.downbeats_) &&
           a.instant_ == b.instant_ && a.average1_ == b.average1_ && a.average2_ == b.average2_ &&
           a.average3_ == b.average3_ && a.average4_ == b.average4_ && a.average5_ == b.average5_ &&
           a.reference_ == b.reference_;
}

size_t SignalData::hash() const {
    return plain::hashOf(frame_) ^ plain::hashOf(beats_) ^ plain::hashOf(downbeats_) ^ instant_.hash() ^
           average1_.hash() ^ average2_.hash() ^ average3_.hash() ^ average4_.hash() ^ average5_.hash() ^
           reference_.hash();
}

SignalData SignalData::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 10);
    // Fields 4 to 8 are average1 to average5, and the reference comes last, at 9.
    return SignalData(decode::u64(f[0]), decodeUint64List(f[1]), decodeUint64List(f[2]), FourBandEq::decode(f[3]),
                      FourBandEq::decode(f[4]), FourBandEq::decode(f[5]), FourBandEq::decode(f[6]),
                      FourBandEq::decode(f[7]), FourBandEq::decode(f[8]), FourBandEq::decode(f[9]));
}

EngineStream<SignalData> createSignalStream() { return engineCalls().apiSignalDataCreateSignalStream(); }

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/signal_data.calls.inc"
#undef GL_API_METHOD

} // namespace gl
