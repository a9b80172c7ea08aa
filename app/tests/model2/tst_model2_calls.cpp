// The call functions of the audio, signal, MIDI and fixture modules against the
// scripted engine: what each sends to which entry point, how its reply is decoded,
// which calls turn an error reply into EngineCallError, and the streams.
#include "../bridge/bridge_test_support.h"
#include "test_engine_client.h"

#include "core/async.h"
#include "engine/api/audio.h"
#include "engine/api/audio_levels.h"
#include "engine/api/fixture.h"
#include "engine/api/fixture_device.h"
#include "engine/api/fixture_discovery.h"
#include "engine/api/midi.h"
#include "engine/api/signal_data.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"
#include "engine/port_registry.h"

#include <QCoreApplication>
#include <QDir>
#include "../waits.h"

#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <limits>

#include <unistd.h>

using namespace gl;
using gl::test::describe;
using gl::test::Failure;
using gl::test::failureOf;
using gl::test::ReplyTree;
using gl::test::TestEngine;

namespace {

// Drives the bridge from both ends. A call made through the public functions is recorded by the
// scripted engine with its arguments and reply port; the test then posts a reply tree to that
// port, and the result arrives through the event loop. A stream has a second port, its sink, whose
// number travels in the starting call and which takes the items, errors and the end. initTestCase
// must come first, as it loads the engine library, and init and cleanup check around every test
// that no port stays open.
gl_reply_object *portTree(ReplyTree &t, const char *name, int64_t number) {
    return t.list({t.text(name), t.list({t.int64(1), t.int64(number)})});
}
// The port number -1 is the signed form of the largest unsigned 64-bit value, so decoding it
// checks that numbers above the signed range survive.
gl_reply_object *eventTree(ReplyTree &t) { return t.list({portTree(t, "Pad", -1), t.int64(9), t.int64(36)}); }
// The second list is a case number with its payload: 0 and 7 decode to the activateScene action
// for 7.
gl_reply_object *bindingTree(ReplyTree &t) { return t.list({eventTree(t), t.list({t.int64(0), t.int64(7)})}); }
// Health is sent as case 3 with a text, which decodes to an error holding hot. Only the id varies,
// and the one segment is what deviceSummary counts.
gl_reply_object *deviceTree(ReplyTree &t, const char *id) {
    return t.list({t.text(id), t.text("Panels"), t.text("Shapes"), t.int64(30), t.int64(60),
                   t.list({t.int64(3), t.text("hot")}), t.text(""),
                   t.list({t.list({t.text("All"), t.int64(0), t.int64(30), t.text("0")})})});
}
// Holds the five items an address needs; networkAddressIsSync sends a shorter list to see it
// refused.
gl_reply_object *addressTree(ReplyTree &t) {
    return t.list({t.text("a"), t.text("Hall"), t.text("c"), t.text("10.0.0.7"), t.int64(80)});
}
gl_reply_object *configTree(ReplyTree &t, const char *id) {
    return t.list({t.text(id), t.text("Mic"), t.list({t.list({t.text("L"), t.boolean(1)})})});
}
// One set of four numbers; a signal item needs seven of them.
gl_reply_object *eqTree(ReplyTree &t) { return t.list({t.number(1), t.number(2), t.number(3), t.number(4)}); }

// The number 5 is the one argumentsReachTheEntryPoint looks for in the native struct that is sent.
MidiPortId pad() { return MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_Number{5}); }
MidiBinding binding() { return MidiBinding(MidiEvent(pad(), 1, 2), MidiAction_ActivateScene{7}); }
// The figures 30 and 60 and the single segment are read back from the native struct in the tests
// below, so changing them here means changing those checks too.
FixtureDevice device() {
    return FixtureDevice(QStringLiteral("dev"), QStringLiteral("Panels"), QStringLiteral("Shapes"), 30, 60,
                         FixtureHealth_Ok{}, QString(),
                         makeSharedList<SegmentDefinition>({SegmentDefinition(QStringLiteral("All"), 0, 30)}));
}
FixtureResult found() {
    return FixtureResult(QStringLiteral("id-9"), FixtureType::wled,
                         FixtureAddress(QString(), QStringLiteral("Hall"), QString(), QStringLiteral("10.0.0.7"), 80));
}

