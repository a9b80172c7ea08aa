// The bridge's calls, replies and streams against the scripted engine: what the call
// functions send, how every kind of reply is converted and decoded, how streams buffer
// and end, and that malformed replies fail cleanly and leak nothing.
#include "bridge_test_support.h"
#include "test_engine_client.h"

#include "core/async.h"
#include "engine/api/app_events.h"
#include "engine/api/app_releases.h"
#include "engine/api/engine_status.h"
#include "engine/api/fixture_device.h"
#include "engine/api/initialize.h"
#include "engine/api/ui.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"
#include "engine/reply_value.h"

#include <QCoreApplication>
#include <QThread>
#include "../waits.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

using namespace gl;
using gl::test::describe;
using gl::test::Failure;
using gl::test::failureOf;
using gl::test::ReplyTree;
using gl::test::TestEngine;

namespace {

// Decodes nothing: the reply value as converted, for checks of the conversion itself.
Codec<ReplyValue> identityCodec(ErrorDecoder error = {}) {
    // Returning the value unchanged lets a test look at the converted tree itself, and an error
    // seen with this codec comes from the conversion or the reply's envelope, not from decoding a
    // payload. Without an argument the codec carries an empty error decoder.
    return codecOf<ReplyValue>([](const ReplyValue &v) { return v; }, std::move(error));
}

// Usable only after initTestCase() has run the library's init(), which is why it is a function and
// not a static reference set up at load time.
EngineApiImpl &api() { return EngineLib::instance().api(); }

// An async call of a void(port) entry point, decoded with the given codec.
template <typename T>
QCoro::Task<T> effectList(Codec<T> codec) {
    // The handler supplies the port number and the lambda passes it on as the entry point's only
    // argument. Because the codec is free to choose, this one entry point serves to test replies
    // of many shapes; the test answers on lastPort(kEffectList).
    return api().handler().executeAsync(std::move(codec),
                                        [](int64_t port) { api().wire().engine_wire__effect__effect_list()(port); });
}

// There is no port here: the reply is the entry point's return value. A test therefore has to
// queue it with queue_sync_reply(kEffectCreate, ...) before calling this, where an async reply is
// posted after the call.
template <typename T>
T syncEffectCreate(const Codec<T> &codec) {
    return api().handler().executeSync(codec, [] { return api().wire().engine_wire__effect__effect_create()(); });
}

// The scripted engine looks up recorded calls, ports and queued replies by these strings, so they
// have to match the entry points' names letter for letter.
constexpr const char *kEffectList = "engine_wire__effect__effect_list";
constexpr const char *kEffectCreate = "engine_wire__effect__effect_create";
constexpr const char *kAppEvents = "engine_wire__app_events__create_app_event_stream";

// Collects what a stream delivers.
template <typename T>
struct StreamLog {
    // The log fills up in order of delivery. An error does not replace the end of the stream: a
    // failed stream adds one entry to errors and then also raises done, so tests wait for done in
    // both cases and look at errors afterwards.
    std::vector<T> items;
    std::vector<Failure> errors;
    int done = 0;
    bool allOnUiThread = true;

    // The callbacks capture this, so the log has to stay where it is and outlive the deliveries.
    // The returned subscription may be dropped without ending anything: several tests ignore it
    // and still receive their items. With a context, the subscription ends when that object is
    // destroyed.
    StreamSubscription listen(const EngineStream<T> &stream, QObject *context = nullptr) {
        return stream.listen(
            context,
            [this](const T &item) {
                // The flag is sticky: a single delivery on another thread leaves it false,
                // whatever the later ones do.
                allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
                items.push_back(item);
            },
            [this](std::exception_ptr e) { errors.push_back(failureOf(e)); }, [this] { ++done; });
    }
};

} // namespace

// Each test plays both sides. It makes a call through the bridge, looks up in engine_ what arrived
// at the entry point, builds a reply in a ReplyTree, posts it to the port found there and checks
// the decoded result. The library is loaded once for the whole class, while the engine's records
// are cleared before each test, and open ports are counted around it.
class BridgeCallsTest : public QObject {
    Q_OBJECT

    TestEngine engine_;
    // The number of open ports when the test began. cleanup() compares against this and not
    // against zero, so a port that stays open for the whole run would not count as a leak.
    size_t openPorts_ = 0;

    // The stream just opened by createAppEventStream: its call port answered, its sink port returned.
    int64_t openAppEventSink() {
        // The stream call carries two ports. The first is the ordinary call port, answered here
        // with an empty success; the second, where the items go, travels as decimal text in
        // argument 1. The lookup takes the latest such call, so this has to run before another
        // stream is created. A result of -1 means that the call was not recorded, its text was not
        // a number or its port refused the answer.
        const int call = engine_.last_call_of(kAppEvents);
        if (call < 0) return -1;
        bool ok = false;
        const int64_t sink = engine_.textArg(call, 1).toLongLong(&ok);
        ReplyTree tree;
        if (!ok || !engine_.post(engine_.lastPort(kAppEvents), tree.success(tree.null()))) return -1;
        return sink;
    }

private slots:
    // The order matters: the variable has to name the scripted engine's directory before init()
    // goes looking for the library, and attach() then opens the file in that same directory, so
    // that engine_ controls and observes the library the bridge calls into.
    void initTestCase() {
        const QString dir = test::testEngineDirectory("scripted");
        qputenv(EngineLib::directoryVariable(), dir.toLocal8Bit());
        blockOn(EngineLib::instance().init());
        QVERIFY(engine_.attach(QDir(dir).filePath(EngineLib::libraryFileName())));
    }

    // Clearing the engine's records lets a test count from zero: the first allocation has index 0,
    // and calls_of() sees only this test's calls. Tests that loop over rows and compare exact
    // counts call reset() again themselves.
    void init() {
        engine_.reset();
        openPorts_ = PortRegistry::instance().openCount();
    }

    void cleanup() {
        // Threads are joined before events are processed, so whatever they posted last is already
        // queued and gets delivered before the ports are counted.
        engine_.join_threads();
        QCoreApplication::processEvents();
        // Every test answers or ends what it opened: a port left open is a leak.
        QCOMPARE(PortRegistry::instance().openCount(), openPorts_);
    }

    // Each call function of the lifecycle, status, window-size and release modules: the
    // entry point it calls, the decoded result, and how each kind of failure reply ends it.
    void moduleCallsSendAndDecode() {
        // One row describes one call. The lambdas turn each result into a string, with "done" for
        // calls that return nothing, so that a single loop can compare them all. payload builds
        // the success content in a tree supplied by the loop, which owns the reply objects.
        // engineCallErrorDecoder says which of the two expectations of a failure reply applies.
        struct Row {
            const char *entryPoint;
            bool engineCallErrorDecoder;
            std::function<QCoro::Task<QString>()> call;
            std::function<gl_reply_object *(ReplyTree &)> payload;
            QString expected;
        };
        // Rows with the flag set belong to calls that can report an engine error of their own. The
        // flag is false for shutdown, the status query and reading the window size, where an error
        // reply breaks the protocol.
        const std::vector<Row> rows = {
            {"engine_wire__initialize__initialize_engine", true,
             []() -> QCoro::Task<QString> {
                 co_await initializeEngine();
                 co_return QStringLiteral("done");
             },
             [](ReplyTree &t) { return t.null(); }, QStringLiteral("done")},
            {"engine_wire__initialize__shutdown_engine", false,
             []() -> QCoro::Task<QString> {
                 co_await shutdownEngine();
                 co_return QStringLiteral("done");
             },
             [](ReplyTree &t) { return t.null(); }, QStringLiteral("done")},
            {"engine_wire__engine_status__get_engine_status", false,
             []() -> QCoro::Task<QString> { co_return toString(co_await getEngineStatus()); },
             [](ReplyTree &t) { return t.list({t.int64(1)}); }, QStringLiteral("EngineStatus.running()")},
            {"engine_wire__ui__ui_config_read", false,
             []() -> QCoro::Task<QString> {
                 const UIConfig c = co_await UIConfig::read();
                 // QString::arg() prints doubles in their shortest usual form, so 640.5 stays
                 // "640.5" and 480 becomes "480" without decimals.
                 co_return QStringLiteral("%1 x %2").arg(c.windowWidth()).arg(c.windowHeight());
             },
             [](ReplyTree &t) { return t.list({t.number(640.5), t.number(480)}); }, QStringLiteral("640.5 x 480")},
            {"engine_wire__ui__ui_config_write", true,
             []() -> QCoro::Task<QString> {
                 co_await UIConfig(800, 600).write();
                 co_return QStringLiteral("done");
             },
             [](ReplyTree &t) { return t.null(); }, QStringLiteral("done")},
            {"engine_wire__app_releases__is_new_release", true,
             []() -> QCoro::Task<QString> { co_return (co_await isNewRelease()) ? QStringLiteral("true") : QStringLiteral("false"); },
             [](ReplyTree &t) { return t.boolean(1); }, QStringLiteral("true")},
            {"engine_wire__app_releases__get_latest_release_version", true,
             []() -> QCoro::Task<QString> { co_return co_await getLatestReleaseVersion(); },
             [](ReplyTree &t) { return t.text("2.4.0"); }, QStringLiteral("2.4.0")},
            {"engine_wire__app_releases__get_new_release_notes", true,
             []() -> QCoro::Task<QString> { co_return co_await getNewReleaseNotes(); },
             [](ReplyTree &t) { return t.text("## Sc\xc3\xa8ne"); }, QStringLiteral("## Scène")},
            {"engine_wire__app_releases__acknowledge_release", true,
             []() -> QCoro::Task<QString> {
                 co_await acknowledgeRelease();
                 co_return QStringLiteral("done");
             },
             [](ReplyTree &t) { return t.null(); }, QStringLiteral("done")},
        };

        // The same reply may end a call in two ways, depending on whether the call's codec has an
        // error decoder, so both outcomes are kept side by side.
        struct FailureReply {
            std::function<gl_reply_object *(ReplyTree &)> build;
            Failure withDecoder, withoutDecoder; // the message: a part of the failure's message
        };
        const Failure unsupported4{"EngineProtocolError", "Unsupported message (action=4)"};
        const Failure unsupportedMinus1{"EngineProtocolError", "Unsupported message (action=-1)"};
        // The first element of a reply names the action: 0 is success, 1 an error, 2 the end of a
        // stream and 3 a panic, with other numbers refused. Only action 1 gives different results
        // in the two columns. Action 2 makes sense for streams alone, so a single call that
        // receives it fails with EngineEndOfStream.
        const std::vector<FailureReply> failures = {
            {[](ReplyTree &t) { return t.message(1, t.text("boom")); }, {"EngineCallError", "boom"},
             {"EngineProtocolError", "no error decoder: [1, boom]"}},
            {[](ReplyTree &t) { return t.message(3, t.text("oops")); }, {"EnginePanic", "oops"}, {"EnginePanic", "oops"}},
            {[](ReplyTree &t) { return t.message(4); }, unsupported4, unsupported4},
            {[](ReplyTree &t) { return t.message(-1); }, unsupportedMinus1, unsupportedMinus1},
            {[](ReplyTree &t) { return t.message(2); }, {"EngineEndOfStream", ""}, {"EngineEndOfStream", ""}},
        };

        for (const Row &row : rows) {
            const QByteArray label = row.entryPoint;
            // The check below expects exactly one entry point call, so the calls of the previous
            // row, including those of its failure replies, have to be forgotten first.
            engine_.reset();
            auto task = row.call();
            // The task has not been awaited yet, so this also shows that a call goes out as soon
            // as it is made. callsOfEntryPoints() being 1 as well rules out a second call to some
            // other entry point.
            VERIFY_AT(engine_.callsOfEntryPoints() == 1 && engine_.calls_of(row.entryPoint) == 1, label);
            const int64_t port = engine_.lastPort(row.entryPoint);
            VERIFY_AT(PortRegistry::instance().isOpen(port), label);
            ReplyTree tree;
            VERIFY_AT(engine_.post(port, tree.success(row.payload(tree))), label);
            // A single-reply port closes with its first reply.
            VERIFY_AT(!engine_.post(port, tree.success(row.payload(tree))), label);
            QCOMPARE(blockOn(std::move(task)), row.expected);

            for (const FailureReply &reply : failures) {
                // Each failure needs a call of its own, because a reply uses up the port. The
                // records are not cleared between them; lastPort() picks the newest call.
                auto failing = row.call();
                ReplyTree t;
                VERIFY_AT(engine_.post(engine_.lastPort(row.entryPoint), reply.build(t)), label);
                const Failure f = failureOf([&] { blockOn(std::move(failing)); });
                // With the "boom" reply, initializeEngine() ends in EngineCallError with "boom",
                // while getEngineStatus(), which has no decoder, ends in EngineProtocolError and
                // quotes the whole reply, "[1, boom]".
                const Failure &expected = row.engineCallErrorDecoder ? reply.withDecoder : reply.withoutDecoder;
                VERIFY_AT(f.type == expected.type && f.message.contains(expected.message),
                          label + ": " + describe(f).toUtf8());
            }
        }
    }

