// Decoding of the audio, signal, MIDI and fixture records from crafted reply trees:
// the shapes that decode, and the malformed ones that fail with the callers' texts.
#include "engine/api/audio.h"
#include "engine/api/audio_levels.h"
#include "engine/api/fixture.h"
#include "engine/api/fixture_device.h"
#include "engine/api/fixture_discovery.h"
#include "engine/api/midi.h"
#include "engine/api/signal_data.h"
#include "engine/engine_errors.h"
#include "replies.h"

#include "../waits.h"

#include <functional>
#include <limits>

using namespace gl;
using namespace gl::model2;

namespace {

// The same 64 bits as -1 in a signed integer. The signal reply puts it in the beats list, and
// replies that carry I(-1) are expected to print as this number, 18446744073709551615.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The overload is picked by the exact argument type, so a field the record exposes as unsigned
// prints without a sign even when its reply carried -1. An argument of another integer type can be
// ambiguous between the three, so cast it first.
QString n(uint64_t v) { return QString::number(v); }
QString n(int64_t v) { return QString::number(v); }
// QString::number uses its default of six significant digits here. 1e-7 therefore comes out as
// "1e-07" and 100.0 as "100", and the expected texts have to be written in that form.
QString n(double v) { return QString::number(v); }
QString b(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
template <typename E>
QString join(const std::vector<E> &values) {
    // Float elements are promoted to double by QString::number, and integer elements keep their
    // own overload. An empty list gives "[]", so it still shows up in a summary next to its
    // neighbours.
    QStringList parts;
    for (const auto &v : values) parts << QString::number(v);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The bands print in the order high, midHigh, midLow, low. That is also their order in the reply,
// so eq(1, 2, 3, 4) must read "1/2/3/4" and a swapped pair shows at once.
QString eqText(const FourBandEq &e) {
    return QStringLiteral("%1/%2/%3/%4").arg(n(e.high()), n(e.midHigh()), n(e.midLow()), n(e.low()));
}
QString portText(const MidiPortId &p) { return p.name() + QLatin1Char(' ') + toString(p.uniqueId()); }
// The port text is joined on outside the pattern, so a percent sign in a port name cannot be taken
// for a placeholder by the two arg calls.
QString eventText(const MidiEvent &e) { return portText(e.port()) + QStringLiteral(" ch%1 n%2").arg(e.channel()).arg(e.note()); }
// Each segment prints as name[start,end)#id and the segments are joined by one space. A segment
// with an empty name begins directly with its bracket, as in "[10,30)#7f3a".
QString deviceText(const FixtureDevice &d) {
    QStringList segs;
    for (const auto &s : *d.segments())
        segs << QStringLiteral("%1[%2,%3)#%4").arg(s.name()).arg(s.start()).arg(s.end()).arg(s.id());
    return QStringList{d.id(), d.name(), d.model(), n(d.lightCount()), n(d.fps()), toString(d.health()), d.extraText(),
                       segs.join(QLatin1Char(' '))}
        .join(QLatin1Char('|'));
}
QString addressText(const FixtureAddress &a) {
    return QStringList{a.firstText(), a.name(), a.thirdText(), a.ipAddress(), n(a.port())}.join(QLatin1Char('|'));
}

// One row of the table. A row that expects a failure returns an empty QString after its decode
// call, so a malformed reply that decodes after all yields "", which can't equal an "error: "
// text.
struct Case {
    const char *what;
    // Called from the loop below the table, not while the table is built. Rows that capture by
    // reference rely on the replies declared at the top of the test function still being alive
    // then.
    std::function<QString()> decode; // a summary of what was decoded
    QString expected;                // the summary, or "error: " and the failure's message
};

// The failure for an integer in a slot that takes a double: the decoder refuses it instead of
// converting, even though the value 2 would fit.
const QString kTypeInt = QStringLiteral("error: type 'int' is not a subtype of type 'double'");

} // namespace

class Model2DecodingTest : public QObject {
    Q_OBJECT

private slots:
    void everyRecordAndCase();
    void listsAreFreshGrowableObjects();
};

// Each row turns one decode into a text and compares that text whole, so values, order and error
// messages are checked in the same way. To add a case, add a row; the loop at the end needs no
// change.
void Model2DecodingTest::everyRecordAndCase() {
    // Tag 0 stands alone, with no message after it. The health rows with tags 1 to 3 carry a text
    // as a second element.
    const ReplyValue okHealth = L({I(0)});
    // The elements are name, start, end and id. The second name is empty on purpose, to show that
    // an unnamed segment decodes and keeps its place in the list.
    const ReplyValue twoSegments = L({segmentReply("Left", 0, 10, "0"), segmentReply("", 10, 30, "7f3a")});
    // Ten slots: the frame, two lists of beats, then seven equalizer readings. The summary reads
    // slots 3, 4, 8 and 9, which hold different values so that a reading taken from a neighbouring
    // slot changes the text. Slots 5 to 7 are zero and are not printed.
    const ReplyValue signal = L({I(-1), U64({kMax}), U64({}), eq(1, 2, 3, 4), eq(5, 6, 7, 8), eq(0, 0, 0, 0),
                                 eq(0, 0, 0, 0), eq(0, 0, 0, 0), eq(0, 0, 0, 0.5), eq(100, 100, 100, 100)});

    const std::vector<Case> cases = {
        // audio
        {"channel", [] { auto c = Channel::decode(L({T("In 1"), B(true)})); return c.name() + b(c.enabled()); },
         QStringLiteral("In 1true")},
        {"channel with a text for enabled", [] { Channel::decode(L({T("In 1"), T("yes")})); return QString(); },
         QStringLiteral("error: type 'String' is not a subtype of type 'bool'")},
        {"channel of three", [] { Channel::decode(L({T("In 1"), B(true), B(false)})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 2 but see 3")},
        {"audio config",
         [] {
             // The nesting is id, name, then a list of [name, enabled] pairs. The accented name
             // checks that text outside ASCII survives decoding.
             auto a = AudioConfig::decode(L({T("hw:1"), T("Scène"), L({L({T("L"), B(true)}), L({T("R"), B(false)})})}));
             // The size is cast because size_t need not be the same type as any n overload takes.
             // No separators follow it, so two channels with a disabled "R" second give "2Rfalse".
             return a.id() + QLatin1Char('|') + a.name() + QLatin1Char('|') + n(int64_t(a.channels()->size())) +
                    a.channels()->at(1).name() + b(a.channels()->at(1).enabled());
         },
         QStringLiteral("hw:1|Scène|2Rfalse")},
        {"audio config of two", [] { AudioConfig::decode(L({T("hw:1"), T("Mic")})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 3 but see 2")},
        {"audio config list",
         [] {
             // Both configs have an empty channel list, which is valid. Reading "ab" back shows
             // that the outer list keeps the order of the reply.
             auto l = decodeAudioConfigList(L({L({T("a"), T("A"), L({})}), L({T("b"), T("B"), L({})})}));
             return l[0].id() + l[1].id();
         },
         QStringLiteral("ab")},
        {"audio levels",
         [] {
             // The chosen values are exact in a 32-bit float, so widening them to double for
             // printing adds no stray digits: -3.5 stays "-3.5".
             auto a = AudioLevels::decode(L({F32({-60.0f, -3.5f}), F32({0.0f, 1.0f})}));
             return join(*a.levels()) + join(*a.otherLevels());
         },
         QStringLiteral("[-60,-3.5][0,1]")},
        {"audio levels as float64", [] { AudioLevels::decode(L({typed<double>(GL_TYPED_FLOAT64, {1.0}), F32({})})); return QString(); },
         QStringLiteral("error: type 'TypedData' is not a subtype of type 'Float32List'")},
        {"audio levels as an array", [] { AudioLevels::decode(L({L({D(1.0)}), F32({})})); return QString(); },
         QStringLiteral("error: type 'List' is not a subtype of type 'Float32List'")},
        {"audio levels of one", [] { AudioLevels::decode(L({F32({})})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 2 but see 1")},
        // signal_data
        {"four band eq", [] { return eqText(FourBandEq::decode(eq(0.25, 1, -2, 1e-7))); },
         QStringLiteral("0.25/1/-2/1e-07")},
        {"four band eq with an integer", [] { FourBandEq::decode(L({D(1), I(2), D(3), D(4)})); return QString(); }, kTypeInt},
        {"four band eq of three", [] { FourBandEq::decode(L({D(1), D(2), D(3)})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 4 but see 3")},
        {"signal data",
         [&] {
             auto s = SignalData::decode(signal);
             // The frame arrived as -1 and prints as 18446744073709551615, the same as the one
             // beat that was sent as kMax. The empty downbeats list gives the "[]" between them
             // and the readings.
             return n(s.frame()) + join(*s.beats()) + join(*s.downbeats()) + eqText(s.instant()) + QLatin1Char(' ') +
                    eqText(s.average1()) + QLatin1Char(' ') + eqText(s.average5()) + QLatin1Char(' ') + eqText(s.reference());
         },
         QStringLiteral("18446744073709551615[18446744073709551615][]1/2/3/4 5/6/7/8 0/0/0/0.5 100/100/100/100")},
        {"signal data of nine",
         [&] {
             // A copy of the elements, because the other signal rows decode the same reply and
             // need it whole.
             std::vector<ReplyValue> nine = signal.list();
             nine.pop_back();
             SignalData::decode(ReplyValue::fromList(nine));
             return QString();
         },
         QStringLiteral("error: unexpected arr length: expect 10 but see 9")},
        {"signal data with int64 beats",
         [&] {
             // Slot 1 holds the beats. Signed 64-bit elements have the same width as the unsigned
             // ones but are still refused: the element type of a typed list must match exactly.
             std::vector<ReplyValue> f = signal.list();
             f[1] = typed<int64_t>(GL_TYPED_INT64, {1});
             SignalData::decode(ReplyValue::fromList(f));
             return QString();
         },
         QStringLiteral("error: type 'TypedData' is not a subtype of type 'Uint64List'")},
        {"signal data with a double frame",
         [&] {
             std::vector<ReplyValue> f = signal.list();
             // A whole number sent as a double is refused for the frame. Together with the integer
             // refused by the equalizer, this shows that numbers are not converted in either
             // direction.
             f[0] = D(1.0);
             SignalData::decode(ReplyValue::fromList(f));
             return QString();
         },
         QStringLiteral("error: type 'double' is not a subtype of type 'int'")},
        // midi
        {"unique id text", [] { return toString(decodeMidiPortUniqueId(L({I(0), T("usb-5")}))); },
         QStringLiteral("MidiPortUniqueId.string(field0: usb-5)")},
        {"unique id -1", [] { return toString(decodeMidiPortUniqueId(L({I(1), I(-1)}))); },
         QStringLiteral("MidiPortUniqueId.number(field0: 18446744073709551615)")},
        {"unique id longer than its case", [] { return toString(decodeMidiPortUniqueId(L({I(1), I(5), T("more")}))); },
         QStringLiteral("MidiPortUniqueId.number(field0: 5)")},
        {"unique id tag 2", [] { decodeMidiPortUniqueId(L({I(2), I(5)})); return QString(); }, QStringLiteral("error: unreachable")},
        {"unique id number as text", [] { decodeMidiPortUniqueId(L({I(1), T("5")})); return QString(); },
         QStringLiteral("error: type 'String' is not a subtype of type 'int'")},
        {"port id", [] { return portText(MidiPortId::decode(portReply("Pad", L({I(1), I(42)})))); },
         QStringLiteral("Pad MidiPortUniqueId.number(field0: 42)")},
        {"port id of one", [] { MidiPortId::decode(L({T("Pad")})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 2 but see 1")},
        {"event", [] { return eventText(MidiEvent::decode(eventReply(portReply("Pad", L({I(0), T("x")})), 9, 36))); },
         QStringLiteral("Pad MidiPortUniqueId.string(field0: x) ch9 n36")},
        {"action", [] { return toString(decodeMidiAction(L({I(0), I(7)}))); }, QStringLiteral("MidiAction.activateScene(field0: 7)")},
        {"action tag 1", [] { decodeMidiAction(L({I(1), I(7)})); return QString(); }, QStringLiteral("error: unreachable")},
        {"binding",
         [] {
             // The port has a numeric id (tag 1, value 3), followed by channel 0 and note 60. The
             // action is tag 0 with 12, which the summary shows as activateScene(field0: 12).
             auto m = MidiBinding::decode(L({eventReply(portReply("Pad", L({I(1), I(3)})), 0, 60), L({I(0), I(12)})}));
             return eventText(m.event()) + QLatin1Char(' ') + toString(m.action());
         },
         QStringLiteral("Pad MidiPortUniqueId.number(field0: 3) ch0 n60 MidiAction.activateScene(field0: 12)")},
        {"binding of three",
         [] {
             // A trailing null still counts as an element, so the length check sees 3. The tagged
             // unions are looser: the unique id row above with an extra "more" element decodes.
             MidiBinding::decode(L({eventReply(portReply("Pad", L({I(1), I(3)})), 0, 60), L({I(0), I(12)}), N()}));
             return QString();
         },
         QStringLiteral("error: unexpected arr length: expect 2 but see 3")},
        {"no binding for an event", [] { return b(decodeOptionalMidiBinding(N()).has_value()); }, QStringLiteral("false")},
        // fixture
        {"rect", [] { auto r = Rect::decode(L({I(-1), I(0), I(1), I(2)})); return n(r.first()) + n(r.second()) + n(r.third()) + n(r.fourth()); },
         QStringLiteral("18446744073709551615012")},
        {"fixture",
         [] {
             // The slots are id, name, two numbers and the mapped devices, each of which is an id
             // with two rects. The -1 must come back as the largest unsigned number.
             auto f = Fixture::decode(L({T("fx"), T("Strip"), I(-1), I(4),
                                         L({L({T("dev"), L({I(0), I(0), I(2), I(3)}), L({I(1), I(1), I(1), I(1)})})})}));
             const auto &m = f.mappedDevices()->at(0);
             // Only the fourth value of the first rect (3) and the first value of the second rect
             // (1) are printed, hence "dev31". Since the rects differ in those places, swapping
             // them would change the text.
             return f.id() + f.name() + n(f.firstValue()) + QLatin1Char('/') + n(f.secondValue()) + m.deviceId() +
                    n(m.firstRect().fourth()) + n(m.secondRect().first());
         },
         QStringLiteral("fxStrip18446744073709551615/4dev31")},
        {"fixture of four", [] { Fixture::decode(L({T("fx"), T("Strip"), I(1), I(4)})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 5 but see 4")},
        {"mapped device of two", [] { MappedDevice::decode(L({T("dev"), L({I(0), I(0), I(0), I(0)})})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 3 but see 2")},
        {"rect with a double", [] { Rect::decode(L({I(0), D(1), I(2), I(3)})); return QString(); },
         QStringLiteral("error: type 'double' is not a subtype of type 'int'")},
        // fixture_device
        {"device", [&] { return deviceText(FixtureDevice::decode(deviceReply(okHealth, twoSegments))); },
         QStringLiteral("dev-1|Panels|Shapes|30|60|FixtureHealth.ok()|extra|Left[0,10)#0 [10,30)#7f3a")},
        {"device unreachable", [&] { return toString(FixtureDevice::decode(deviceReply(L({I(1), T("gone")}), L({}))).health()); },
         QStringLiteral("FixtureHealth.unreachable(field0: gone)")},
        {"device warning", [] { return toString(decodeFixtureHealth(L({I(2), T("hot")}))); },
         QStringLiteral("FixtureHealth.warning(field0: hot)")},
        {"device error", [] { return toString(decodeFixtureHealth(L({I(3), T("msg")}))); },
         QStringLiteral("FixtureHealth.error(field0: msg)")},
        {"health tag 4", [] { decodeFixtureHealth(L({I(4), T("msg")})); return QString(); }, QStringLiteral("error: unreachable")},
        {"device of seven",
         [&] {
             // The device reply has eight elements. Dropping the last one must trip the length
             // check, which reports both numbers.
             std::vector<ReplyValue> f = deviceReply(okHealth, twoSegments).list();
             f.pop_back();
             FixtureDevice::decode(ReplyValue::fromList(f));
             return QString();
         },
         QStringLiteral("error: unexpected arr length: expect 8 but see 7")},
        {"device with a text light count",
         [&] {
             std::vector<ReplyValue> f = deviceReply(okHealth, twoSegments).list();
             // Slot 3 is the light count. Digits inside a text are not parsed, so "30" fails by
             // its type.
             f[3] = T("30");
             FixtureDevice::decode(ReplyValue::fromList(f));
             return QString();
         },
         QStringLiteral("error: type 'String' is not a subtype of type 'int'")},
        {"segment of three", [] { SegmentDefinition::decode(L({T("a"), I(0), I(1)})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 4 but see 3")},
        {"refreshed device absent", [] { return b(decodeOptionalFixtureDevice(N()).has_value()); }, QStringLiteral("false")},
        // fixture_discovery
        {"address", [] { return addressText(FixtureAddress::decode(addressReply(65535))); },
         QStringLiteral("first|Hall light|third|10.0.0.7|65535")},
        {"address of four", [] { FixtureAddress::decode(L({T("a"), T("b"), T("c"), T("d")})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 5 but see 4")},
        {"result",
         [] {
             // The middle element picks the fixture type by number: 1 gives the type in this row's
             // expected text and 0 the one in the next row.
             auto r = FixtureResult::decode(L({T("id-9"), I(1), addressReply(80)}));
             return r.id() + QLatin1Char(' ') + toString(r.type()) + QLatin1Char(' ') + addressText(r.address());
         },
         QStringLiteral("id-9 FixtureType.wled first|Hall light|third|10.0.0.7|80")},
        {"result of nanoleaf", [] { return toString(FixtureResult::decode(L({T("a"), I(0), addressReply(1)})).type()); },
         QStringLiteral("FixtureType.nanoleaf")},
        {"result type 2",
         [] {
             // This row catches the failure itself because it compares only the start of the
             // message; the loop would compare the whole text. It gives "true" for a range error,
             // "false" for another decode error and "decoded" when nothing is thrown.
             try {
                 FixtureResult::decode(L({T("a"), I(2), addressReply(1)}));
             } catch (const EngineDecodeError &e) {
                 return b(e.message().startsWith(QStringLiteral("RangeError")));
             }
             return QStringLiteral("decoded");
         },
         QStringLiteral("true")},
        {"pairing success",
         [&] {
             // The two slots are device and error, and the unused one is null. Here the device is
             // filled, so the error must come back empty.
             auto p = PairingResult::decode(L({deviceReply(okHealth, L({})), N()}));
             return p.device()->id() + b(p.error().has_value());
         },
         QStringLiteral("dev-1false")},
        {"pairing not in pairing mode",
         [] {
             // The reverse of the row above: a null device must give an empty optional, and error
             // tag 0 needs no payload. The two parts print as "false" and the error's text, with
             // nothing between.
             auto p = PairingResult::decode(L({N(), L({I(0)})}));
             return b(p.device().has_value()) + toString(*p.error());
         },
         QStringLiteral("falsePairingError.notInPairingMode()")},
        {"pairing failed", [] { return toString(*PairingResult::decode(L({N(), L({I(1), T("refused")})})).error()); },
         QStringLiteral("PairingError.pairingFailed(field0: refused)")},
        {"pairing error tag 2", [] { decodePairingError(L({I(2)})); return QString(); }, QStringLiteral("error: unreachable")},
        {"pairing result of one", [] { PairingResult::decode(L({N()})); return QString(); },
         QStringLiteral("error: unexpected arr length: expect 2 but see 1")},
    };

    for (const Case &c : cases) {
        QString got;
        try {
            // Decoding has to happen inside this try, since a throw is a normal result for the
            // malformed rows. An exception of a different type is not caught here and is never
            // turned into a summary.
            got = c.decode();
        } catch (const EngineDecodeError &e) {
            got = QStringLiteral("error: ") + e.message();
        }
        // QVERIFY2 returns from the function on failure, so the first wrong row ends the test and
        // later rows don't run. The three texts go in through one arg call, which keeps a percent
        // sign in a decoded text from being read as a placeholder.
        QVERIFY2(got == c.expected, qPrintable(QStringLiteral("%1: got \"%2\", expected \"%3\"")
                                                   .arg(QLatin1String(c.what), got, c.expected)));
    }
}

// A device read from an empty array still gets a list of its own that the details
// page can grow.
void Model2DecodingTest::listsAreFreshGrowableObjects() {
    // One reply is decoded twice on purpose: a list shared through the reply, or one common empty
    // list, would show up as the same object in both devices.
    const ReplyValue reply = deviceReply(L({I(0)}), L({}));
    FixtureDevice first = FixtureDevice::decode(reply);
    FixtureDevice second = FixtureDevice::decode(reply);
    QVERIFY(first.segments());
    QVERIFY(first.segments()->empty());
    // This compares the two list objects and not their contents, which are both empty at this
    // point.
    QVERIFY(first.segments() != second.segments());
    // Growing the first list must leave the second at size 0, which the next line checks.
    first.segments()->push_back(SegmentDefinition(QString(), 0, 30));
    QCOMPARE(second.segments()->size(), size_t(0));
}

// Makes a main with a core application only, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(Model2DecodingTest)
#include "tst_model2_decoding.moc"
