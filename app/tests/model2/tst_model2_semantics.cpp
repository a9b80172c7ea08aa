// Equality and hashing of the audio, signal, MIDI and fixture records: list fields
// count by identity, the rest by value, and hash agrees with equality.
#include "engine/api/audio.h"
#include "engine/api/audio_levels.h"
#include "engine/api/fixture.h"
#include "engine/api/fixture_device.h"
#include "engine/api/fixture_discovery.h"
#include "engine/api/midi.h"
#include "engine/api/signal_data.h"
#include "replies.h"

#include <QHash>
#include "../waits.h"

#include <cmath>
#include <limits>
#include <unordered_map>

using namespace gl;
using namespace gl::model2;

// Checks operator== and hash() on the decoded records. Each test builds pairs of values, by
// decoding the same scripted reply twice or by calling constructors, and compares them. Two
// decodes of one reply give separate list objects, so those records must differ, while a record
// rebuilt around the same list object must be equal. Where two values are equal their hashes are
// often compared too, because the hash maps used here find a key only if equal keys hash alike.
class Model2SemanticsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as test functions, in the order they are declared. None of
    // them leaves state behind for the next.
    void devicesCountTheirSegmentListByIdentity();
    void portIdsKeyMaps();
    void valuesCompareNumerically();
    void unionCasesCompareByCaseAndValue();
};

// Identity is what lets a record stay equal to its copy, and keep its hash, while the shared list
// is edited. The price is that two decodes of one reply are never equal.
void Model2SemanticsTest::devicesCountTheirSegmentListByIdentity() {
    // The health reply of 2 and "x" decodes to the warning case with text "x", which the rebuilt
    // device below relies on.
    const ReplyValue reply = deviceReply(L({I(2), T("x")}), L({segmentReply("All", 0, 30)}));
    const FixtureDevice first = FixtureDevice::decode(reply);
    const FixtureDevice again = FixtureDevice::decode(reply);
    QVERIFY(!(first == again)); // same values, different lists

    // The details page holds the same record as the list and edits the segments in place.
    const FixtureDevice held = first;
    // Taken before the edits so that the check after them shows the hash ignores what the list
    // holds. A hash that changed here would lose a device already used as a key.
    const size_t hashBefore = held.hash();
    // The copy and the original hold one list object, so edits made through one show in the other.
    // The reply gave a single segment from 0 to 30; it is cut to end at 12 and a second from 12 to
    // 30 is added, so the copy sees two.
    first.segments()->at(0).setEnd(12);
    first.segments()->push_back(SegmentDefinition(QString(), 12, 30));
    QVERIFY(held == first);
    QCOMPARE(held.segments()->size(), size_t(2));
    QCOMPARE(held.hash(), hashBefore);

    // A device made from the same values and the same list object is equal, and hashes alike.
    const FixtureDevice rebuilt(first.id(), first.name(), first.model(), first.lightCount(), first.fps(),
                                FixtureHealth_Warning{QStringLiteral("x")}, first.extraText(), first.segments());
    QVERIFY(rebuilt == first);
    QCOMPARE(rebuilt.hash(), first.hash());
    // Only the health case changes, from warning to error with the same text "x", so equality has
    // to look at the case and not just the text.
    const FixtureDevice otherHealth(first.id(), first.name(), first.model(), first.lightCount(), first.fps(),
                                    FixtureHealth_Error{QStringLiteral("x")}, first.extraText(), first.segments());
    QVERIFY(!(otherHealth == first));

    // Segments themselves compare by value.
    SegmentDefinition a(QStringLiteral("A"), 0, 5);
    SegmentDefinition b(QStringLiteral("B"), 0, 5);
    QVERIFY(!(a == b));
    b.setName(QStringLiteral("A"));
    QVERIFY(a == b);
    QCOMPARE(a.hash(), b.hash());

    // The other records with lists behave the same.
    const ReplyValue config = L({T("hw"), T("Mic"), L({L({T("L"), B(true)})})});
    QVERIFY(!(AudioConfig::decode(config) == AudioConfig::decode(config)));
    const ReplyValue levels = L({F32({-3.0f}), F32({0.0f})});
    QVERIFY(!(AudioLevels::decode(levels) == AudioLevels::decode(levels)));
    const AudioLevels kept = AudioLevels::decode(levels);
    QVERIFY(kept == AudioLevels(kept.levels(), kept.otherLevels()));
    // The list is empty here, yet the two fixtures still differ: two empty lists are two objects.
    const ReplyValue fixture = L({T("fx"), T("Strip"), I(1), I(2), L({})});
    QVERIFY(!(Fixture::decode(fixture) == Fixture::decode(fixture)));
}

