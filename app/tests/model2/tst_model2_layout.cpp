// The argument structs of the audio, MIDI and fixture records, written by the real
// encoders into memory from the real engine library's allocators, byte for byte at
// the offsets the engine reads.
#include "engine/api/audio.h"
#include "engine/api/fixture_device.h"
#include "engine/api/fixture_discovery.h"
#include "engine/api/midi.h"
#include "engine/dynamic_library.h"
#include "engine/engine_api.h"
#include "engine/engine_wire.h"

#include "../waits.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

using namespace gl;

namespace {

// Says how the bytes at an offset are read. The fixed widths are widened to int64_t for
// comparison, Null takes a whole pointer slot as a number, and Text and ListLength follow the
// pointer stored there.
enum class Kind { U8, U16, I32, I64, Text, Null, ListLength };

// One field of an encoded struct. With list >= 0 the offset is inside element
// `index` of the list whose pointer lies at `list` in the struct.
struct Field {
    // Counted in bytes from the start of the struct, or from the start of the list element when
    // list is set.
    int offset;
    Kind kind;
    // Signed, so a 64-bit field holding the largest unsigned value is expected as -1.
    int64_t number = 0;
    const char *text = nullptr;
    // The default of -1 marks a field in the struct itself. 0 can't serve for that, because it is
    // a valid offset.
    int list = -1;
    // The distance in bytes from one element to the next, padding included.
    int elementSize = 0;
    int index = 0;
};

Field at(int offset, Kind kind, int64_t number) { return Field{offset, kind, number}; }
Field textAt(int offset, const char *text) { return Field{offset, Kind::Text, 0, text}; }
// Works on its own copy of the field and returns it. For example, inList(16, 16, 1, at(8, K::U8,
// 0)) follows the list pointer at offset 16, skips one element of 16 bytes and expects a zero byte
// 8 bytes into the second.
Field inList(int list, int elementSize, int index, Field f) {
    f.list = list;
    f.elementSize = elementSize;
    f.index = index;
    return f;
}

template <typename V>
V read(const uint8_t *p) {
    V v;
    // Copying the bytes avoids reading through a cast pointer, which would break the aliasing
    // rules and could be misaligned if an offset in the table is wrong.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Returns an empty string when the field matches and a description of the difference otherwise. It
// reads by raw offset and not through the struct's members, so a member that moves is noticed even
// when encoder and header agree with each other.
QString check(const uint8_t *base, const Field &f) {
    const uint8_t *p = base;
    if (f.list >= 0) {
        // Every list is viewed as a list of bytes. This relies on all list structs keeping their
        // pointer and length in the same places, and it makes the element arithmetic below count
        // in bytes.
        const auto *list = read<const gl_list_prim_u_8_strict *>(base + f.list);
        if (!list) return QStringLiteral("no list at %1").arg(f.list);
        // Guards the step to the element: with a list shorter than the table expects, the read
        // would run past its allocation.
        if (f.index >= list->len) return QStringLiteral("list at %1 has %2 elements").arg(f.list).arg(list->len);
        p = list->ptr + f.index * f.elementSize;
    }
    p += f.offset;
    int64_t got = 0;
    switch (f.kind) {
    case Kind::U8: got = read<uint8_t>(p); break;
    case Kind::U16: got = read<uint16_t>(p); break;
    case Kind::I32: got = read<int32_t>(p); break;
    case Kind::I64: got = read<int64_t>(p); break;
    // Reads all eight bytes of the pointer, so a stray value in either half is reported; the table
    // gives 0 as the expected number.
    case Kind::Null: got = read<int64_t>(p); break;
    case Kind::ListLength: {
        const auto *list = read<const gl_list_prim_u_8_strict *>(p);
        if (!list) return QStringLiteral("null list");
        got = list->len;
        break;
    }
    case Kind::Text: {
        const auto *text = read<const gl_text *>(p);
        if (!text) return QStringLiteral("null text");
        // The length comes from the struct, so the text need not end in a zero byte. Comparing raw
        // bytes checks the UTF-8 encoding too.
        const QByteArray bytes(reinterpret_cast<const char *>(text->ptr), text->len);
        // Texts are settled here; the comparison of numbers after the switch does not apply to
        // them.
        return bytes == QByteArray(f.text) ? QString() : QStringLiteral("text \"%1\"").arg(QString::fromUtf8(bytes));
    }
    }
    return got == f.number ? QString() : QStringLiteral("value %1, expected %2").arg(got).arg(f.number);
}

// The engine owns argument memory once a call is made; here nothing is called, so the
// test gives the allocations back itself (the allocators use the C heap).
void freeText(gl_text *t) {
    if (!t) return;
    std::free(t->ptr);
    std::free(t);
}
void freePortIdFields(gl_midi_port_id *p) {
    freeText(p->name);
    // The text pointer and the number share one slot, and the tag tells which is stored. With tag
    // 1 the slot holds a plain number, which must not be passed to free.
    if (p->unique_id.tag == 0) freeText(p->unique_id.field0.string);
}
void freeDeviceFields(gl_fixture_device *d) {
    freeText(d->id);
    freeText(d->name);
    freeText(d->model);
    // Tag 0 comes with no message. The other three states keep their text in the same pointer.
    if (d->health.tag != 0) freeText(d->health.message);
    freeText(d->extra_text);
    if (d->segments) {
        // The texts hang off the elements, so they go first, then the array, then the list struct
        // that points to it.
        for (int32_t i = 0; i < d->segments->len; ++i) {
            freeText(d->segments->ptr[i].name);
            freeText(d->segments->ptr[i].id);
        }
        std::free(d->segments->ptr);
        std::free(d->segments);
    }
}
// Takes a void pointer, like the other functions below, so that it fits the release column of the
// table. Each one must be paired with an encoder for the same struct.
void freeAudioConfig(void *raw) {
    auto *a = static_cast<gl_audio_config *>(raw);
    freeText(a->id);
    freeText(a->name);
    for (int32_t i = 0; i < a->channels->len; ++i) freeText(a->channels->ptr[i].name);
    std::free(a->channels->ptr);
    std::free(a->channels);
    std::free(a);
}
void freePortId(void *raw) {
    freePortIdFields(static_cast<gl_midi_port_id *>(raw));
    std::free(raw);
}
void freeEvent(void *raw) {
    // The port is embedded in the event by value: its texts are separate allocations, but the port
    // itself goes with the event's own block. Freeing the port as a block of its own would be
    // wrong.
    freePortIdFields(&static_cast<gl_midi_event *>(raw)->port);
    std::free(raw);
}
void freeBinding(void *raw) {
    // The action holds a tag and a number, so the port's texts are the only extra allocations.
    freePortIdFields(&static_cast<gl_midi_binding *>(raw)->event.port);
    std::free(raw);
}
void freeDevice(void *raw) {
    freeDeviceFields(static_cast<gl_fixture_device *>(raw));
    std::free(raw);
}
void freeResult(void *raw) {
    auto *r = static_cast<gl_fixture_result *>(raw);
    freeText(r->id);
    freeText(r->address.first_text);
    freeText(r->address.name);
    freeText(r->address.third_text);
    freeText(r->address.ip_address);
    std::free(r);
}

// One row of the table: encode makes the struct, fields says what to find in it, and release gives
// back everything encode allocated. Fields left out of a row are simply not checked.
struct Layout {
    const char *what;
    std::function<void *(EngineApiImplPlatform &)> encode;
    std::function<void(void *)> release;
    std::vector<Field> fields;
};

const uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Fixes what the rows don't vary: three short texts, 60 frames per second and an empty extra text.
// The light count is 64 bits wide here so that a row can pass a value the 32-bit field cannot
// hold.
FixtureDevice device(FixtureHealth health, std::vector<SegmentDefinition> segments, int64_t lightCount = 30) {
    return FixtureDevice(QStringLiteral("dev"), QStringLiteral("Panels"), QStringLiteral("Shapes"), lightCount, 60,
                         std::move(health), QString(), makeSharedList(std::move(segments)));
}

MidiPortId longTextPort() {
    // 200 and 300 characters, so that the second length does not fit in one byte. The row using it
    // checks that the numbers around the two text pointers stay in place.
    return MidiPortId(QString(200, QLatin1Char('p')), MidiPortUniqueId_String{QString(300, QLatin1Char('u'))});
}

} // namespace

class Model2LayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others and skips them if it fails, so the test below can
    // rely on both members being set.
    void initTestCase();
    void structsMatchTheEngineLayout();

private:
    // Must stay above platform_, which is built on this object: members are destroyed in reverse
    // order, so the platform goes first.
    std::unique_ptr<EngineWire> wire_;
    std::unique_ptr<EngineApiImplPlatform> platform_;
};

