// Records and calls of the engine module signal_data: the engine's audio-analysis
// frames (four band levels, instant and averaged, a reference per band, beat marks).
#pragma once

#include "engine/api/record_support.h"
#include "engine/engine_stream.h"
#include "engine/reply_value.h"

#include <cstdint>

namespace gl {

// Levels of the four frequency bands, in the order of the EQ bindings.
class FourBandEq {
public:
    FourBandEq(double high, double midHigh, double midLow, double low)
        : high_(high), midHigh_(midHigh), midLow_(midLow), low_(low) {}

    double high() const { return high_; }
    double midHigh() const { return midHigh_; }
    double midLow() const { return midLow_; }
    double low() const { return low_; }

    // Numerically: a NaN never equals anything, not even itself.
    friend bool operator==(const FourBandEq &a, const FourBandEq &b) {
        return a.high_ == b.high_ && a.midHigh_ == b.midHigh_ && a.midLow_ == b.midLow_ && a.low_ == b.low_;
    }
    size_t hash() const;

    static FourBandEq decode(const ReplyValue &value);

private:
    double high_;
    double midHigh_;
    double midLow_;
    double low_;
};

class SignalData {
public:
    SignalData(uint64_t frame, SharedList<uint64_t> beats, SharedList<uint64_t> downbeats, FourBandEq instant,
               FourBandEq average1, FourBandEq average2, FourBandEq average3, FourBandEq average4,
               FourBandEq average5, FourBandEq reference);

    uint64_t frame() const { return frame_; }
    // Not empty when a beat (downbeat) fell in this frame.
    const SharedList<uint64_t> &beats() const { return beats_; }
    const SharedList<uint64_t> &downbeats() const { return downbeats_; }
    const FourBandEq &instant() const { return instant_; }
    const FourBandEq &average1() const { return average1_; }
    const FourBandEq &average2() const { return average2_; }
    const FourBandEq &average3() const { return average3_; }
    const FourBandEq &average4() const { return average4_; }
    const FourBandEq &average5() const { return average5_; }
    const FourBandEq &reference() const { return reference_; }

    // beats and downbeats count by identity.
    friend bool operator==(const SignalData &a, const SignalData &b);
    size_t hash() const;

    static SignalData decode(const ReplyValue &value);

private:
    uint64_t frame_;
    SharedList<uint64_t> beats_;
    SharedList<uint64_t> downbeats_;
    FourBandEq instant_;
    FourBandEq average1_;
    FourBandEq average2_;
    FourBandEq average3_;
    FourBandEq average4_;
    FourBandEq average5_;
    FourBandEq reference_;
};

// One item per analysis frame until the engine closes the stream or sends an error.
EngineStream<SignalData> createSignalStream();

} // namespace gl