// A port id is used as a map key, so its equality and both its hash functions, for
// std::unordered_map and for QHash, have to agree. The unique id is either text or a number, and
// the two kinds never match.
void Model2SemanticsTest::portIdsKeyMaps() {
    const MidiPortId text5(QStringLiteral("Pad"), MidiPortUniqueId_String{QStringLiteral("5")});
    const MidiPortId number5(QStringLiteral("Pad"), MidiPortUniqueId_Number{5});
    QVERIFY(!(text5 == number5));

    // The reply carries the number as a signed -1, which read as an unsigned 64-bit value is
    // 18446744073709551615, the maximum. Ids above the signed range must survive this.
    const MidiPortId max(QStringLiteral("Pad"), MidiPortUniqueId_Number{std::numeric_limits<uint64_t>::max()});
    const MidiPortId decoded = MidiPortId::decode(portReply("Pad", L({I(1), I(-1)})));
    QVERIFY(max == decoded);
    QCOMPARE(max.hash(), decoded.hash());

    std::unordered_map<MidiPortId, int> byPort;
    byPort[text5] = 1;
    byPort[number5] = 2;
    // The decoded key equals number5, so this overwrites the 2 stored there with 3 and the map
    // keeps two entries.
    byPort[MidiPortId::decode(portReply("Pad", L({I(1), I(5)})))] = 3; // same as number5
    QCOMPARE(byPort.size(), size_t(2));
    QCOMPARE(byPort.at(number5), 3);

    QHash<MidiPortId, int> qhash;
    qhash.insert(text5, 1);
    qhash.insert(number5, 2);
    QCOMPARE(qhash.size(), 2);
    // The lookup uses a freshly built key, so it succeeds by value and not because the key is the
    // same object.
    QCOMPARE(qhash.value(MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_String{QStringLiteral("5")})), 1);

    // Events and bindings compare through their ports.
    const MidiEvent e1(text5, 0, 36);
    QVERIFY(e1 == MidiEvent(text5, 0, 36));
    QVERIFY(!(e1 == MidiEvent(number5, 0, 36)));
    QVERIFY(!(e1 == MidiEvent(text5, 1, 36)));
    const MidiBinding bound(e1, MidiAction_ActivateScene{7});
    QVERIFY(bound == MidiBinding(MidiEvent(text5, 0, 36), MidiAction_ActivateScene{7}));
    QCOMPARE(bound.hash(), MidiBinding(MidiEvent(text5, 0, 36), MidiAction_ActivateScene{7}).hash());
    QVERIFY(!(bound == MidiBinding(e1, MidiAction_ActivateScene{8})));
}