    void unitResultIgnoresPayload() {
        // A call without a result looks at the action alone. An integer, a text, nested lists or
        // typed data in the payload's place are accepted, and so are a reply that has no payload
        // element at all and one with an element too many. An engine that starts returning
        // something from such a call therefore does not break it.
        const std::vector<std::function<gl_reply_object *(ReplyTree &)>> replies = {
            [](ReplyTree &t) { return t.success(t.null()); },
            [](ReplyTree &t) { return t.success(t.int64(42)); },
            [](ReplyTree &t) { return t.success(t.text("anything")); },
            [](ReplyTree &t) { return t.success(t.list({t.int64(1), t.list({t.number(2)})})); },
            [](ReplyTree &t) { return t.success(t.typed<int32_t>(GL_TYPED_INT32, {1, 2, 3})); },
            [](ReplyTree &t) { return t.message(0); },
            [](ReplyTree &t) { return t.list({t.int64(0), t.null(), t.text("ignored")}); },
        };
        for (size_t i = 0; i < replies.size(); ++i) {
            auto task = initializeEngine();
            ReplyTree tree;
            QVERIFY(engine_.post(engine_.lastPort("engine_wire__initialize__initialize_engine"), replies[i](tree)));
            const Failure f = failureOf([&] { blockOn(std::move(task)); });
            // The rows have no names, so the index is what identifies a failing reply.
            VERIFY_AT(f.type == QLatin1String("none"), QByteArray::number(qulonglong(i)) + ": " + describe(f).toUtf8());
        }
    }

    void engineStatusDecoding() {
        using Expected = std::variant<EngineStatus, Failure>;
        // The variant states which outcome is wanted: a status means that decoding has to succeed
        // with an equal value, a Failure that it has to throw this type with a message containing
        // this text.
        struct Row {
            const char *name;
            std::function<gl_reply_object *(ReplyTree &)> payload;
            Expected expected;
        };
        const Failure unreachable{QStringLiteral("EngineDecodeError"), QStringLiteral("unreachable")};
        // A status is a list that starts with its tag: 0 stopped, 1 running, 2 error. The error
        // case holds a second list with a tag of its own, so [2, [1, "x"]] decodes as an error,
        // then as an unexpected one, then as its text "x". Extra elements are ignored, a missing
        // field is a range error, and a tag outside the known ones ends in "unreachable". The tag
        // may be a 32-bit or a 64-bit integer, but a double is refused even when its value is
        // whole.
        const std::vector<Row> rows = {
            {"stopped", [](ReplyTree &t) { return t.list({t.int64(0)}); }, EngineStatus_Stopped{}},
            {"running", [](ReplyTree &t) { return t.list({t.int64(1)}); }, EngineStatus_Running{}},
            {"longer list than the case needs", [](ReplyTree &t) { return t.list({t.int64(1), t.text("extra")}); },
             EngineStatus_Running{}},
            {"error, audio device", [](ReplyTree &t) { return t.list({t.int64(2), t.list({t.int64(0)})}); },
             EngineStatus_Error{EngineError_AudioDeviceNotFound{}}},
            {"error, unexpected",
             [](ReplyTree &t) { return t.list({t.int64(2), t.list({t.int64(1), t.text("x")})}); },
             EngineStatus_Error{EngineError_Unexpected{QStringLiteral("x")}}},
            {"int32 tag", [](ReplyTree &t) { return t.list({t.int32(1)}); }, EngineStatus_Running{}},
            {"unknown tag", [](ReplyTree &t) { return t.list({t.int64(3)}); }, unreachable},
            {"negative tag", [](ReplyTree &t) { return t.list({t.int64(-1)}); }, unreachable},
            {"unknown inner tag", [](ReplyTree &t) { return t.list({t.int64(2), t.list({t.int64(2)})}); },
             unreachable},
            {"error case without its field", [](ReplyTree &t) { return t.list({t.int64(2)}); },
             Failure{QStringLiteral("EngineDecodeError"), QStringLiteral("RangeError")}},
            {"double tag", [](ReplyTree &t) { return t.list({t.number(1)}); },
             Failure{QStringLiteral("EngineDecodeError"), QStringLiteral("type 'double' is not a subtype of type 'int'")}},
            {"not a list", [](ReplyTree &t) { return t.int64(1); },
             Failure{QStringLiteral("EngineDecodeError"), QStringLiteral("not a subtype of type 'List'")}},
        };
        for (const Row &row : rows) {
            auto task = getEngineStatus();
            ReplyTree tree;
            QVERIFY(engine_.post(engine_.lastPort("engine_wire__engine_status__get_engine_status"),
                                 tree.success(row.payload(tree))));
            // blockOn() throws before the assignment when decoding fails, so the optional stays
            // empty. That tells a failure from a decoded status without needing a default status.
            std::optional<EngineStatus> status;
            const Failure f = failureOf([&] { status = blockOn(std::move(task)); });
            if (auto *expected = std::get_if<EngineStatus>(&row.expected)) {
                VERIFY_AT(status && *status == *expected, QByteArray(row.name) + ": " + describe(f).toUtf8());
            } else {
                const Failure &e = std::get<Failure>(row.expected);
                VERIFY_AT(f.type == e.type && f.message.contains(e.message), QByteArray(row.name) + ": " + describe(f).toUtf8());
            }
        }
    }

    // Unlike the status above, this record has a fixed length: a third element is an error instead
    // of being ignored. Its fields are strict too, as an integer is not widened to a double. An
    // engine that sends a width of 640 as int64 is refused, even though the number would fit.
    void uiConfigDecoding() {
        struct Row {
            const char *name;
            std::function<gl_reply_object *(ReplyTree &)> payload;
            QString expected; // "w x h" or the failure's message
        };
        const std::vector<Row> rows = {
            {"two doubles", [](ReplyTree &t) { return t.list({t.number(640.5), t.number(480.25)}); }, "640.5 x 480.25"},
            {"three doubles", [](ReplyTree &t) { return t.list({t.number(1), t.number(2), t.number(3)}); },
             "unexpected arr length: expect 2 but see 3"},
            {"one double", [](ReplyTree &t) { return t.list({t.number(1)}); }, "unexpected arr length: expect 2 but see 1"},
            {"int64 width", [](ReplyTree &t) { return t.list({t.int64(640), t.number(480)}); },
             "type 'int' is not a subtype of type 'double'"},
            {"int32 height", [](ReplyTree &t) { return t.list({t.number(640), t.int32(480)}); },
             "type 'int' is not a subtype of type 'double'"},
            {"not a list", [](ReplyTree &t) { return t.text("640x480"); }, "type 'String' is not a subtype of type 'List'"},
        };
        for (const Row &row : rows) {
            auto task = UIConfig::read();
            ReplyTree tree;
            QVERIFY(engine_.post(engine_.lastPort("engine_wire__ui__ui_config_read"), tree.success(row.payload(tree))));
            QString got;
            const Failure f = failureOf([&] {
                const UIConfig c = blockOn(std::move(task));
                got = QStringLiteral("%1 x %2").arg(c.windowWidth()).arg(c.windowHeight());
            });
            // Failures and results end up in the same string, so one column of expectations covers
            // both. The type is checked here because the message alone would not show which kind
            // of error it came from.
            if (f.type != QLatin1String("none")) {
                VERIFY_AT(f.type == QLatin1String("EngineDecodeError"), row.name);
                got = f.message;
            }
            VERIFY_AT(got == row.expected, QByteArray(row.name) + ": " + got.toUtf8());
        }
    }