void Model2LayoutTest::initTestCase() {
    std::shared_ptr<DynamicLibrary> library;
    try {
        library = std::make_shared<DynamicLibrary>(QStringLiteral(GL_MODEL2_ENGINE_PATH), QStringLiteral("engine"));
    } catch (const std::exception &e) {
        // Turns a library that can't be loaded into a test failure with its reason. QFAIL also
        // returns, so nothing is built on an empty library pointer.
        QFAIL(e.what());
    }
    wire_ = std::make_unique<EngineWire>(library);
    platform_ = std::make_unique<EngineApiImplPlatform>(*wire_);
}

void Model2LayoutTest::structsMatchTheEngineLayout() {
    using K = Kind;
    const std::vector<Layout> layouts = {
        {"audio config with two channels",
         [](EngineApiImplPlatform &p) -> void * {
             // A channel takes 16 bytes: a text pointer, one byte for enabled at offset 8, and
             // padding. The accented letter must arrive as its two UTF-8 bytes, and the unnamed
             // channel must have a text of length 0, not a null pointer.
             return p.cst_encode_box_autoadd_audio_config(AudioConfig(
                 QStringLiteral("hw:1"), QStringLiteral("Scène"),
                 makeSharedList<Channel>({Channel(QStringLiteral("L"), true), Channel(QString(), false)})));
         },
         freeAudioConfig,
         {textAt(0, "hw:1"), textAt(8, "Sc\xc3\xa8ne"), at(16, K::ListLength, 2),
          inList(16, 16, 0, textAt(0, "L")), inList(16, 16, 0, at(8, K::U8, 1)), inList(16, 16, 1, textAt(0, "")),
          inList(16, 16, 1, at(8, K::U8, 0))}},
        {"audio config without channels",
         [](EngineApiImplPlatform &p) -> void * {
             return p.cst_encode_box_autoadd_audio_config(
                 AudioConfig(QString(), QStringLiteral("None"), makeSharedList<Channel>()));
         },
         freeAudioConfig, {textAt(0, ""), at(16, K::ListLength, 0)}},
        {"port id with a text id",
         [](EngineApiImplPlatform &p) -> void * {
             // The tag takes four bytes at offset 8, and the value starts at 16 because it has to
             // be aligned to eight.
             return p.cst_encode_box_autoadd_midi_port_id(
                 MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_String{QStringLiteral("usb-5")}));
         },
         freePortId, {textAt(0, "Pad"), at(8, K::I32, 0), textAt(16, "usb-5")}},
        {"port id with the largest number",
         [](EngineApiImplPlatform &p) -> void * {
             return p.cst_encode_box_autoadd_midi_port_id(MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_Number{kMax}));
         },
         freePortId, {textAt(0, "Pad"), at(8, K::I32, 1), at(16, K::I64, -1)}},
        {"event with channel 300",
         [](EngineApiImplPlatform &p) -> void * {
             // The channel is stored in one byte, so 300 keeps only its low eight bits: 300 - 256
             // = 44. The note 64 next to it shows that the surplus doesn't spill over.
             return p.cst_encode_box_autoadd_midi_event(
                 MidiEvent(MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_Number{42}), 300, 64));
         },
         freeEvent, {textAt(0, "Pad"), at(8, K::I32, 1), at(16, K::I64, 42), at(24, K::U8, 44), at(25, K::U8, 64)}},
        {"binding with long texts",
         [](EngineApiImplPlatform &p) -> void * {
             // The event fills 32 bytes once its two single bytes at 24 and 25 are padded, so the
             // action's tag is at 32 and its number at 40. The number is signed, and -7 must come
             // through unchanged.
             return p.cst_encode_box_autoadd_midi_binding(
                 MidiBinding(MidiEvent(longTextPort(), 15, 127), MidiAction_ActivateScene{-7}));
         },
         freeBinding, {at(8, K::I32, 0), at(24, K::U8, 15), at(25, K::U8, 127), at(32, K::I32, 0), at(40, K::I64, -7)}},
        {"device, ok, two segments",
         [](EngineApiImplPlatform &p) -> void * {
             // With the ok state the message slot at 40 must be null. A segment takes 24 bytes:
             // name pointer, start at 8, end at 12 and id pointer at 16. Both elements are checked
             // in full, which also proves the stride.
             return p.cst_encode_box_autoadd_fixture_device(
                 device(FixtureHealth_Ok{}, {SegmentDefinition(QStringLiteral("Left"), 0, 10, QStringLiteral("0")),
                                             SegmentDefinition(QString(), 10, 30, QStringLiteral("a1b2c3d4"))}));
         },
         freeDevice,
         {textAt(0, "dev"), textAt(8, "Panels"), textAt(16, "Shapes"), at(24, K::I32, 30), at(28, K::I32, 60),
          at(32, K::I32, 0), at(40, K::Null, 0), textAt(48, ""), at(56, K::ListLength, 2),
          inList(56, 24, 0, textAt(0, "Left")), inList(56, 24, 0, at(8, K::I32, 0)), inList(56, 24, 0, at(12, K::I32, 10)),
          inList(56, 24, 0, textAt(16, "0")), inList(56, 24, 1, textAt(0, "")), inList(56, 24, 1, at(8, K::I32, 10)),
          inList(56, 24, 1, at(12, K::I32, 30)), inList(56, 24, 1, textAt(16, "a1b2c3d4"))}},
        {"device, warning, no segments, 2^32 lights",
         [](EngineApiImplPlatform &p) -> void * {
             // 2^32 has only zeros in its low 32 bits, so the light count field must hold 0. An
             // empty segment list still has to be a real list of length 0.
             return p.cst_encode_box_autoadd_fixture_device(
                 device(FixtureHealth_Warning{QStringLiteral("x")}, {}, int64_t(1) << 32));
         },
         freeDevice, {at(24, K::I32, 0), at(32, K::I32, 2), textAt(40, "x"), at(56, K::ListLength, 0)}},
        {"device, unreachable",
         [](EngineApiImplPlatform &p) -> void * {
             return p.cst_encode_box_autoadd_fixture_device(device(FixtureHealth_Unreachable{QStringLiteral("u")}, {}));
         },
         freeDevice, {at(32, K::I32, 1), textAt(40, "u")}},
        {"device, error",
         [](EngineApiImplPlatform &p) -> void * {
             return p.cst_encode_box_autoadd_fixture_device(device(FixtureHealth_Error{QStringLiteral("e")}, {}));
         },
         freeDevice, {at(32, K::I32, 3), textAt(40, "e")}},
        {"result, wled, port 70000",
         [](EngineApiImplPlatform &p) -> void * {
             // The port field has 16 bits: 70000 - 65536 leaves 4464, which is what the mask in
             // the expected value works out to.
             return p.cst_encode_box_autoadd_fixture_result(FixtureResult(
                 QStringLiteral("id-9"), FixtureType::wled,
                 FixtureAddress(QStringLiteral("a"), QStringLiteral("Hall"), QStringLiteral("c"), QStringLiteral("10.0.0.7"),
                                70000)));
         },
         freeResult,
         {textAt(0, "id-9"), at(8, K::I32, 1), textAt(16, "a"), textAt(24, "Hall"), textAt(32, "c"),
          textAt(40, "10.0.0.7"), at(48, K::U16, 70000 & 0xffff)}},
        {"result, nanoleaf, port 65535",
         [](EngineApiImplPlatform &p) -> void * {
             return p.cst_encode_box_autoadd_fixture_result(
                 FixtureResult(QString(), FixtureType::nanoleaf,
                               FixtureAddress(QString(), QString(), QString(), QString(), 65535)));
         },
         freeResult, {at(8, K::I32, 0), at(48, K::U16, 65535)}},
        {"result, port 65536",
         [](EngineApiImplPlatform &p) -> void * {
             // The first port past the 16-bit range wraps to 0, next to the row above, where 65535
             // still fits.
             return p.cst_encode_box_autoadd_fixture_result(FixtureResult(
                 QString(), FixtureType::wled, FixtureAddress(QString(), QString(), QString(), QString(), 65536)));
         },
         freeResult, {at(48, K::U16, 0)}},
    };

    for (const Layout &layout : layouts) {
        void *encoded = layout.encode(*platform_);
        QVERIFY2(encoded, layout.what);
        // All mismatches of one struct are collected before reporting, since a single moved member
        // usually shifts several fields and the full list makes that visible.
        QStringList wrong;
        for (const Field &f : layout.fields) {
            const QString problem = check(static_cast<const uint8_t *>(encoded), f);
            if (!problem.isEmpty())
                wrong << QStringLiteral("offset %1%2: %3")
                             .arg(f.offset)
                             .arg(f.list >= 0 ? QStringLiteral(" of element %1 of the list at %2").arg(f.index).arg(f.list)
                                              : QString())
                             .arg(problem);
        }
        // Released before the check, because QVERIFY2 returns on failure and would leave the
        // allocations behind. The problem texts are copies, so they remain usable afterwards.
        layout.release(encoded);
        QVERIFY2(wrong.isEmpty(), qPrintable(QLatin1String(layout.what) + QStringLiteral(": ") + wrong.join(QStringLiteral("; "))));
    }
}

QTEST_GUILESS_MAIN(Model2LayoutTest)
#include "tst_model2_layout.moc"