// Shortens a device to id, health and segment count, as in "b FixtureHealth.error(field0: hot) 1",
// so a table row can state the expected result as one text.
QString deviceSummary(const FixtureDevice &d) {
    return d.id() + QLatin1Char(' ') + toString(d.health()) + QLatin1Char(' ') + QString::number(d.segments()->size());
}

// One async call: start it, answer its port, and sum up the outcome.
struct AsyncCase {
    const char *entryPoint;
    // Starts the call; the returned function awaits it and sums up its value.
    std::function<std::function<QString()>()> start;
    // Builds the content of the success reply in the tree it is given; the loop wraps that content
    // in the success envelope.
    std::function<gl_reply_object *(ReplyTree &)> payload;
    QString expected;
    // When false, an error reply is expected to end as EngineProtocolError instead, as for the
    // pair call.
    bool engineCallError = true; // an error reply fails it with EngineCallError
};

// Splits starting a call from awaiting it, so the reply can be posted in between. The task can
// only be moved while std::function needs a copyable target, hence the shared pointer. The
// returned function moves the task out and so may be called only once. Callers spell out T because
// it cannot be deduced through a lambda passed as sum.
template <typename T>
std::function<QString()> keep(QCoro::Task<T> task, std::function<QString(const T &)> sum) {
    auto held = std::make_shared<QCoro::Task<T>>(std::move(task));
    return [held, sum] { return sum(blockOn(std::move(*held))); };
}
// The form for calls without a value: reaching the return at all means that the call succeeded, so
// a fixed text stands for the result.
std::function<QString()> keep(QCoro::Task<void> task) {
    auto held = std::make_shared<QCoro::Task<void>>(std::move(task));
    return [held] {
        blockOn(std::move(*held));
        return QStringLiteral("done");
    };
}

// Collects what a stream delivers, so that a test can look at it after the event loop has run.
template <typename T>
struct StreamLog {
    std::vector<T> items;
    std::vector<Failure> errors;
    int done = 0;
    // The callbacks hold a pointer to this log, so it must stay at its address while the
    // subscription can deliver. The tests declare each log before its subscription, which destroys
    // them in the opposite order.
    StreamSubscription listen(const EngineStream<T> &stream) {
        return stream.listen(
            nullptr, [this](const T &item) { items.push_back(item); },
            [this](std::exception_ptr e) { errors.push_back(failureOf(e)); }, [this] { ++done; });
    }
};

} // namespace

class Model2CallsTest : public QObject {
    Q_OBJECT

    TestEngine engine_;
    // Number of open ports at the start of the current test, which cleanup expects to find again.
    size_t openPorts_ = 0;