// Doubles compare as numbers, not as bit patterns, which matters for NaN and for the two zeros.
void Model2SemanticsTest::valuesCompareNumerically() {
    const double nan = std::nan("");
    // NaN is unequal to itself, so a record holding one does not equal another made from the same
    // arguments.
    QVERIFY(!(FourBandEq(nan, 0, 0, 0) == FourBandEq(nan, 0, 0, 0)));
    QVERIFY(FourBandEq(0.0, 1, 2, 3) == FourBandEq(-0.0, 1, 2, 3));
    // The two zeros are equal but have different bits, so hashing the raw bits would break the
    // rule that equal values hash alike.
    QCOMPARE(FourBandEq(0.0, 1, 2, 3).hash(), FourBandEq(-0.0, 1, 2, 3).hash());

    QVERIFY(Rect(1, 2, 3, 4) == Rect(1, 2, 3, 4));
    // The last two numbers are swapped, so each must be compared with its own counterpart.
    QVERIFY(!(Rect(1, 2, 3, 4) == Rect(1, 2, 4, 3)));

    const FixtureAddress a(QStringLiteral("f"), QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("ip"), 80);
    QVERIFY(FixtureResult(QStringLiteral("id"), FixtureType::wled, a) ==
            FixtureResult(QStringLiteral("id"), FixtureType::wled, a));
    QVERIFY(!(FixtureResult(QStringLiteral("id"), FixtureType::wled, a) ==
              FixtureResult(QStringLiteral("id"), FixtureType::nanoleaf, a)));

    // Signal frames: the band sets by value, the beat lists by identity.
    const SignalData s = SignalData::decode(L({I(3), U64({}), U64({}), eq(1, 2, 3, 4), eq(0, 0, 0, 0), eq(0, 0, 0, 0),
                                               eq(0, 0, 0, 0), eq(0, 0, 0, 0), eq(0, 0, 0, 0), eq(1, 1, 1, 1)}));
    // Rebuilds the frame around the same two beat lists and changes only the instant band set. Any
    // difference from the original then comes from that one argument.
    const auto same = [&](FourBandEq instant) {
        return SignalData(s.frame(), s.beats(), s.downbeats(), instant, s.average1(), s.average2(), s.average3(),
                          s.average4(), s.average5(), s.reference());
    };
    QVERIFY(same(FourBandEq(1, 2, 3, 4)) == s);
    QCOMPARE(same(FourBandEq(1, 2, 3, 4)).hash(), s.hash());
    QVERIFY(!(same(FourBandEq(1, 2, 3, 5)) == s));
    // The new beat list is as empty as the one it replaces, and the frame still differs, because
    // the object is another one.
    QVERIFY(!(SignalData(s.frame(), makeSharedList<uint64_t>(), s.downbeats(), s.instant(), s.average1(), s.average2(),
                         s.average3(), s.average4(), s.average5(), s.reference()) == s));
}

// A union value is equal to another only when both hold the same case and the same contents.
// Results that hold a union follow from that.
void Model2SemanticsTest::unionCasesCompareByCaseAndValue() {
    const FixtureHealth warning = FixtureHealth_Warning{QStringLiteral("x")};
    const FixtureHealth error = FixtureHealth_Error{QStringLiteral("x")};
    QVERIFY(!(warning == error));
    // Unequal values may share a hash in general. This pins that the case goes into it, since both
    // texts are "x".
    QVERIFY(hashValue(warning) != hashValue(error));
    // This case has no contents, so the case alone decides.
    QVERIFY(FixtureHealth(FixtureHealth_Ok{}) == FixtureHealth(FixtureHealth_Ok{}));
    QCOMPARE(hashValue(FixtureHealth(FixtureHealth_Ok{})), hashValue(FixtureHealth(FixtureHealth_Ok{})));
    QCOMPARE(hashValue(warning), hashValue(FixtureHealth(FixtureHealth_Warning{QStringLiteral("x")})));

    const PairingError failed = PairingError_PairingFailed{QStringLiteral("no")};
    QVERIFY(failed == PairingError(PairingError_PairingFailed{QStringLiteral("no")}));
    QVERIFY(!(failed == PairingError(PairingError_NotInPairingMode{})));
    // A case without contents still prints empty parentheses, unlike the plain enum value checked
    // at the end.
    QCOMPARE(toString(PairingError(PairingError_NotInPairingMode{})), QStringLiteral("PairingError.notInPairingMode()"));

    const ReplyValue paired = L({deviceReply(L({I(0)}), L({})), N()});
    QVERIFY(!(PairingResult::decode(paired) == PairingResult::decode(paired))); // the devices' lists differ
    // With no device there is no list to tell two results apart, so separately built failures are
    // equal and hash alike.
    const PairingResult failure(std::nullopt, failed);
    QVERIFY(failure == PairingResult(std::nullopt, PairingError_PairingFailed{QStringLiteral("no")}));
    QCOMPARE(failure.hash(), PairingResult(std::nullopt, PairingError_PairingFailed{QStringLiteral("no")}).hash());

    QVERIFY(MidiPortUniqueId(MidiPortUniqueId_Number{5}) == MidiPortUniqueId(MidiPortUniqueId_Number{5}));
    QCOMPARE(toString(FixtureType::wled), QStringLiteral("FixtureType.wled"));
}

// These tests need no widgets, so this main runs them without a GUI application.
QTEST_GUILESS_MAIN(Model2SemanticsTest)
#include "tst_model2_semantics.moc"