    // The window size goes to the engine as two float32 in a struct from its allocator.
    void uiConfigWriteNarrowsToFloat() {
        // The two values differ on purpose. 640.5 is exact in both widths, while 0.1 is not: the
        // nearest float differs from the nearest double, so the stored height equals 0.1f but no
        // longer equals 0.1 once widened again.
        auto task = UIConfig(640.5, 0.1).write();
        const int call = engine_.last_call_of("engine_wire__ui__ui_config_write");
        QVERIFY(call >= 0);
        QCOMPARE(engine_.allocation_count(), 1);
        // Argument 0 is the port, so the call's own arguments start at 1. The struct is read
        // before the call is answered, while it is still the engine's recorded argument.
        auto *config = engine_.argPointer<gl_ui_config>(call, 1);
        QCOMPARE(engine_.allocation_index(config), 0);
        QCOMPARE(QByteArray(engine_.allocation_name(0)), QByteArray("engine_cst_new_box_autoadd_ui_config"));
        QCOMPARE(config->window_width, 640.5f);
        QCOMPARE(config->window_height, 0.1f);
        // Guards the test itself: if the field ever became a double, this comparison would fail
        // where the one above might go unnoticed.
        QVERIFY(static_cast<double>(config->window_height) != 0.1);
        ReplyTree tree;
        QVERIFY(engine_.post(engine_.lastPort("engine_wire__ui__ui_config_write"), tree.success(tree.null())));
        blockOn(std::move(task));
    }

    // Both start-up calls are in flight at once; either may be answered first.
    void callsInFlightTogether() {
        // The replies are awaited in the same order in both rounds, start first and then read. In
        // the first round the size has thus been waiting for its task while the other call
        // finishes, which works only if a reply is tied to its port and not to the order of
        // arrival.
        for (const bool readFirst : {true, false}) {
            engine_.reset();
            auto read = UIConfig::read();
            auto start = initializeEngine();
            const int64_t readPort = engine_.lastPort("engine_wire__ui__ui_config_read");
            const int64_t startPort = engine_.lastPort("engine_wire__initialize__initialize_engine");
            // Distinct ports are what keeps the two replies apart; with a shared one, the size
            // could end up as the answer to the start call.
            QVERIFY(readPort != startPort);
            ReplyTree tree;
            gl_reply_object *size = tree.success(tree.list({tree.number(1024), tree.number(768)}));
            gl_reply_object *started = tree.success(tree.null());
            if (readFirst) {
                QVERIFY(engine_.post(readPort, size));
                QVERIFY(engine_.post(startPort, started));
            } else {
                QVERIFY(engine_.post(startPort, started));
                QVERIFY(engine_.post(readPort, size));
            }
            blockOn(std::move(start));
            QCOMPARE(blockOn(std::move(read)), UIConfig(1024, 768));
        }
    }

    void textArguments_data() {
        // The expected bytes are written out by hand and not derived with toUtf8(), so the encoder
        // is not compared with itself. The last row tells the units apart: the clef sign takes
        // four bytes in UTF-8 and two units in a QString, which makes the text 9 bytes long but
        // only 7 units.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("effect-1") << QByteArray("effect-1");
        QTest::newRow("accent") << QStringLiteral("Scène") << QByteArray("Sc\xc3\xa8ne");
        QTest::newRow("outside the BMP") << QString::fromUtf8("\xf0\x9d\x84\x9e clef") << QByteArray("\xf0\x9d\x84\x9e clef");
    }