    // The sink port of the stream just started through entryPoint, its call answered with reply.
    int64_t sinkOf(const char *entryPoint, int64_t action = GL_ACTION_SUCCESS) {
        // Gives -1 when the call was never made, and below also when the port text is not a number
        // or the reply cannot be posted. Callers therefore test for a value of at least 0.
        const int call = engine_.last_call_of(entryPoint);
        if (call < 0) return -1;
        bool ok = false;
        // The sink travels as decimal text in argument 1, apart from the port on which the call
        // itself is answered.
        const int64_t sink = engine_.textArg(call, 1).toLongLong(&ok);
        ReplyTree tree;
        // Any action other than success answers the starting call with the text busy. The sink is
        // returned all the same, since the stream can go on after such a failure.
        gl_reply_object *reply = action == GL_ACTION_SUCCESS ? tree.success(tree.null())
                                                             : tree.message(action, tree.text("busy"));
        if (!ok || !engine_.post(engine_.lastPort(entryPoint), reply)) return -1;
        return sink;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void asyncCallsDecodeTheirReplies();
    void argumentsReachTheEntryPoint();
    void networkAddressIsSync();
    void streamsDeliverTheirItems();
    void discoveryStartFailureLeavesTheStream();
};

void Model2CallsTest::initTestCase() {
    // Before the bridge has started, every call function fails at once.
    const std::vector<std::pair<const char *, std::function<void()>>> early = {
        {"audioDevice", [] { (void)audioDevice(); }},
        {"setChannelEnabled", [] { (void)setChannelEnabled(0, true); }},
        {"createLevelsStream", [] { (void)createLevelsStream(); }},
        {"createSignalStream", [] { (void)createSignalStream(); }},
        {"createMidiEventStream", [] { (void)createMidiEventStream(); }},
        {"MidiBinding::add", [] { (void)binding().add(); }},
        {"Fixture::all", [] { (void)Fixture::all(); }},
        {"networkAddress", [] { (void)device().networkAddress(); }},
        {"startDiscovery", [] { (void)startDiscovery(); }},
        {"FixtureResult::pair", [] { (void)found().pair(); }},
    };
    // failureOf sees only what is thrown during the call itself, as the returned task or stream is
    // dropped. The loop must come before init() below, because afterwards these calls would go
    // through to the engine.
    for (const auto &[what, call] : early)
        QVERIFY2(failureOf(call).type == QStringLiteral("EngineStateError"), what);

    const QString dir = test::testEngineDirectory("scripted");
    // Must be set before init(), which loads the engine library from the directory named by this
    // variable.
    qputenv(EngineLib::directoryVariable(), dir.toLocal8Bit());
    blockOn(EngineLib::instance().init());
    // Attaches to the same library file that the bridge has loaded, so the test sees the calls
    // that the bridge makes.
    QVERIFY(engine_.attach(QDir(dir).filePath(EngineLib::libraryFileName())));
}

void Model2CallsTest::init() {
    // Clears the calls recorded by earlier tests, which last_call_of and calls_of would otherwise
    // still find.
    engine_.reset();
    openPorts_ = PortRegistry::instance().openCount();
}

void Model2CallsTest::cleanup() {
    // Lets deliveries that are still queued run first, so that ports about to close are not
    // counted as open. A count above the starting one then means that a call or stream was left
    // unfinished.
    QCoreApplication::processEvents();
    QCOMPARE(PortRegistry::instance().openCount(), openPorts_);
}

void Model2CallsTest::asyncCallsDecodeTheirReplies() {
    // The success reply of calls that return nothing carries a null payload.
    const auto done = [](ReplyTree &t) { return t.null(); };
    // Each row is run twice below, once with a success reply and once with an error. Entry points
    // whose result can take two forms have two rows, such as a binding that is found and one that
    // is not.
    const std::vector<AsyncCase> cases = {
        {"engine_wire__audio__audio_device",
         [] { return keep<AudioConfig>(audioDevice(), [](const AudioConfig &a) { return a.id() + a.channels()->at(0).name(); }); },
         [](ReplyTree &t) { return configTree(t, "hw:1"); }, QStringLiteral("hw:1L")},
        {"engine_wire__audio__audio_device_list",
         [] {
             return keep<std::vector<AudioConfig>>(audioDeviceList(), [](const std::vector<AudioConfig> &l) {
                 // Joins both ids, so the expected ab also shows that the list keeps its order.
                 return l[0].id() + l[1].id();
             });
         },
         [](ReplyTree &t) { return t.list({configTree(t, "a"), configTree(t, "b")}); }, QStringLiteral("ab")},
        {"engine_wire__audio__set_audio_device",
         [] { return keep(setAudioDevice(AudioConfig(QStringLiteral("hw"), QStringLiteral("Mic"), makeSharedList<Channel>()))); },
         done, QStringLiteral("done")},
        {"engine_wire__audio__set_channel_enabled", [] { return keep(setChannelEnabled(2, false)); }, done,
         QStringLiteral("done")},
        {"engine_wire__midi__midi_binding_for_event",
         [] {
             return keep<std::optional<MidiBinding>>(MidiBinding::forEvent(binding().event()), [](const auto &b) {
                 // A null payload decodes to an empty optional, not to a failure, and gives the
                 // text none. The next row sends a real binding to the same entry point.
                 return b ? toString(b->action()) : QStringLiteral("none");
             });
         },
         [](ReplyTree &t) { return t.null(); }, QStringLiteral("none")},
        {"engine_wire__midi__midi_binding_for_event",
         [] {
             return keep<std::optional<MidiBinding>>(MidiBinding::forEvent(binding().event()), [](const auto &b) {
                 return b ? toString(b->action()) : QStringLiteral("none");
             });
         },
         bindingTree, QStringLiteral("MidiAction.activateScene(field0: 7)")},
        {"engine_wire__midi__midi_port_id_connected",
         [] {
             return keep<std::vector<MidiPortId>>(MidiPortId::connected(), [](const std::vector<MidiPortId> &l) {
                 // The port number was sent as -1 and must appear as 18446744073709551615, that is
                 // 2^64 - 1.
                 return l[0].name() + QLatin1Char(' ') + toString(l[0].uniqueId());
             });
         },
         [](ReplyTree &t) { return t.list({portTree(t, "Pad", -1)}); },
         QStringLiteral("Pad MidiPortUniqueId.number(field0: 18446744073709551615)")},
        {"engine_wire__midi__midi_port_id_available",
         [] {
             return keep<std::vector<MidiPortId>>(MidiPortId::available(),
                                                  [](const std::vector<MidiPortId> &l) { return QString::number(l.size()); });
         },
         [](ReplyTree &t) { return t.list({portTree(t, "A", 1), portTree(t, "B", 2)}); }, QStringLiteral("2")},
        {"engine_wire__midi__midi_binding_list",
         [] {
             return keep<std::vector<MidiBinding>>(MidiBinding::list(), [](const std::vector<MidiBinding> &l) {
                 return QString::number(l[0].event().channel()) + QLatin1Char('/') + QString::number(l[0].event().note());
             });
         },
         [](ReplyTree &t) { return t.list({bindingTree(t)}); }, QStringLiteral("9/36")},
        {"engine_wire__midi__midi_binding_add", [] { return keep(binding().add()); }, done, QStringLiteral("done")},
        {"engine_wire__midi__midi_binding_remove", [] { return keep(binding().remove()); }, done, QStringLiteral("done")},
        {"engine_wire__midi__midi_port_id_connect", [] { return keep(pad().connect()); }, done, QStringLiteral("done")},
        {"engine_wire__midi__midi_port_id_disconnect", [] { return keep(pad().disconnect()); }, done, QStringLiteral("done")},
        {"engine_wire__fixture__fixture_all",
         [] {
             return keep<std::vector<Fixture>>(Fixture::all(), [](const std::vector<Fixture> &l) {
                 // Here too the -1 in the reply is read as an unsigned 64-bit number.
                 return l[0].id() + QLatin1Char(' ') + QString::number(l[0].firstValue());
             });
         },
         [](ReplyTree &t) { return t.list({t.list({t.text("fx"), t.text("Strip"), t.int64(-1), t.int64(0), t.list({})})}); },
         QStringLiteral("fx 18446744073709551615")},
        {"engine_wire__fixture_device__fixture_device_all",
         [] {
             // Sums up the second device and not the first, so the row passes only if the decoder
             // gets through the whole list.
             return keep<std::vector<FixtureDevice>>(FixtureDevice::all(),
                                                     [](const std::vector<FixtureDevice> &l) { return deviceSummary(l[1]); });
         },
         [](ReplyTree &t) { return t.list({deviceTree(t, "a"), deviceTree(t, "b")}); },
         QStringLiteral("b FixtureHealth.error(field0: hot) 1")},
        {"engine_wire__fixture_device__fixture_device_add", [] { return keep(device().add()); }, done, QStringLiteral("done")},
        {"engine_wire__fixture_device__fixture_device_update", [] { return keep(device().update()); }, done,
         QStringLiteral("done")},
        {"engine_wire__fixture_device__fixture_device_delete", [] { return keep(device().deleteDevice()); }, done,
         QStringLiteral("done")},
        {"engine_wire__fixture_device__fixture_device_set_segment_edit_mode",
         [] { return keep(device().setSegmentEditMode(0)); }, done, QStringLiteral("done")},
        {"engine_wire__fixture_device__fixture_device_clear_segment_edit_mode",
         [] { return keep(device().clearSegmentEditMode()); }, done, QStringLiteral("done")},
        {"engine_wire__fixture_device__fixture_device_refresh_config",
         [] {
             return keep<std::optional<FixtureDevice>>(device().refreshConfig(), [](const auto &d) {
                 return d ? deviceSummary(*d) : QStringLiteral("none");
             });
         },
         [](ReplyTree &t) { return deviceTree(t, "fresh"); }, QStringLiteral("fresh FixtureHealth.error(field0: hot) 1")},
        {"engine_wire__fixture_device__fixture_device_refresh_config",
         [] {
             // The same call answered with null: no device comes back, and that counts as success.
             return keep<std::optional<FixtureDevice>>(device().refreshConfig(), [](const auto &d) {
                 return d ? deviceSummary(*d) : QStringLiteral("none");
             });
         },
         [](ReplyTree &t) { return t.null(); }, QStringLiteral("none")},
        {"engine_wire__fixture_discovery__stop_discovery", [] { return keep(stopDiscovery()); }, done, QStringLiteral("done")},
        {"engine_wire__fixture_discovery__fixture_result_pair",
         [] {
             return keep<PairingResult>(found().pair(), [](const PairingResult &p) {
                 // The reply has two slots, device and error. The error is read only when there is
                 // no device, so a reply for this row must fill at least one of them. Case 0 in
                 // the second slot gives notInPairingMode.
                 return p.device() ? deviceSummary(*p.device()) : toString(*p.error());
             });
         },
         [](ReplyTree &t) { return t.list({t.null(), t.list({t.int64(0)})}); }, QStringLiteral("PairingError.notInPairingMode()"),
         false},
        {"engine_wire__fixture_discovery__fixture_result_pair",
         [] {
             return keep<PairingResult>(found().pair(), [](const PairingResult &p) {
                 // Now the first slot is filled and the second null, so the summary comes from the
                 // device.
                 return p.device() ? deviceSummary(*p.device()) : toString(*p.error());
             });
         },
         [](ReplyTree &t) { return t.list({deviceTree(t, "new"), t.null()}); },
         QStringLiteral("new FixtureHealth.error(field0: hot) 1"), false},
    };

    for (const AsyncCase &c : cases) {
        // The success reply.
        {
            engine_.reset();
            // Starting the call already sends it to the engine, which is why it can be counted
            // before anything awaits it.
            auto await = c.start();
            QVERIFY2(engine_.calls_of(c.entryPoint) == 1, c.entryPoint);
            ReplyTree tree;
            // The reply is posted before the test awaits the call; await() then runs the event
            // loop until the task has finished.
            QVERIFY2(engine_.post(engine_.lastPort(c.entryPoint), tree.success(c.payload(tree))), c.entryPoint);
            QString got;
            const Failure f = failureOf([&] { got = await(); });
            // The type none means that nothing was thrown. The message names the entry point, the
            // text received and the failure, since all rows share this one check.
            QVERIFY2(f.type == QStringLiteral("none") && got == c.expected,
                     qPrintable(QStringLiteral("%1: %2 %3").arg(QLatin1String(c.entryPoint), got, describe(f))));
        }
        // The error reply.
        {
            // A fresh start, so that lastPort below is the port of this second call and not the
            // one already answered.
            engine_.reset();
            auto await = c.start();
            ReplyTree tree;
            QVERIFY(engine_.post(engine_.lastPort(c.entryPoint), tree.message(GL_ACTION_ERROR, tree.text("boom"))));
            const Failure f = failureOf([&] { await(); });
            // The text of the reply is compared only where an error decoder turns it into an
            // EngineCallError; without one, just the type of the failure is checked.
            const bool ok = c.engineCallError
                                ? f.type == QStringLiteral("EngineCallError") && f.message == QStringLiteral("boom")
                                : f.type == QStringLiteral("EngineProtocolError");
            QVERIFY2(ok, qPrintable(QStringLiteral("%1 error reply: %2").arg(QLatin1String(c.entryPoint), describe(f))));
        }
    }
}

void Model2CallsTest::argumentsReachTheEntryPoint() {
    // The task is kept and awaited at the end, so the recorded arguments are looked at while the
    // call is still open.
    auto channel = setChannelEnabled(2, false);
    int call = engine_.last_call_of("engine_wire__audio__set_channel_enabled");
    QCOMPARE(engine_.call_arg(call, 1), uint64_t(2));
    QCOMPARE(engine_.call_arg(call, 2), uint64_t(0));

    // 2^32 + 3 is 4294967299; cut to 32 bits only the 3 is left, which is what the engine must
    // receive.
    auto edit = device().setSegmentEditMode((int64_t(1) << 32) + 3); // u32: the low bits
    call = engine_.last_call_of("engine_wire__fixture_device__fixture_device_set_segment_edit_mode");
    QCOMPARE(engine_.call_arg(call, 2), uint64_t(3));
    // Argument 1 points to the native struct built from device(), so the single segment and the 30
    // lights must show up in it.
    const auto *sent = engine_.argPointer<gl_fixture_device>(call, 1);
    QCOMPARE(sent->segments->len, 1);
    QCOMPARE(sent->light_count, 30);

    // The channel is cut to 8 bits on its way to the engine: 300 - 256 = 44.
    auto forEvent = MidiBinding::forEvent(MidiEvent(pad(), 300, 64));
    call = engine_.last_call_of("engine_wire__midi__midi_binding_for_event");
    const auto *event = engine_.argPointer<gl_midi_event>(call, 1);
    QCOMPARE(int(event->channel), 44);
    // The number of pad() arrives inside the union of the native struct, under the member for the
    // number case.
    QCOMPARE(event->port.unique_id.field0.number, int64_t(5));

    ReplyTree tree;
    // All three calls are answered and awaited, or cleanup would find their ports still open.
    QVERIFY(engine_.post(engine_.lastPort("engine_wire__audio__set_channel_enabled"), tree.success(tree.null())));
    QVERIFY(engine_.post(engine_.lastPort("engine_wire__fixture_device__fixture_device_set_segment_edit_mode"),
                         tree.success(tree.null())));
    QVERIFY(engine_.post(engine_.lastPort("engine_wire__midi__midi_binding_for_event"), tree.success(tree.null())));
    blockOn(std::move(channel));
    blockOn(std::move(edit));
    QVERIFY(!blockOn(std::move(forEvent)).has_value());
}

void Model2CallsTest::networkAddressIsSync() {
    constexpr const char *kAddress = "engine_wire__fixture_device__fixture_device_network_address";
    ReplyTree tree;
    gl_reply_object *ok = tree.success(addressTree(tree));
    // A synchronous call gets its reply as its return value, so the reply has to be queued before
    // the call is made.
    engine_.queue_sync_reply(kAddress, ok);
    const FixtureAddress address = device().networkAddress();
    QCOMPARE(address.ipAddress(), QStringLiteral("10.0.0.7"));
    // The caller owns a synchronous reply and must free it exactly once: zero would be a leak and
    // two a double free.
    QCOMPARE(engine_.sync_reply_frees(ok), 1);
    // The device is argument 0 here, while the asynchronous calls above have it at 1.
    QCOMPARE(engine_.argPointer<gl_fixture_device>(engine_.last_call_of(kAddress), 0)->fps, 60);

    // No error decoder: an error reply is a protocol failure, and the reply is still freed.
    gl_reply_object *error = tree.message(GL_ACTION_ERROR, tree.text("boom"));
    engine_.queue_sync_reply(kAddress, error);
    QCOMPARE(failureOf([] { (void)device().networkAddress(); }).type, QStringLiteral("EngineProtocolError"));
    QCOMPARE(engine_.sync_reply_frees(error), 1);

    // The envelope says success but the address has one item instead of five, so the failure
    // arises in the decoder. The reply must be freed on that path too.
    gl_reply_object *shortAddress = tree.success(tree.list({tree.text("a")}));
    engine_.queue_sync_reply(kAddress, shortAddress);
    const Failure f = failureOf([] { (void)device().networkAddress(); });
    QCOMPARE(f.message, QStringLiteral("unexpected arr length: expect 5 but see 1"));
    QCOMPARE(engine_.sync_reply_frees(shortAddress), 1);
}

void Model2CallsTest::streamsDeliverTheirItems() {
    // All four streams are open at once, and each item below goes to one sink, so a mix-up between
    // ports would show in the logs.
    StreamLog<AudioLevels> levels;
    auto levelsSub = levels.listen(createLevelsStream());
    StreamLog<SignalData> signal;
    auto signalSub = signal.listen(createSignalStream());
    StreamLog<MidiEvent> events;
    auto eventsSub = events.listen(createMidiEventStream());
    StreamLog<FixtureResult> results;
    auto resultsSub = results.listen(startDiscovery());

    // Answers the starting call of each stream and gives the port for its items.
    const int64_t levelsSink = sinkOf("engine_wire__audio_levels__create_levels_stream");
    const int64_t signalSink = sinkOf("engine_wire__signal_data__create_signal_stream");
    const int64_t eventsSink = sinkOf("engine_wire__midi__create_midi_event_stream");
    const int64_t resultsSink = sinkOf("engine_wire__fixture_discovery__start_discovery");
    QVERIFY(levelsSink >= 0 && signalSink >= 0 && eventsSink >= 0 && resultsSink >= 0);

    ReplyTree t;
    // The first list holds -6 and -60, and the check below reads the second of these to see that
    // the floats keep their order.
    QVERIFY(engine_.post(levelsSink, t.success(t.list({t.typed<float>(GL_TYPED_FLOAT32, {-6.0f, -60.0f}),
                                                       t.typed<float>(GL_TYPED_FLOAT32, {0.0f, 0.0f})}))));
    // The first item is the frame, sent as -1. An empty and a one-item list follow, so the beats
    // must come out empty and the downbeats not, and then come seven sets of four numbers.
    QVERIFY(engine_.post(signalSink, t.success(t.list({t.int64(-1), t.typed<uint64_t>(GL_TYPED_UINT64, {}),
                                                       t.typed<uint64_t>(GL_TYPED_UINT64, {1}), eqTree(t), eqTree(t),
                                                       eqTree(t), eqTree(t), eqTree(t), eqTree(t), eqTree(t)}))));
    QVERIFY(engine_.post(eventsSink, t.success(eventTree(t))));
    QVERIFY(engine_.post(resultsSink, t.success(t.list({t.text("id-1"), t.int64(0), addressTree(t)}))));
    // The second result carries type number 1 where the first has 0; the check at the end expects
    // 1 to decode to wled.
    QVERIFY(engine_.post(resultsSink, t.success(t.list({t.text("id-2"), t.int64(1), addressTree(t)}))));
    // A malformed item ends its stream with the decoding failure.
    QVERIFY(engine_.post(eventsSink, t.success(t.list({t.text("short")}))));
    // An error on a sink ends its stream: the log gets one error and then counts as done.
    QVERIFY(engine_.post(levelsSink, t.message(GL_ACTION_ERROR, t.text("device lost"))));
    for (int64_t sink : {signalSink, resultsSink}) QVERIFY(engine_.post(sink, t.message(GL_ACTION_CLOSE_STREAM)));
    // Each of the four streams must end once: levels by its error, events by the malformed item,
    // signal and results by the closing message. The logs are read only after that, because
    // delivery runs through the event loop.
    QTRY_COMPARE(levels.done + signal.done + events.done + results.done, 4);

    QCOMPARE(levels.items.size(), size_t(1));
    QCOMPARE(levels.items[0].levels()->at(1), -60.0f);
    QCOMPARE(levels.errors.size(), size_t(1));
    QCOMPARE(describe(levels.errors[0]), QStringLiteral("EngineCallError(device lost)"));

    QCOMPARE(signal.items.size(), size_t(1));
    // The frame is unsigned, so the -1 that was sent reads as the largest 64-bit value.
    QCOMPARE(signal.items[0].frame(), std::numeric_limits<uint64_t>::max());
    QVERIFY(signal.items[0].beats()->empty());
    QVERIFY(!signal.items[0].downbeats()->empty());
    QVERIFY(signal.errors.empty());

    // The good event sent before the malformed one is kept, and the malformed one adds an error
    // but no item.
    QCOMPARE(events.items.size(), size_t(1));
    QVERIFY(events.items[0].port() == MidiPortId(QStringLiteral("Pad"), MidiPortUniqueId_Number{~uint64_t(0)}));
    QCOMPARE(events.errors.size(), size_t(1));
    QCOMPARE(events.errors[0].message, QStringLiteral("unexpected arr length: expect 3 but see 1"));

    QCOMPARE(results.items.size(), size_t(2));
    QVERIFY(results.items[1].type() == FixtureType::wled);
}

namespace {
// What the bridge prints to stderr while fn runs and events are handled, until it has printed
// `lines` lines: a drain that runs past its budget hands the rest to an event of its own.
QByteArray stderrOf(const std::function<void()> &fn, qsizetype lines) {
    QTemporaryFile file;
    if (!file.open()) return "no temporary file";
    // Writes out anything still buffered, so that earlier text does not end up in the capture
    // file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real stderr, which is needed to put it back afterwards.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    fn();
    QFile printed(file.fileName()); // an offset of its own: stderr writes at the file's
    if (printed.open(QIODevice::ReadOnly)) {
        // Handles events until enough lines are in the file or the time limit is reached. A
        // timeout is not reported here: the caller gets what was printed so far and finds too few
        // lines.
        QTest::qWaitFor(
            [&] {
                std::fflush(stderr);
                printed.seek(0);
                return printed.readAll().count('\n') >= lines;
            },
            ::gl::test::kHangGuardMs);
    }
    // The flush must come before stderr is put back, or the rest of the buffer would go to the
    // console instead of the file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // stderr shared the offset of this handle, which now stands at the end of the output, so it
    // has to be rewound before reading.
    file.seek(0);
    return file.readAll();
}
} // namespace

// The starting call of a discovery has the EngineCallError decoder, the other streams'
// calls have none; nobody awaits either, so the failure reaches the console and the
// stream goes on.
void Model2CallsTest::discoveryStartFailureLeavesTheStream() {
    StreamLog<FixtureResult> results;
    auto sub = results.listen(startDiscovery());
    StreamLog<AudioLevels> levels;
    auto levelsSub = levels.listen(createLevelsStream());
    int64_t sink = -1;
    int64_t levelsSink = -1;
    // Both starting calls are refused inside the captured stretch, and the 2 asks the helper to
    // wait for one line from each.
    const QByteArray printed = stderrOf([&] {
        sink = sinkOf("engine_wire__fixture_discovery__start_discovery", GL_ACTION_ERROR);
        levelsSink = sinkOf("engine_wire__audio_levels__create_levels_stream", GL_ACTION_ERROR);
    }, 2);
    QVERIFY(sink >= 0 && levelsSink >= 0);
    // trimmed() drops the last line break, which would otherwise give an empty third entry.
    const QList<QByteArray> lines = printed.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    // The lines come in the order of the posts, discovery first. Its decoder yields an
    // EngineCallError with the text busy; the levels call has none, so its line speaks of a
    // missing decoder.
    QCOMPARE(lines[0], QByteArray("Unhandled error of an engine call: EngineCallError(busy)"));
    QVERIFY2(lines[1].contains("no error decoder"), lines[1].constData());

    ReplyTree t;
    // The refused start did not close the sink: an item posted afterwards still arrives, and the
    // stream ends as usual.
    QVERIFY(engine_.post(sink, t.success(t.list({t.text("id-1"), t.int64(0), addressTree(t)}))));
    QVERIFY(engine_.post(sink, t.message(GL_ACTION_CLOSE_STREAM)));
    QVERIFY(engine_.post(levelsSink, t.message(GL_ACTION_CLOSE_STREAM)));
    QTRY_COMPARE(results.done + levels.done, 2);
    QCOMPARE(results.items.size(), size_t(1));
    // The failure of the starting call went to the console only and must not show up as an error
    // of the stream.
    QVERIFY(results.errors.empty());
}

QTEST_GUILESS_MAIN(Model2CallsTest)
#include "tst_model2_calls.moc"