    // A text travels as a byte list of exactly its UTF-8 bytes; the empty text is a list of 0, never NULL.
    void textArguments() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // This goes below the module functions, straight to the wire table, so that only the text
        // encoder is under test. The encoding happens inside the step, after the port has been
        // assigned, just before the entry point is called.
        auto task = api().handler().executeAsync(unitCodec(), [text](int64_t port) {
            auto *fn = api().wire().engine_wire__effect__effect_read();
            fn(port, api().cst_encode_String(text));
        });
        const int call = engine_.last_call_of("engine_wire__effect__effect_read");
        QVERIFY(call >= 0);
        auto *sent = engine_.argPointer<gl_text>(call, 1);
        QVERIFY(sent != nullptr);
        // An index of 0 or more means that the pointer came from the engine's allocator and not
        // from the bridge's own memory. The name recorded with it tells which allocation function
        // was used.
        const int allocation = engine_.allocation_index(sent);
        QVERIFY(allocation >= 0);
        QCOMPARE(QByteArray(engine_.allocation_name(allocation)), QByteArray("engine_cst_new_list_prim_u_8_strict"));
        // The length counts bytes, not characters: "Scène" has five characters but asks for 6.
        QCOMPARE(engine_.allocation_length(allocation), int64_t(bytes.size()));
        QCOMPARE(engine_.textArg(call, 1), bytes);
        ReplyTree tree;
        QVERIFY(engine_.post(engine_.lastPort("engine_wire__effect__effect_read"), tree.success(tree.null())));
        blockOn(std::move(task));
    }

    // Absent optionals are NULL and allocate nothing; present ones point into engine memory.
    void optionalArguments() {
        // Absence is expressed by the pointer alone, so there is nothing to allocate. The count is
        // taken before the present values are encoded, because those do allocate.
        QVERIFY(api().cst_encode_opt_String(std::nullopt) == nullptr);
        QVERIFY(api().cst_encode_opt_box_autoadd_i_64(std::nullopt) == nullptr);
        QVERIFY(api().cst_encode_opt_box_autoadd_f_32(std::nullopt) == nullptr);
        QCOMPARE(engine_.allocation_count(), 0);

        // A default-constructed QString still counts as a present value. It gets a block of length
        // 0, which the engine can tell from the null pointer of an absent text.
        gl_text *text = api().cst_encode_opt_String(QString());
        QVERIFY(text != nullptr);
        QCOMPARE(engine_.allocation_length(engine_.allocation_index(text)), int64_t(0));
        int64_t *id = api().cst_encode_opt_box_autoadd_i_64(-7);
        QVERIFY(engine_.allocation_index(id) >= 0);
        QCOMPARE(*id, int64_t(-7));
        // The argument is a double, but the box holds a float, so 0.1 is narrowed just as in the
        // window size.
        float *level = api().cst_encode_opt_box_autoadd_f_32(0.1);
        QCOMPARE(QByteArray(engine_.allocation_name(engine_.allocation_index(level))),
                 QByteArray("engine_cst_new_box_autoadd_f_32"));
        QCOMPARE(*level, 0.1f);
    }

    // A union case without fields writes only its tag; an absent optional record is NULL.
    void unionAndOptionalRecordFields() {
        // The encoder fills a struct in place, so the test first obtains one from the engine. This
        // is allocation 0, which the counts below include.
        gl_fixture_device *device = api().wire().engine_cst_new_box_autoadd_fixture_device()();
        api().cst_api_fill_to_wire_fixture_health(FixtureHealth_Ok{}, &device->health);
        QCOMPARE(device->health.tag, 0);
        const auto *payload = reinterpret_cast<const uint8_t *>(&device->health.message);
        // The bytes still have the pattern the block came with, which shows that the encoder left
        // the payload alone for a case without fields. Reading the pointer itself would be
        // meaningless here, so it is compared byte by byte.
        for (size_t i = 0; i < sizeof(device->health.message); ++i) QCOMPARE(payload[i], uint8_t(0xA5));
        QCOMPARE(engine_.allocation_count(), 1);

        // The same struct is filled a second time with the other case. Now the tag changes and the
        // message points to a new block, whose index is above 0 because the device came first.
        api().cst_api_fill_to_wire_fixture_health(FixtureHealth_Unreachable{QStringLiteral("no route")}, &device->health);
        QCOMPARE(device->health.tag, 1);
        QVERIFY(engine_.allocation_index(device->health.message) > 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(device->health.message->ptr), device->health.message->len),
                 QByteArray("no route"));

        QVERIFY(api().cst_encode_opt_box_autoadd_effect(std::nullopt) == nullptr);
        // Two blocks in all: the device and the message text. The absent effect has added none.
        QCOMPARE(engine_.allocation_count(), 2);
    }

    void int64ListArgument() {
        // The empty list checks that a list of 0 is still a real pointer, and the other one that
        // negative numbers and the lowest 64-bit value pass unchanged.
        for (const std::vector<int64_t> &ids : {std::vector<int64_t>{}, std::vector<int64_t>{3, -1, std::numeric_limits<int64_t>::min()}}) {
            engine_.reset();
            auto task = api().handler().executeAsync(unitCodec(), [ids](int64_t port) {
                auto *fn = api().wire().engine_wire__scene__scene_reorder();
                fn(port, api().cst_encode_list_prim_i_64_strict(ids));
            });
            const int call = engine_.last_call_of("engine_wire__scene__scene_reorder");
            // The reset at the top of the loop makes last_call_of() and the allocation records
            // refer to this list alone. With no elements, the range built from ptr below is empty
            // and nothing is read through the pointer.
            auto *list = engine_.argPointer<gl_list_prim_i_64_strict>(call, 1);
            QVERIFY(list != nullptr);
            QCOMPARE(engine_.allocation_length(engine_.allocation_index(list)), int64_t(ids.size()));
            QCOMPARE(std::vector<int64_t>(list->ptr, list->ptr + ids.size()), ids);
            ReplyTree tree;
            QVERIFY(engine_.post(engine_.lastPort("engine_wire__scene__scene_reorder"), tree.success(tree.null())));
            blockOn(std::move(task));
        }
    }

    // Integers are cut to the parameter's width: 300 as a uint8 arrives as 44.
    void narrowIntegerArguments() {
        // The cut keeps the lowest 8 bits: 300 is 256 + 44 and leaves 44, 255 fits as it is, and
        // -1 has all bits set and becomes 255. Nothing is clamped or refused, so callers have to
        // keep values in range themselves.
        auto rgb = api().handler().executeAsync(unitCodec(), [](int64_t port) {
            api().wire().engine_wire__effect_color__effect_color_from_rgb()(
                port, EngineApiImplPlatform::cst_encode_u_8(300), EngineApiImplPlatform::cst_encode_u_8(255),
                EngineApiImplPlatform::cst_encode_u_8(-1));
        });
        const int call = engine_.last_call_of("engine_wire__effect_color__effect_color_from_rgb");
        QCOMPARE(engine_.call_arg(call, 1), uint64_t(44));
        QCOMPARE(engine_.call_arg(call, 2), uint64_t(255));
        QCOMPARE(engine_.call_arg(call, 3), uint64_t(255));

        auto channel = api().handler().executeAsync(unitCodec(), [](int64_t port) {
            // The shift binds tighter than the or, so the value is 2^32 + 5. Cutting it to 32 bits
            // drops the upper part and leaves 5.
            api().wire().engine_wire__audio__set_channel_enabled()(port, EngineApiImplPlatform::cst_encode_u_32(int64_t(1) << 32 | 5),
                                                                    true);
        });
        // The first call is still unanswered at this point. The two are told apart by entry point
        // name, and both get their reply at the end so that no port stays open.
        const int call2 = engine_.last_call_of("engine_wire__audio__set_channel_enabled");
        QCOMPARE(engine_.call_arg(call2, 1), uint64_t(5));
        QCOMPARE(engine_.call_arg(call2, 2), uint64_t(1));

        ReplyTree tree;
        QVERIFY(engine_.post(engine_.lastPort("engine_wire__effect_color__effect_color_from_rgb"), tree.success(tree.null())));
        QVERIFY(engine_.post(engine_.lastPort("engine_wire__audio__set_channel_enabled"), tree.success(tree.null())));
        blockOn(std::move(rgb));
        blockOn(std::move(channel));
    }

    void recordAndPairLengths() {
        struct Row {
            Codec<int> codec;
            int replyLength;
            QString expected;
        };
        // Both codecs return only the number of elements, since the length check is all that
        // matters here. record() takes the length it should demand, while pair() has 2 built in
        // and words its error differently.
        const auto record3 = codecOf<int>([](const ReplyValue &v) { return int(decode::record(v, 3).size()); });
        const auto pair = codecOf<int>([](const ReplyValue &v) { return int(decode::pair(v).size()); });
        const std::vector<Row> rows = {
            {record3, 2, "unexpected arr length: expect 3 but see 2"},
            {record3, 4, "unexpected arr length: expect 3 but see 4"},
            {record3, 3, "3"},
            {pair, 3, "Expected 2 elements, got 3"},
            {pair, 1, "Expected 2 elements, got 1"},
            {pair, 2, "2"},
        };
        for (const Row &row : rows) {
            auto task = effectList(row.codec);
            ReplyTree tree;
            std::vector<gl_reply_object *> items;
            // The elements are just their own positions; nothing looks at their values.
            for (int i = 0; i < row.replyLength; ++i) items.push_back(tree.int64(i));
            QVERIFY(engine_.post(engine_.lastPort(kEffectList), tree.success(tree.listOf(items))));
            QString got;
            const Failure f = failureOf([&] { got = QString::number(blockOn(std::move(task))); });
            // A successful row yields the count as text, such as "3", and a failed one the error
            // message, so both kinds fit in the expected column.
            if (f.type != QLatin1String("none")) got = f.message;
            QCOMPARE(got, row.expected);
        }
    }

    // Every kind of reply object converts to its value; typed data is copied.
    void wellFormedConversion() {
        auto task = effectList(identityCodec());
        ReplyTree t;
        // Kept in a variable of its own, because the release is checked through this object after
        // the reply has been converted.
        gl_reply_object *ext = t.external<double>(engine_, GL_TYPED_FLOAT64, {1.5, -2.5});
        // The checks below go by position, so a new element belongs at the end or all later
        // indices shift. Many values sit where a wrong width or sign would show: 60000 would turn
        // negative as int16, -70000 does not fit in 16 bits, 4000000000 is above the int32
        // maximum, and the uint64 with all bits set would read as -1 if it were signed. The
        // boolean 2 checks that any value other than zero counts as true.
        gl_reply_object *payload = t.list({
            t.null(),
            t.boolean(2),
            t.boolean(0),
            t.int32(-5),
            t.int64(std::numeric_limits<int64_t>::min()),
            t.number(-0.25),
            t.text("Sc\xc3\xa8ne \xe2\x9c\x93"),
            t.text(""),
            t.rawArray(0, nullptr),
            t.list({t.list({t.int64(7)})}),
            t.typed<uint8_t>(GL_TYPED_BYTES, {1, 2, 3}),
            t.typed<int8_t>(GL_TYPED_INT8, {-1}),
            t.typed<uint8_t>(GL_TYPED_UINT8, {255}),
            t.typed<int16_t>(GL_TYPED_INT16, {-300}),
            t.typed<uint16_t>(GL_TYPED_UINT16, {60000}),
            t.typed<int32_t>(GL_TYPED_INT32, {-70000}),
            t.typed<uint32_t>(GL_TYPED_UINT32, {4000000000u}),
            t.typed<int64_t>(GL_TYPED_INT64, {-1}),
            t.typed<uint64_t>(GL_TYPED_UINT64, {~uint64_t(0)}),
            t.typed<float>(GL_TYPED_FLOAT32, {0.5f, 2.0f}),
            t.typed<double>(GL_TYPED_FLOAT64, {}),
            ext,
        });
        QVERIFY(engine_.post(engine_.lastPort(kEffectList), t.success(payload)));
        const ReplyValue v = blockOn(std::move(task));
        QCOMPARE(v.list().size(), size_t(22));
        QCOMPARE(v.list()[0].toDebugString() + " " + v.list()[1].toDebugString() + " " + v.list()[2].toDebugString(),
                 QStringLiteral("null true false"));
        QCOMPARE(v.list()[3].intValue(), int64_t(-5));
        QCOMPARE(v.list()[4].intValue(), std::numeric_limits<int64_t>::min());
        QCOMPARE(v.list()[5].kind(), ReplyValue::Kind::Double);
        QCOMPARE(v.list()[5].doubleValue(), -0.25);
        QCOMPARE(v.list()[6].text(), QStringLiteral("Scène ✓"));
        // An empty text stays a text and an empty list stays a list; neither collapses into null.
        QCOMPARE(v.list()[7].kind(), ReplyValue::Kind::Text);
        QCOMPARE(v.list()[8].kind(), ReplyValue::Kind::List);
        QVERIFY(v.list()[8].list().empty());
        QCOMPARE(v.list()[9].toDebugString(), QStringLiteral("[[7]]"));
        QCOMPARE(v.list()[10].typed().values<uint8_t>(), (std::vector<uint8_t>{1, 2, 3}));
        QCOMPARE(v.list()[11].typed().values<int8_t>(), (std::vector<int8_t>{-1}));
        QCOMPARE(v.list()[12].typed().values<uint8_t>(), (std::vector<uint8_t>{255}));
        QCOMPARE(v.list()[13].typed().values<int16_t>(), (std::vector<int16_t>{-300}));
        QCOMPARE(v.list()[14].typed().values<uint16_t>(), (std::vector<uint16_t>{60000}));
        QCOMPARE(v.list()[15].typed().values<int32_t>(), (std::vector<int32_t>{-70000}));
        QCOMPARE(v.list()[16].typed().values<uint32_t>(), (std::vector<uint32_t>{4000000000u}));
        QCOMPARE(v.list()[17].typed().values<int64_t>(), (std::vector<int64_t>{-1}));
        QCOMPARE(v.list()[18].typed().values<uint64_t>(), (std::vector<uint64_t>{~uint64_t(0)}));
        QCOMPARE(v.list()[19].typed().values<float>(), (std::vector<float>{0.5f, 2.0f}));
        QCOMPARE(v.list()[20].typed().count, int64_t(0));
        // Elements 10 to 20 hold typed data of one kind each. The external one at 21 is checked
        // separately below.
        for (int i = 10; i <= 20; ++i) QCOMPARE(v.list()[size_t(i)].kind(), ReplyValue::Kind::Typed);
        // Byte data and uint8 data share the same element type, so only the recorded kind can tell
        // them apart.
        QCOMPARE(v.list()[10].typed().kind, int32_t(GL_TYPED_BYTES));
        QCOMPARE(v.list()[19].typed().kind, int32_t(GL_TYPED_FLOAT32));

        // External data: copied first, then released once with its count and peer (the release
        // overwrites the engine's buffer, so a copy made after it would read garbage).
        QCOMPARE(v.list()[21].typed().kind, int32_t(GL_TYPED_FLOAT64));
        QCOMPARE(v.list()[21].typed().values<double>(), (std::vector<double>{1.5, -2.5}));
        QCOMPARE(ReplyTree::peerOf(ext).releases, 1);
        QCOMPARE(ReplyTree::peerOf(ext).released_length, intptr_t(2));
    }

    // Nesting up to the limit converts; one level more is refused, and external data at the
    // bottom is released either way.
    void replyNestingLimit() {
        // Two depths, one on either side of the edge, pin the limit down: an error of one in
        // either direction would fail one of the two rounds.
        for (const int depth : {gl::kMaxReplyDepth, gl::kMaxReplyDepth + 1}) {
            ReplyTree t;
            gl_reply_object *ext = t.external<int32_t>(engine_, GL_TYPED_INT32, {7});
            gl_reply_object *root = ext;
            // The external data is the innermost element and each turn wraps it in one more list,
            // so there are exactly depth lists around it.
            for (int level = 0; level < depth; ++level) root = t.list({root});
            const QByteArray label = QByteArray::number(depth);
            // The conversion is called directly, without a port, so the outcome depends on the
            // nesting alone and no enclosing success message adds a level.
            const Failure f = failureOf([&] { (void)gl::convertReplyObject(root); });
            if (depth <= gl::kMaxReplyDepth) VERIFY_AT(f.type == QLatin1String("none"), label + ": " + describe(f).toUtf8());
            else VERIFY_AT(f.type == QLatin1String("EngineDecodeError") && f.message.contains("nested deeper than"), label);
            VERIFY_AT(ReplyTree::peerOf(ext).releases == 1, label);
        }
    }

    // Malformed reply objects, posted to an async call, returned by a sync call and posted
    // as a stream item: each fails with a clear decode error, external data is released
    // exactly once, and nothing crashes.
    void malformedReplies() {
        using Build = std::function<gl_reply_object *(ReplyTree &, const TestEngine &, std::vector<gl_reply_object *> &ext)>;
        // build receives an empty tree and an empty ext list and adds to ext each external object
        // it creates, so the caller can check their releases afterwards. It runs three times per
        // row, once for each way a reply can arrive, because a reply whose external data has been
        // released cannot be used again.
        struct Row {
            const char *name;
            Build build;
            QString messageContains;
        };
        auto ok = [](ReplyTree &t, gl_reply_object *payload) { return t.success(payload); };
        // A real, non-null address for replies whose count is wrong. The buffer is only 64 bytes,
        // so the converter has to refuse the count before it reads any element. It is static
        // because the reply objects keep pointing to it after the lambda has returned.
        static uint8_t scratch[64];
        // The texts cover distinct UTF-8 errors, from a byte that cannot occur to an encoded
        // surrogate. The typed count too large claims a quarter of the int64 maximum in elements
        // of 8 bytes each, which comes to 2^64 - 8 bytes, more than an int64 can hold; the size
        // has to be checked without overflowing.
        const std::vector<Row> rows = {
            {"unknown kind", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.raw(9)); }, "Can't read invalid data type 9"},
            {"negative kind", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.raw(-3)); }, "Can't read invalid data type -3"},
            {"typed data kind 3", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.typed<uint8_t>(3, {1, 2})); },
             "Can't read invalid typed data type 3"},
            {"typed data kind 12", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.typed<uint8_t>(12, {1})); },
             "Can't read invalid typed data type 12"},
            {"external data kind 3",
             [&](ReplyTree &t, auto &e, auto &ext) {
                 // Even when the kind is unknown and the elements cannot be read, the buffer still
                 // belongs to the engine and has to be released.
                 ext.push_back(t.external<uint8_t>(e, 3, {1, 2}));
                 return ok(t, ext.back());
             },
             "Can't read invalid typed data type 3"},
            {"null string", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.text(nullptr)); }, "null"},
            {"invalid byte", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.text("ab\xff")); }, "Invalid UTF-8"},
            {"overlong form", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.text("\xc0\xaf")); }, "Invalid UTF-8"},
            {"truncated sequence", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.text("x\xe2\x82")); }, "Invalid UTF-8"},
            {"surrogate", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.text("\xed\xa0\x80")); }, "Invalid UTF-8"},
            {"beyond U+10FFFF", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.text("\xf4\x90\x80\x80")); }, "Invalid UTF-8"},
            {"negative array count", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.rawArray(-1, nullptr)); },
             "negative length -1"},
            {"array count without elements", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.rawArray(3, nullptr)); },
             "pointer is null"},
            {"huge array count",
             [&](ReplyTree &t, auto &, auto &) {
                 // The array has one slot but claims the highest possible count, so the length has
                 // to be refused before any memory is reserved for the elements or the first one
                 // is looked at.
                 static gl_reply_object *one[1] = {nullptr};
                 return ok(t, t.rawArray(std::numeric_limits<int64_t>::max(), one));
             },
             "Can't read an array reply of length"},
            {"null element", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.list({t.int64(1), nullptr})); },
             "null reply object"},
            {"typed negative count", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.rawTyped(GL_TYPED_INT32, -2, scratch)); },
             "negative length -2"},
            {"typed count without elements", [&](ReplyTree &t, auto &, auto &) { return ok(t, t.rawTyped(GL_TYPED_INT32, 4, nullptr)); },
             "null"},
            {"typed count too large",
             [&](ReplyTree &t, auto &, auto &) { return ok(t, t.rawTyped(GL_TYPED_INT64, std::numeric_limits<int64_t>::max() / 4, scratch)); },
             "too long"},
            {"external negative count",
             [&](ReplyTree &t, auto &e, auto &ext) {
                 ext.push_back(t.rawExternal(e, GL_TYPED_FLOAT32, -1, scratch, 0));
                 return ok(t, ext.back());
             },
             "negative length -1"},
            {"external count without data",
             [&](ReplyTree &t, auto &e, auto &ext) {
                 // There is no buffer to copy, but the object still has to be released, as its
                 // peer is what the engine waits for.
                 ext.push_back(t.rawExternal(e, GL_TYPED_INT32, 3, nullptr, 0));
                 return ok(t, ext.back());
             },
             "null"},
            {"external data, then a broken sibling",
             [&](ReplyTree &t, auto &e, auto &ext) {
                 // Here the external data has already been converted when the sibling fails, so
                 // the failure must neither skip its release nor repeat it.
                 ext.push_back(t.external<float>(e, GL_TYPED_FLOAT32, {1.f}));
                 return ok(t, t.list({ext.back(), t.raw(99)}));
             },
             "Can't read invalid data type 99"},
            {"a broken sibling, then external data",
             [&](ReplyTree &t, auto &e, auto &ext) {
                 // The reverse order: the failure comes first, so stopping at once would leave the
                 // data behind it unreleased. The rest of the tree still has to be walked.
                 ext.push_back(t.external<float>(e, GL_TYPED_FLOAT32, {1.f}));
                 return ok(t, t.list({t.raw(99), ext.back()}));
             },
             "Can't read invalid data type 99"},
            {"null element before nested external data",
             [&](ReplyTree &t, auto &e, auto &ext) {
                 // Two external objects at different depths, both behind the broken element, show
                 // that this walk goes down into nested lists too.
                 ext.push_back(t.external<int32_t>(e, GL_TYPED_INT32, {1, 2}));
                 ext.push_back(t.external<int32_t>(e, GL_TYPED_INT32, {3}));
                 return ok(t, t.list({nullptr, t.list({ext[0], t.list({ext[1]})})}));
             },
             "null reply object"},
            {"reply nested in itself",
             [&](ReplyTree &t, auto &, auto &) {
                 // The array is static because the reply refers to it after the lambda has
                 // returned. Its only element is the array's own reply object, so following it
                 // would go on for ever without the nesting limit.
                 static gl_reply_object *self[1];
                 gl_reply_object *loop = t.rawArray(1, self);
                 self[0] = loop;
                 return ok(t, loop);
             },
             "nested deeper than"},
            {"reply nested in itself twice over",
             [&](ReplyTree &t, auto &, auto &) {
                 // With two references to itself, the depth limit alone is not enough: a walk that
                 // followed both at every level would double its work each time, and 20 levels
                 // would already mean over a million visits. The conversion has to give up early
                 // for this row to finish.
                 static gl_reply_object *self[2];
                 gl_reply_object *loop = t.rawArray(2, self);
                 self[0] = self[1] = loop;
                 return ok(t, loop);
             },
             "nested deeper than"},
            {"null reply", [&](ReplyTree &, auto &, auto &) { return static_cast<gl_reply_object *>(nullptr); },
             "null reply object"},
            {"message that is not a list", [&](ReplyTree &t, auto &, auto &) { return t.int64(0); },
             "type 'int' is not a subtype of type 'List'"},
        };

        // Exactly one release each: 0 would be a leak and 2 would give the buffer back twice. For
        // rows without external data the list is empty and the result is true.
        auto checkReleased = [](const std::vector<gl_reply_object *> &ext) {
            for (auto *e : ext)
                if (ReplyTree::peerOf(e).releases != 1) return false;
            return true;
        };

        for (const Row &row : rows) {
            const QByteArray label = row.name;
            // Posted to an async call.
            {
                auto task = effectList(identityCodec());
                ReplyTree t;
                std::vector<gl_reply_object *> ext;
                // The post itself succeeds although the reply is malformed, because the port was
                // open. The error travels through the port and surfaces only when the task is
                // awaited.
                VERIFY_AT(engine_.post(engine_.lastPort(kEffectList), row.build(t, engine_, ext)), label);
                const Failure f = failureOf([&] { blockOn(std::move(task)); });
                VERIFY_AT(f.type == QLatin1String("EngineDecodeError") && f.message.contains(row.messageContains),
                         label + " (async): " + describe(f).toUtf8());
                VERIFY_AT(checkReleased(ext), label + " (async)");
            }
            // Returned by a sync call: freed once, or an EnginePanic when there is no reply at all.
            {
                // The free count checked below has to cover this reply alone, so the records start
                // afresh for each row.
                engine_.reset();
                ReplyTree t;
                std::vector<gl_reply_object *> ext;
                gl_reply_object *reply = row.build(t, engine_, ext);
                engine_.queue_sync_reply(kEffectCreate, reply);
                const Failure f = failureOf([&] { syncEffectCreate(identityCodec()); });
                // Only the row "null reply" takes the other branch. With nothing returned there is
                // nothing to decode or to free, so the handler reports an EnginePanic where the
                // async path reports a decode error.
                if (reply) {
                    VERIFY_AT(f.type == QLatin1String("EngineDecodeError") && f.message.contains(row.messageContains),
                             label + " (sync): " + describe(f).toUtf8());
                    // The reply is given back even though its conversion failed, and the count of
                    // free calls below confirms that no other pointer was passed along with it.
                    VERIFY_AT(engine_.sync_reply_frees(reply) == 1, label);
                } else {
                    VERIFY_AT(f.type == QLatin1String("EnginePanic") && f.message.startsWith("EXECUTE_SYNC_ABORT "),
                             label + " (sync): " + describe(f).toUtf8());
                }
                VERIFY_AT(engine_.calls_of("engine_free_sync_reply") == (reply ? 1 : 0), label);
                VERIFY_AT(checkReleased(ext), label + " (sync)");
            }
            // Posted as a stream item: one error event, then the stream ends.
            {
                auto stream = createAppEventStream();
                const int64_t sink = openAppEventSink();
                VERIFY_AT(sink > 0, label);
                StreamLog<AppEvent> log;
                // The returned subscription is not needed: the malformed item ends the stream by
                // itself, which the refused post at the end confirms.
                log.listen(stream);
                ReplyTree t;
                std::vector<gl_reply_object *> ext;
                VERIFY_AT(engine_.post(sink, row.build(t, engine_, ext)), label);
                // done is waited for first, since it comes after the error. Once it is 1, both
                // lists are complete and can be checked without waiting.
                QTRY_COMPARE(log.done, 1);
                VERIFY_AT(log.items.empty() && log.errors.size() == 1, label);
                VERIFY_AT(log.errors[0].type == QLatin1String("EngineDecodeError") &&
                             log.errors[0].message.contains(row.messageContains),
                         label + " (stream): " + describe(log.errors[0]).toUtf8());
                VERIFY_AT(checkReleased(ext), label + " (stream)");
                VERIFY_AT(!engine_.post(sink, t.success(t.list({t.int64(0), t.int64(1)}))), label);
            }
        }
    }

    // The post function converts whatever it is given, so external data is released once
    // also when nobody takes the reply.
    void externalDataReleasedWhenNobodyListens() {
        // Three ways for a reply to find no taker: a port that never existed, one that has had its
        // single reply, and one closed by cancelling. In each case post() returns false, or the
        // thread counts no accepted reply, and the data is still released once.
        ReplyTree t;
        // A port that was never opened.
        gl_reply_object *ext1 = t.external<int32_t>(engine_, GL_TYPED_INT32, {1, 2, 3});
        QVERIFY(!engine_.post(987654321, t.success(ext1)));
        QCOMPARE(ReplyTree::peerOf(ext1).releases, 1);
        QCOMPARE(ReplyTree::peerOf(ext1).released_length, intptr_t(3));

        // A single-reply port after its reply, with a malformed tree around the data.
        auto task = effectList(identityCodec());
        const int64_t port = engine_.lastPort(kEffectList);
        // This reply closes the port but stays with the task, which collects it at the end of this
        // part. The second reply below therefore comes too late.
        QVERIFY(engine_.post(port, t.success(t.null())));
        gl_reply_object *ext2 = t.external<uint8_t>(engine_, GL_TYPED_BYTES, {9});
        QVERIFY(!engine_.post(port, t.success(t.list({ext2, t.raw(77)}))));
        QCOMPARE(ReplyTree::peerOf(ext2).releases, 1);
        blockOn(std::move(task));

        // A cancelled stream, posted to from an engine thread.
        auto stream = createAppEventStream();
        const int64_t sink = openAppEventSink();
        StreamLog<AppEvent> log;
        // Cancelling right after listening closes the sink at once, without a turn of the event
        // loop, as the next line checks.
        log.listen(stream).cancel();
        QVERIFY(!PortRegistry::instance().isOpen(sink));
        gl_reply_object *ext3 = t.external<float>(engine_, GL_TYPED_FLOAT32, {1.f, 2.f});
        gl_reply_object *replies[] = {t.success(ext3)};
        engine_.post_from_thread(sink, replies, 1);
        // join_threads() returns how many of the threads' posts were accepted: 0 here because the
        // port is closed, and the full number in the tests where it is open.
        QCOMPARE(engine_.join_threads(), 0);
        QCOMPARE(ReplyTree::peerOf(ext3).releases, 1);
    }

    void syncRepliesFreedOnce() {
        // expected serves two purposes. For the type "none" its message is the text the call
        // should return, and for other types it is the message of the exception, compared in full.
        struct Row {
            const char *name;
            std::function<gl_reply_object *(ReplyTree &, const TestEngine &)> build;
            Failure expected; // type "none": the message is the decoded text
        };
        const std::vector<Row> rows = {
            {"success", [](ReplyTree &t, auto &) { return t.success(t.text("fx-1")); }, {"none", "fx-1"}},
            {"success with external data",
             [](ReplyTree &t, auto &e) { return t.success(t.list({t.text("fx-2"), t.external<uint8_t>(e, GL_TYPED_UINT8, {1})})); },
             {"none", "fx-2"}},
            {"payload of the wrong type", [](ReplyTree &t, auto &) { return t.success(t.int64(5)); },
             {"EngineDecodeError", "type 'int' is not a subtype of type 'String'"}},
            {"error reply", [](ReplyTree &t, auto &) { return t.message(1, t.text("bad")); }, {"EngineCallError", "bad"}},
            {"panic reply", [](ReplyTree &t, auto &) { return t.message(3, t.text("p")); }, {"EnginePanic", "p"}},
            {"unknown action", [](ReplyTree &t, auto &) { return t.message(9); },
             {"EngineProtocolError", "Unsupported message (action=9)"}},
            {"unconvertible", [](ReplyTree &t, auto &) { return t.raw(42); },
             {"EngineDecodeError", "Can't read invalid data type 42"}},
        };
        // A bare text is decoded directly, and of a list the first element is taken. The second
        // form exists for the row that needs external data next to its text; the integer 5 goes
        // through the first branch and fails as the wrong type.
        const auto codec = codecOf<QString>(
            [](const ReplyValue &v) { return decode::text(v.kind() == ReplyValue::Kind::List ? v.list().at(0) : v); },
            engineCallErrorDecoder());
        for (const Row &row : rows) {
            engine_.reset();
            ReplyTree t;
            gl_reply_object *reply = row.build(t, engine_);
            engine_.queue_sync_reply(kEffectCreate, reply);
            QString value;
            const Failure f = failureOf([&] { value = syncEffectCreate(codec); });
            if (row.expected.type == QLatin1String("none")) {
                VERIFY_AT(f.type == QLatin1String("none") && value == row.expected.message, QByteArray(row.name) + ": " + describe(f).toUtf8());
            } else {
                VERIFY_AT(f.type == row.expected.type && f.message == row.expected.message,
                         QByteArray(row.name) + ": " + describe(f).toUtf8());
            }
            // Checked after each outcome: a decoded value, an engine error, a panic, an unknown
            // action and a reply that cannot be converted each free the reply exactly once. The
            // second condition also rules out a free call for some other pointer.
            VERIFY_AT(engine_.sync_reply_frees(reply) == 1 && engine_.calls_of("engine_free_sync_reply") == 1, row.name);
        }
    }

    // A failing native step: bridge errors pass unchanged, anything else is an EnginePanic.
    void syncStepFailures() {
        auto &handler = api().handler();
        // The codec is never reached, as both steps throw before there is a reply. It only settles
        // the result type.
        const auto codec = codecOf<QString>(decode::text);
        // The return type has to be spelled out: a lambda that does nothing but throw would be
        // deduced as returning void.
        Failure f = failureOf([&] { handler.executeSync(codec, []() -> gl_reply_object * { throw EngineCallError("x"); }); });
        QCOMPARE(describe(f), QStringLiteral("EngineCallError(x)"));
        f = failureOf([&] { handler.executeSync(codec, []() -> gl_reply_object * { throw std::runtime_error("boom"); }); });
        QCOMPARE(f.type, QStringLiteral("EnginePanic"));
        // The original message comes after the fixed prefix, and more text follows it, so only the
        // start is compared.
        VERIFY_AT(f.message.startsWith("EXECUTE_SYNC_ABORT boom "), qPrintable(f.message));
        // No reply came into being, so none may be freed.
        QCOMPARE(engine_.calls_of("engine_free_sync_reply"), 0);
    }

    // A step that fails before its entry point gives back what its encoders allocated, the last
    // first; once the entry point was called the engine owns it all, and outside a step the
    // caller does.
    void argumentsOfAFailedStepGoBack() {
        // Static because the release callback has no captures and can reach only such a variable.
        // It has to be cleared because it would keep its contents if the test ran again in the
        // same process.
        static std::vector<void *> released;
        released.clear();
        ArgumentArena arena([](void *block) { released.push_back(block); });
        // Only the addresses of these variables matter, as four distinct blocks. The callback
        // records them and frees nothing, so stack variables will do.
        int outside = 0, box = 0, text = 0, sent = 0;
        arena.hold(&outside);
        try {
            // The step is a scope guard. Leaving its block through the exception gives back
            // whatever was held since it began, so box and text return but outside, held before
            // it, does not.
            ArgumentArena::Step step(arena);
            arena.hold(&box);
            arena.hold(&text);
            throw EngineArgumentError(QStringLiteral("the engine library could not allocate a text"));
        } catch (const EngineArgumentError &) {
        }
        // Last in, first out: text was held after box and comes back before it.
        QCOMPARE(released, (std::vector<void *>{&text, &box}));
        {
            ArgumentArena::Step step(arena);
            arena.hold(&sent);
            // From here on the blocks belong to the engine, so the end of the scope must not
            // release sent. The list still has the two entries from the failed step.
            step.handedOver();
        }
        QCOMPARE(released.size(), size_t(2));
    }

    void streamItemsBufferedUntilSubscribed() {
        auto stream = createAppEventStream();
        const int call = engine_.last_call_of(kAppEvents);
        const int64_t callPort = engine_.lastPort(kAppEvents);
        const int64_t sink = openAppEventSink();
        QVERIFY(sink > 0 && sink != callPort);
        // The sink port is sent as text, so both sides have to agree on its decimal form.
        QCOMPARE(engine_.textArg(call, 1), QByteArray::number(qlonglong(sink)));
        QVERIFY(PortRegistry::instance().isOpen(sink));

        ReplyTree t;
        gl_reply_object *items[] = {
            t.success(t.list({t.int64(0), t.int64(42)})),
            t.success(t.list({t.int64(1), t.list({t.int64(1)})})),
            t.success(t.list({t.int64(2), t.text("device-7")})),
            t.success(t.list({t.int64(0), t.int64(-7)})),
        };
        // All four items arrive from an engine thread before anyone listens.
        engine_.post_from_thread(sink, items, 4);
        QCOMPARE(engine_.join_threads(), 4);
        // The queued deliveries get several chances to run while there is no listener. An
        // implementation that dropped items then, instead of keeping them, would fail the
        // comparison below.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

        StreamLog<AppEvent> log;
        log.listen(stream);
        // The items start with their tag: 0 carries a scene id, 1 a nested status and 2 a device
        // id as text. So [1, [1]] is a status change to running, and [0, -7] checks that a
        // negative id survives.
        const std::vector<AppEvent> expected = {
            AppEvent_SceneChanged{42},
            AppEvent_EngineStatusChanged{EngineStatus_Running{}},
            AppEvent_FixtureDeviceHealthChanged{QStringLiteral("device-7")},
            AppEvent_SceneChanged{-7},
        };
        QTRY_COMPARE(log.items.size(), expected.size());
        QVERIFY(log.items == expected);
        QVERIFY(log.allOnUiThread);

        // Action 2 ends the stream properly: done is raised, no error is recorded, and the port
        // refuses the next item.
        QVERIFY(engine_.post(sink, t.message(2)));
        QTRY_COMPARE(log.done, 1);
        QVERIFY(log.errors.empty());
        QVERIFY(!engine_.post(sink, t.success(t.list({t.int64(0), t.int64(1)}))));
        // A late delivery would need a turn of the event loop to show up, so one is allowed before
        // counting again.
        QCoreApplication::processEvents();
        QCOMPARE(log.items.size(), expected.size());
    }

    // However a stream ends, nothing after the end is delivered and its port is closed.
    void streamEnds() {
        struct Row {
            const char *name;
            std::function<gl_reply_object *(ReplyTree &)> last;
            Failure error; // type "none": ends without error
        };
        // The endings fall into three groups: a proper close, whose payload is ignored; a message
        // that reports or causes an error; and an item that looks like a success but cannot be
        // decoded. The last group shows that a single bad item ends the whole stream instead of
        // being skipped.
        const std::vector<Row> rows = {
            {"close", [](ReplyTree &t) { return t.message(2); }, {"none", {}}},
            {"close with a payload", [](ReplyTree &t) { return t.message(2, t.text("ignored")); }, {"none", {}}},
            {"error", [](ReplyTree &t) { return t.message(1, t.text("gone")); }, {"EngineCallError", "gone"}},
            {"panic", [](ReplyTree &t) { return t.message(3, t.text("p")); }, {"EnginePanic", "p"}},
            {"unknown action", [](ReplyTree &t) { return t.message(7); },
             {"EngineProtocolError", "Unsupported message (action=7)"}},
            {"item with an unknown tag", [](ReplyTree &t) { return t.success(t.list({t.int64(3)})); },
             {"EngineDecodeError", "unreachable"}},
            {"item with a field of the wrong type",
             [](ReplyTree &t) { return t.success(t.list({t.int64(0), t.text("7")})); },
             {"EngineDecodeError", "type 'String' is not a subtype of type 'int'"}},
        };
        for (const Row &row : rows) {
            auto stream = createAppEventStream();
            const int64_t sink = openAppEventSink();
            StreamLog<AppEvent> log;
            log.listen(stream);
            ReplyTree t;
            // The ending is placed between two good items. The first has to arrive and the third
            // must not, although all three are posted in one go by the same thread.
            gl_reply_object *burst[] = {
                t.success(t.list({t.int64(0), t.int64(1)})),
                row.last(t),
                t.success(t.list({t.int64(0), t.int64(2)})),
            };
            engine_.post_from_thread(sink, burst, 3);
            engine_.join_threads();
            QTRY_COMPARE(log.done, 1);
            // done is already 1, so these turns serve only to let a wrongly kept third item come
            // out before the log is compared.
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            VERIFY_AT(log.items == std::vector<AppEvent>{AppEvent_SceneChanged{1}}, row.name);
            // A proper close leaves errors empty. Any other ending has to leave exactly one error,
            // as a second would mean that the stream went on after failing.
            if (row.error.type == QLatin1String("none")) {
                VERIFY_AT(log.errors.empty(), row.name);
            } else {
                VERIFY_AT(log.errors.size() == 1 && log.errors[0].type == row.error.type &&
                             log.errors[0].message == row.error.message,
                         QByteArray(row.name) + ": " + (log.errors.empty() ? QByteArray() : describe(log.errors[0]).toUtf8()));
            }
            VERIFY_AT(!PortRegistry::instance().isOpen(sink), row.name);
            VERIFY_AT(!engine_.post(sink, t.success(t.list({t.int64(0), t.int64(3)}))), row.name);
        }
    }

    void streamPauseHoldsItems() {
        auto stream = createAppEventStream();
        const int64_t sink = openAppEventSink();
        StreamLog<AppEvent> log;
        StreamSubscription sub = log.listen(stream);
        // Nothing has been posted yet, so the pause covers all three items. The port stays open
        // meanwhile and the posts below are accepted.
        sub.pause();
        ReplyTree t;
        for (int64_t id : {1, 2, 3}) QVERIFY(engine_.post(sink, t.success(t.list({t.int64(0), t.int64(id)}))));
        // Without these turns the empty log would prove nothing, because the items might just not
        // have been delivered yet.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QVERIFY(log.items.empty());
        sub.resume();
        QTRY_COMPARE(log.items.size(), size_t(3));
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro's argument at the commas.
        QVERIFY((log.items == std::vector<AppEvent>{AppEvent_SceneChanged{1}, AppEvent_SceneChanged{2}, AppEvent_SceneChanged{3}}));
        sub.cancel();
        // Cancelling closes the port, unlike pausing, so this item is refused instead of held.
        QVERIFY(!engine_.post(sink, t.success(t.list({t.int64(0), t.int64(4)}))));
        QCoreApplication::processEvents();
        QCOMPARE(log.items.size(), size_t(3));
    }

    // The subscription's context going away cancels it and closes the port.
    void streamEndsWithItsContext() {
        auto stream = createAppEventStream();
        const int64_t sink = openAppEventSink();
        StreamLog<AppEvent> log;
        auto *context = new QObject();
        log.listen(stream, context);
        // Deleting the context is enough: the port is closed by the time delete returns, with no
        // event loop turn in between.
        delete context;
        QVERIFY(!PortRegistry::instance().isOpen(sink));
        ReplyTree t;
        QVERIFY(!engine_.post(sink, t.success(t.list({t.int64(0), t.int64(1)}))));
    }

    // An error reply to the stream call itself only reaches the console; the stream goes on.
    void streamCallErrorIsUnobserved() {
        auto stream = createAppEventStream();
        const int call = engine_.last_call_of(kAppEvents);
        // The sink is read here by hand, because openAppEventSink() would answer the call port
        // with a success and leave no room for the error reply.
        const int64_t sink = engine_.textArg(call, 1).toLongLong();
        ReplyTree t;
        QVERIFY(engine_.post(engine_.lastPort(kAppEvents), t.message(1, t.text("call failed"))));
        StreamLog<AppEvent> log;
        auto sub = log.listen(stream);
        // The sink is a port of its own, so it still accepts items after the call port has
        // received an error.
        QVERIFY(engine_.post(sink, t.success(t.list({t.int64(0), t.int64(5)}))));
        QTRY_COMPARE(log.items.size(), size_t(1));
        QVERIFY(log.errors.empty() && log.done == 0);
        sub.cancel();
    }

    // Each port keeps the order its replies were posted in, with engine threads posting to
    // several ports at once; everything is delivered on the UI thread.
    void concurrentPostsKeepOrderPerPort() {
        constexpr int kItems = 300;
        auto first = createAppEventStream();
        // This has to come before the second stream is created, as the helper answers the latest
        // stream call. Swapped, both lookups would find the second stream.
        const int64_t sink1 = openAppEventSink();
        auto second = createAppEventStream();
        const int64_t sink2 = openAppEventSink();
        StreamLog<AppEvent> log1, log2;
        auto sub1 = log1.listen(first);
        auto sub2 = log2.listen(second);
        ReplyTree t;
        std::vector<gl_reply_object *> items1, items2;
        for (int i = 0; i < kItems; ++i) {
            // One stream counts up and the other down, so an item that strayed into the wrong log
            // would have the wrong sign.
            items1.push_back(t.success(t.list({t.int64(0), t.int64(i)})));
            items2.push_back(t.success(t.list({t.int64(0), t.int64(-i)})));
        }
        // The two calls post from engine threads that may run at the same time. The order between
        // the streams is left open; only the order within each is checked. The vectors have to
        // live until the join below.
        engine_.post_from_thread(sink1, items1.data(), kItems);
        engine_.post_from_thread(sink2, items2.data(), kItems);
        QCOMPARE(engine_.join_threads(), 2 * kItems);
        QTRY_COMPARE(log1.items.size(), size_t(kItems));
        QTRY_COMPARE(log2.items.size(), size_t(kItems));
        for (int i = 0; i < kItems; ++i) {
            QCOMPARE(std::get<AppEvent_SceneChanged>(log1.items[size_t(i)]).field0, int64_t(i));
            QCOMPARE(std::get<AppEvent_SceneChanged>(log2.items[size_t(i)]).field0, int64_t(-i));
        }
        QVERIFY(log1.allOnUiThread && log2.allOnUiThread);
        sub1.cancel();
        sub2.cancel();
    }

    // A listener that waits for another call in a nested event loop gets that reply there,
    // while its own stream's later items wait until it returns and keep their order.
    void nestedEventLoopInsideDelivery() {
        constexpr int kItems = 50;
        auto stream = createAppEventStream();
        const int64_t sink = openAppEventSink();
        ReplyTree t;
        std::vector<gl_reply_object *> items;
        for (int i = 0; i < kItems; ++i) items.push_back(t.success(t.list({t.int64(0), t.int64(i)})));
        std::vector<int64_t> seen;
        int64_t nested = -1;
        size_t seenWhenNestedDone = 0;
        auto sub = stream.listen(nullptr, [&](const AppEvent &event) {
            seen.push_back(std::get<AppEvent_SceneChanged>(event).field0);
            // Only the first event starts the nested call; the later ones just record their
            // number.
            if (seen.size() != 1) return;
            auto task = effectList(codecOf<int64_t>(decode::int64));
            ReplyTree reply;
            // The reply is posted from inside the listener, before the wait begins. If the post is
            // refused, the listener returns and nested keeps its -1, which fails the check below
            // instead of waiting for ever.
            if (!engine_.post(engine_.lastPort(kEffectList), reply.success(reply.int64(7)))) return;
            // blockOn() runs an event loop here, inside the delivery of item 0, while the other 49
            // items may already be queued. The call's reply has to get through, but this stream's
            // items have to wait, or the listener would be entered again before it has finished.
            nested = gl::blockOn(std::move(task));
            seenWhenNestedDone = seen.size();
        });
        engine_.post_from_thread(sink, items.data(), kItems);
        QCOMPARE(engine_.join_threads(), kItems);
        QTRY_COMPARE(seen.size(), size_t(kItems));
        QCOMPARE(nested, int64_t(7));
        // Still 1 when the nested wait ended, so no further item was delivered during it. The loop
        // below then checks that the waiting did not change the order.
        QCOMPARE(seenWhenNestedDone, size_t(1));
        for (int i = 0; i < kItems; ++i) QCOMPARE(seen[size_t(i)], int64_t(i));
        sub.cancel();
    }

    // Delivered trees are converted into again: replies of changing shapes, one after another
    // into the same tree and through a stream's port in rounds, each read as it was posted;
    // a malformed one fails as usual and leaves nothing of the tree before it.
    void replyTreesReused() {
        ReplyTree t;
        // The shapes change in depth, length and kind from one row to the next, so a leftover
        // element would show up in the text: "[4]" follows "[1, [2, 3]]" and must not keep the old
        // second element. The two failing rows are followed by good ones, so that a tree is also
        // reused after an error.
        const std::vector<std::pair<gl_reply_object *, QString>> replies = {
            {t.list({t.int64(1), t.list({t.int64(2), t.int64(3)})}), "[1, [2, 3]]"},
            {t.list({t.int64(4)}), "[4]"},
            {t.list({t.list({t.int64(5), t.int64(6), t.int64(7)}), t.text("x")}), "[[5, 6, 7], x]"},
            {t.rawArray(-1, nullptr), "error: Can't read an array reply of negative length -1"},
            {t.list({t.boolean(1), t.list({t.list({t.int64(8)})})}), "[true, [[8]]]"},
            {t.null(), "null"},
            {t.list({}), "[]"},
            {t.list({t.number(1.5), t.list({t.null(), t.text("a longer text")})}), "[1.5, [null, a longer text]]"},
            {t.list({t.int64(9), t.list({t.list({}), t.raw(99)})}), "error: Can't read invalid data type 99"},
            {t.list({t.int64(10), t.list({t.int64(11)})}), "[10, [11]]"},
        };
        // Turns a value or an error into one text, so that the direct conversions and the stream
        // deliveries can share the same expectations.
        auto describeValue = [](const ReplyValue &v, std::exception_ptr error) {
            return error ? QStringLiteral("error: ") + failureOf(error).message : v.toDebugString();
        };

        // Declared outside the loop on purpose: each turn converts into the tree left by the turn
        // before.
        ReplyValue reused;
        for (const auto &[reply, expected] : replies) {
            std::exception_ptr error;
            try {
                convertReplyObjectInto(reused, reply);
            } catch (...) {
                error = std::current_exception();
                // A failed conversion leaves null behind, not the elements read so far. The
                // seventh and eighth elements of a broken list must not pass for a result.
                QVERIFY(reused.isNull());
            }
            QCOMPARE(describeValue(reused, error), expected);
        }
        // External data in a used tree: released once, also when the tree fails after it.
        gl_reply_object *ext = t.external<double>(engine_, GL_TYPED_FLOAT64, {0.5});
        QVERIFY_THROWS_EXCEPTION(EngineDecodeError, convertReplyObjectInto(reused, t.list({ext, t.raw(99)})));
        QCOMPARE(ReplyTree::peerOf(ext).releases, 1);

        std::vector<QString> seen;
        // Opened directly at the registry, without a codec, so the callback sees the converted
        // value or the conversion error as delivered. At this level a malformed reply does not
        // close the port, and the rounds can go on after one.
        const int64_t port = PortRegistry::instance().openStream(
            [&](Delivery &&d) { seen.push_back(describeValue(d.value, d.conversionError)); });
        std::vector<gl_reply_object *> round;
        for (const auto &reply : replies) round.push_back(reply.first);
        constexpr int kRounds = 4;
        for (int r = 1; r <= kRounds; ++r) {
            // The same reply objects are posted in each round. That works because converting
            // leaves them as they are and none of them holds external data, which could be
            // released only once.
            engine_.post_from_thread(port, round.data(), int(round.size()));
            QCOMPARE(engine_.join_threads(), int(round.size()));
            // Each round waits until the previous one has been delivered completely, so its trees
            // have been used by the time the next replies are converted.
            QTRY_COMPARE(seen.size(), size_t(r) * replies.size());
        }
        PortRegistry::instance().close(port);
        // The log holds the rounds one after another, so the position within a round is the
        // remainder: with ten replies, entry 23 has to equal reply 3.
        for (size_t i = 0; i < seen.size(); ++i) QCOMPARE(seen[i], replies[i % replies.size()].second);
    }

    // A port's observer sees each reply on the posting thread before it is queued. What it
    // holds back waits for the next drain (asked for, or another reply's wake) and stays in
    // order; a port holds back no more than its limit; an observer that fails wakes as usual.
    void observedRepliesWaitForTheNextDrain() {
        // An observer that returns true holds the reply back, and one that returns false asks for
        // a wake. deliveredUnasked is how many replies have arrived after one turn of the event
        // loop, before the test requests a drain.
        struct Row {
            const char *name;
            std::function<bool(int64_t)> observer; // by the reply's number
            int posted;
            int deliveredUnasked; // before anyone asks for a drain
        };
        const int limit = int(PortRegistry::kQuietLimit);
        // In the third row only reply 2 wakes, but a drain takes whatever is queued, so all five
        // arrive. The rows around the limit differ by a single reply: with one fewer than the
        // limit nothing moves, and the reply that reaches it wakes the port although the observer
        // said to hold it. An observer that throws is treated as if it had asked for a wake.
        const std::vector<Row> rows = {
            {"held back", [](int64_t) { return true; }, 5, 0},
            {"woken", [](int64_t) { return false; }, 5, 5},
            {"one that wakes takes the others along", [](int64_t n) { return n != 2; }, 5, 5},
            {"just below the limit", [](int64_t) { return true; }, limit - 1, 0},
            {"at the limit", [](int64_t) { return true; }, limit, limit},
            {"a failing observer wakes", [](int64_t) -> bool { throw std::runtime_error("broken"); }, 3, 3},
        };
        for (const Row &row : rows) {
            std::vector<int64_t> seen;
            std::vector<int64_t> observed;
            // The observer runs on the posting thread, while the test reads the list on this one.
            // seen needs no lock, because deliveries are made on this thread.
            std::mutex observedMutex;
            const int64_t port = PortRegistry::instance().openStream([&](Delivery &&d) {
                seen.push_back(d.value.list().at(0).intValue());
            });
            PortRegistry::instance().observe(port, [&](const ReplyValue &value) {
                const int64_t n = value.list().at(0).intValue();
                {
                    // The lock covers only the note. The row's own function runs outside it, after
                    // the number has been recorded, so a failing observer is still seen to have
                    // been asked.
                    std::lock_guard lock(observedMutex);
                    observed.push_back(n);
                }
                return row.observer(n);
            });
            ReplyTree t;
            std::vector<gl_reply_object *> items;
            for (int i = 0; i < row.posted; ++i) items.push_back(t.list({t.int64(i)}));
            // This thread drains only once all are posted.
            engine_.post_from_thread(port, items.data(), row.posted);
            // All posts are accepted: holding a reply back delays its delivery but does not refuse
            // it.
            VERIFY_AT(engine_.join_threads() == row.posted, row.name);
            QCoreApplication::processEvents(); // a wake the posting thread sent (a posted event) is delivered here
            VERIFY_AT(int(seen.size()) == row.deliveredUnasked, row.name);
            // For rows that have already received everything this changes nothing. For the held
            // rows it is what releases the replies.
            PortRegistry::instance().requestDrain();
            QTRY_VERIFY2(int(seen.size()) == row.posted, row.name);
            PortRegistry::instance().close(port);
            // The expected order is 0, 1, 2 and so on, both for what was delivered and for what
            // the observer saw, so holding back neither reorders nor skips a reply.
            std::vector<int64_t> expected(size_t(row.posted));
            std::iota(expected.begin(), expected.end(), 0);
            VERIFY_AT(seen == expected, row.name);
            VERIFY_AT(observed == expected, row.name);
        }
    }

    // The bridge's table holds exactly the entry points of the ABI header, set-up ones aside.
    void entryPointTableMatchesHeader() {
        std::set<std::string> header;
// The included list consists of uses of this macro, so the definition has to stand directly before
// it. Each use adds one name to the set.
#define GL_ABI_ENTRY_POINT(name) header.insert(name);
#include "abi_entry_points.inc"
#undef GL_ABI_ENTRY_POINT
        std::set<std::string> table;
// insert() reports false in second when the name is already present, so a name listed twice in the
// table fails here instead of vanishing in the set.
#define GL_TABLE_ENTRY(name) VERIFY_AT(table.insert(#name).second, #name);
        GL_ENGINE_WIRE_ENTRY_POINTS(GL_TABLE_ENTRY)
#undef GL_TABLE_ENTRY
        const std::set<std::string> setup = {"engine_content_hash", "engine_store_post_function", "engine_init_api_table",
                                             "engine_create_shutdown_callback", "engine_free_sync_reply"};
        std::set<std::string> expected = header;
        // erase() returns how many names it removed. Anything but 1 means that a set-up function
        // is missing from the header, which the comparison of the two sets would not reveal.
        for (const auto &s : setup) VERIFY_AT(expected.erase(s) == 1, s.c_str());
        QVERIFY(table == expected);

        auto countPrefix = [&](const char *prefix) {
            // rfind() with a start position of 0 can match only at the beginning, which makes it a
            // test for the prefix.
            return std::count_if(header.begin(), header.end(), [&](const std::string &n) { return n.rfind(prefix, 0) == 0; });
        };
        // The numbers add up: 92 + 21 + 12 + 2 is 127, and the 5 set-up functions make 132, so no
        // name falls outside these groups. Adding an entry point means changing the total and the
        // count of its group.
        QCOMPARE(header.size(), size_t(132));
        QCOMPARE((int)countPrefix("engine_wire__"), 92);
        QCOMPARE((int)countPrefix("engine_cst_new_box_autoadd_"), 21);
        QCOMPARE((int)countPrefix("engine_cst_new_list_"), 12);
        QCOMPARE((int)countPrefix("engine_arc_"), 2);
    }
};

QTEST_GUILESS_MAIN(BridgeCallsTest)
#include "bridge_calls_test.moc"
