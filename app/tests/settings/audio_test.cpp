// The Audio tab over scripted device answers and a level stream fed by the test.
#include "pages/settings/audio.h"
#include "scripted_engine_api.h"
#include "shell_test_support.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "../waits.h"


#include <cmath>
#include <deque>
#include <limits>

using namespace gl;

namespace {

using Devices = QList<QPair<QString, QString>>; // name, id

// Takes the name before the id, the other way round from AudioConfig's constructor. The flags also
// set the number of channels: {true, false} makes "In 0" switched on and "In 1" switched off.
AudioConfig device(const QString &name, const QString &id, std::vector<bool> enabled = {true, true}) {
    std::vector<Channel> channels;
    for (size_t i = 0; i < enabled.size(); ++i) channels.emplace_back(QStringLiteral("In %1").arg(i), enabled[i]);
    return AudioConfig(id, name, makeSharedList(std::move(channels)));
}

AudioLevels levels(std::vector<float> values) {
    // Sized before `values` is moved from on the next line. The tests' expected meters follow the
    // first list; this second one is all zeros.
    std::vector<float> other(values.size(), 0.f);
    return AudioLevels(makeSharedList(std::move(values)), makeSharedList(std::move(other)));
}

// The audio calls answered from its fields, counted, held or failed.
struct AudioScript {
    // As the first member it is installed before the rest is built. Tests declare the page after
    // the script, so the page dies first, while the engine and the fields its callbacks write to
    // are still there.
    test::ScriptedEngineApi engine;
    std::vector<AudioConfig> listed;
    std::optional<AudioConfig> active;
    std::vector<QString> setDeviceIds;
    std::vector<std::pair<int64_t, bool>> channelCalls;
    // Counts reads asked for, also failing ones, while answeredReads counts those that got past
    // their gate. The gap between them shows a read that is still held.
    int deviceReads = 0;
    int answeredReads = 0;
    int streams = 0;
    bool failSet = false;
    test::Gate *holdChannel = nullptr;
    std::deque<test::Gate *> holdReads; // the next reads wait for these, in turn
    // The state of the stream opened last, shared with the page's end, so a test can feed it, fail
    // it or ask whether it has ended.
    std::shared_ptr<EngineStream<AudioLevels>::State> stream;
    bool streamEnded = false;

    // Member coroutines: a coroutine lambda's captures live in the closure, not in its frame.
    // co_return of a named lvalue moves from it in QCoro: answer copies.
    QCoro::Task<std::vector<AudioConfig>> list() {
        std::vector<AudioConfig> copy = listed;
        co_return copy;
    }
    QCoro::Task<AudioConfig> read() {
        ++deviceReads;
        if (!active) throw std::runtime_error("no device");
        // Copied before the wait, so a held read answers with the flags of the moment it began,
        // even if flipChannel() has changed the record since. theLatestReReadWinsOverAnOlderAnswer
        // depends on this.
        AudioConfig copy = *active; // the engine's record when asked
        if (!holdReads.empty()) {
            test::Gate *gate = holdReads.front();
            // Taken off the queue before waiting, so that the next read gets the next gate and not
            // the same one.
            holdReads.pop_front();
            co_await gate->wait();
        }
        ++answeredReads;
        co_return copy;
    }
    // Notes the id before it may fail, so a refused choice can be checked too. It leaves `active`
    // alone: a read afterwards would still give the old device, so the new one on the page has to
    // come from the choice itself.
    QCoro::Task<void> setDevice(const AudioConfig &d) {
        setDeviceIds.push_back(d.id());
        if (failSet) throw std::runtime_error("cannot open the device");
        co_return;
    }
    QCoro::Task<void> setChannel(int64_t index, bool on) {
        channelCalls.emplace_back(index, on);
        // If the wait throws, the flip below is not reached and the record keeps its old flag, as
        // for an engine that refused the switch.
        if (holdChannel) co_await holdChannel->wait();
        flipChannel(static_cast<size_t>(index), on);
    }
    // The engine's record now carries the new flag.
    void flipChannel(size_t index, bool on) {
        std::vector<Channel> channels = *active->channels();
        channels[index] = Channel(channels[index].name(), on);
        active = AudioConfig(active->id(), active->name(), makeSharedList(std::move(channels)));
    }

    // The answers capture `this`, so the script must stay where it was built; its engine member,
    // which cannot be copied, sees to that.
    AudioScript() {
        engine.answer(&EngineApi::apiAudioAudioDeviceList, [this] { return list(); });
        engine.answer(&EngineApi::apiAudioAudioDevice, [this] { return read(); });
        engine.answer(&EngineApi::apiAudioSetAudioDevice, [this](const AudioConfig &d) { return setDevice(d); });
        engine.answer(&EngineApi::apiAudioSetChannelEnabled,
                      [this](int64_t index, bool on) { return setChannel(index, on); });
        engine.answer(&EngineApi::apiAudioLevelsCreateLevelsStream, [this] {
            ++streams;
            EngineStream<AudioLevels> st;
            // Kept before the stream is handed to the page, as this is the test's only way to
            // reach it afterwards.
            stream = st.state();
            streamEnded = false;
            // Runs when the page cancels as well as when the stream fails; opening another stream
            // sets the flag back.
            stream->onEnd = [this] { streamEnded = true; };
            return st;
        });
    }
};

QStringList ids(const std::vector<AudioConfig> &list) {
    QStringList out;
    for (const AudioConfig &d : list) out.append(d.id());
    return out;
}

// The entries of the open menu, in order.
QStringList menuLabels(AppDropDown *dd) {
    dd->toggleMenu();
    QStringList out;
    for (QAction *a : dd->menu()->actions())
        if (!a->isSeparator()) out.append(a->text());
    // Closes the menu again, so the drop-down is left as it was found.
    dd->toggleMenu();
    return out;
}

} // namespace

class AudioTest : public QObject {
    Q_OBJECT

private slots:
    void deviceListOrderAndSelection_data() {
        QTest::addColumn<Devices>("listed");
        QTest::addColumn<Devices>("active"); // at most one
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("selected"); // empty: none
        QTest::newRow("nothing") << Devices{} << Devices{} << QStringList{} << "";
        // The order goes by character code and not by alphabet: "Z" is 0x5A and "a" is 0x61, so
        // "Zed" precedes "alpha".
        QTest::newRow("upper case before lower case") << Devices{{"alpha", "a"}, {"Zed", "z"}} << Devices{{"Zed", "z"}}
                                                      << QStringList{"z", "a"} << "z";
        QTest::newRow("equal names by id") << Devices{{"Mic", "m2"}, {"Mic", "m1"}} << Devices{{"Mic", "m2"}}
                                           << QStringList{"m1", "m2"} << "m2";
        QTest::newRow("a prefix first") << Devices{{"Mic 2", "x"}, {"Mic", "y"}} << Devices{} << QStringList{"y", "x"}
                                        << "";
        // The device in use has to be offered even if the engine does not list it: "c" goes
        // between "b" and "d".
        QTest::newRow("active device not listed, at its sorted place")
            << Devices{{"b", "2"}, {"d", "4"}} << Devices{{"c", "3"}} << QStringList{"2", "3", "4"} << "3";
        // Devices are matched by id, so a different name for id "1" must not bring in a second
        // entry.
        QTest::newRow("active listed under another name is not added")
            << Devices{{"Line", "1"}} << Devices{{"Line (renamed)", "1"}} << QStringList{"1"} << "1";
    }
    void deviceListOrderAndSelection() {
        QFETCH(Devices, listed);
        QFETCH(Devices, active);
        QFETCH(QStringList, order);
        QFETCH(QString, selected);
        AudioScript fake;
        for (const auto &[name, id] : listed) fake.listed.push_back(device(name, id));
        // Without an active device the script's read fails with "no device", and the page must
        // then show no selection and no channels.
        if (!active.isEmpty()) fake.active = device(active[0].first, active[0].second);
        Audio page;
        QTRY_COMPARE(fake.deviceReads, 1);
        QTRY_COMPARE(ids(page.audioDeviceList()), order);
        QCOMPARE(page.deviceDropDown()->value(), selected.isEmpty() ? QVariant() : QVariant(selected));
        QStringList names;
        for (const AudioConfig &d : page.audioDeviceList()) names.append(d.name());
        QCOMPARE(menuLabels(page.deviceDropDown()), names);
        QCOMPARE(page.channelLevels()->rowCount(), active.isEmpty() ? 0 : 2);
        if (selected.isEmpty()) QCOMPARE(page.deviceDropDown()->shownLabel(), QString());
    }

    void choosingADeviceSendsItAndShowsItAfterTheAnswer_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("listed device") << "2" << false << "2";
        QTest::newRow("the appended active device again") << "3" << false << "3";
        QTest::newRow("failing choice keeps the previous device") << "2" << true << "3";
    }
    void choosingADeviceSendsItAndShowsItAfterTheAnswer() {
        QFETCH(QString, chosen);
        QFETCH(bool, fails);
        QFETCH(QString, shownAfter);
        AudioScript fake;
        // The first device has one channel and the others two, so the row count at the end tells
        // whose channels are shown: 1 for "2", 2 for "3".
        fake.listed = {device("b", "2", {true}), device("d", "4")};
        fake.active = device("c", "3");
        fake.failSet = fails;
        Audio page;
        QTRY_VERIFY(page.activeDevice().has_value());
        // The engine's own list stays at two; the active device "3" is joined to it only in
        // audioDeviceList(). Both answers have to be in before a choice is made.
        QTRY_COMPARE(page.audioDevices().size(), size_t(2));
        test::LogCapture log;
        page.setAudioDevice(chosen);
        // Compared without a retry, so the request has to leave within setAudioDevice() itself.
        QCOMPARE(fake.setDeviceIds, std::vector<QString>{chosen});
        // On failure the device shown stays "3", which is true before the answer as well. Waiting
        // for the message makes sure that the comparisons come after the refusal.
        if (fails) QTRY_VERIFY(log.has(QStringLiteral("Unhandled error in setAudioDevice: ")));
        QTRY_COMPARE(page.activeDevice()->id(), shownAfter);
        QCOMPARE(page.deviceDropDown()->value(), QVariant(shownAfter));
        QCOMPARE(page.channelLevels()->rowCount(), shownAfter == "2" ? 1 : 2);
    }

    void switchFollowsTheReReadOnly() {
        AudioScript fake;
        fake.active = device("Mic", "m", {true, false});
        test::Gate gate;
        fake.holdChannel = &gate;
        Audio page;
        QTRY_COMPARE(page.channelLevels()->rowCount(), 2);
        QCOMPARE(page.channelLevels()->rowLabel(1), QStringLiteral("1: In 1"));
        AppToggle *toggle = page.channelLevels()->toggle(1);
        QVERIFY(!toggle->value());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(fake.channelCalls, (std::vector<std::pair<int64_t, bool>>{{1, true}}));
        test::settleEvents(); // the engine holds its answer at the gate meanwhile
        QVERIFY(!page.channelLevels()->toggle(1)->value()); // the engine has not answered
        const int readsBefore = fake.deviceReads;
        gate.open();
        // One read more, and not before the gate opens: the page asks for the record once the
        // switch is answered.
        QTRY_COMPARE(fake.deviceReads, readsBefore + 1);
        QTRY_VERIFY(page.channelLevels()->toggle(1)->value());
    }

    // Two switches in a row: the re-read after the first answers last, with the older record.
    void theLatestReReadWinsOverAnOlderAnswer() {
        AudioScript fake;
        fake.active = device("Mic", "m", {true, true});
        Audio page;
        QTRY_COMPARE(page.channelLevels()->rowCount(), 2);
        test::Gate first, second;
        // Set only after the page's first read, so the gates go to the re-reads: read 2 waits at
        // `first` and read 3 at `second`.
        fake.holdReads = {&first, &second};
        page.setChannelEnabled(0, false);
        // Read 2 must have begun, and so copied its record, before the second switch. It then
        // holds channel 0 off and channel 1 on, while read 3 holds both off.
        QTRY_COMPARE(fake.deviceReads, 2);
        page.setChannelEnabled(1, false);
        QTRY_COMPARE(fake.deviceReads, 3);
        second.open();
        QTRY_VERIFY(!page.channelLevels()->toggle(1)->value());
        const int answered = fake.answeredReads;
        // The older record arrives last. Taking it over would switch channel 1 on again, so the
        // page has to drop it.
        first.open();
        QTRY_COMPARE(fake.answeredReads, answered + 1);
        QVERIFY(!page.channelLevels()->toggle(0)->value());
        QVERIFY(!page.channelLevels()->toggle(1)->value()); // not the older record's flag
    }

    void failingSwitchIsNotReRead() {
        AudioScript fake;
        fake.active = device("Mic", "m", {true});
        test::Gate gate;
        fake.holdChannel = &gate;
        Audio page;
        QTRY_COMPARE(page.channelLevels()->rowCount(), 1);
        const int readsBefore = fake.deviceReads;
        test::LogCapture log;
        page.setChannelEnabled(0, false);
        gate.fail();
        QTRY_VERIFY(log.has(QStringLiteral("Unhandled error in setChannelEnabled: ")));
        QCOMPARE(fake.deviceReads, readsBefore);
        // Still on: the page does not move the switch ahead of the answer, so there is nothing to
        // take back after a failure.
        QVERIFY(page.channelLevels()->toggle(0)->value());
    }

    void meterLevelOfDecibels_data() {
        QTest::addColumn<double>("db");
        QTest::addColumn<double>("percent");
        QTest::newRow("-90 dB") << -90.0 << 0.0;
        QTest::newRow("-60 dB") << -60.0 << 0.0;
        QTest::newRow("-30 dB") << -30.0 << 50.0;
        // The rows fit a straight line from -60 dB to 0 dB, held within 0 and 100: (-6 + 60) / 60
        // gives 90 percent.
        QTest::newRow("-6 dB") << -6.0 << 90.0;
        QTest::newRow("0 dB") << 0.0 << 100.0;
        QTest::newRow("+3 dB") << 3.0 << 100.0;
        // NaN compares false with every bound, so an ordinary clamp would let it through; it has
        // to come out as 0.
        QTest::newRow("NaN") << std::nan("") << 0.0;
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << 0.0;
    }
    void meterLevelOfDecibels() {
        QFETCH(double, db);
        QFETCH(double, percent);
        QCOMPARE(ChannelLevels::channelMeterLevel({{db}}, 0), percent);
    }

    void levelItemsDriveTheMeters_data() {
        QTest::addColumn<std::vector<float>>("item");
        QTest::addColumn<QList<double>>("meters");
        QTest::newRow("one per channel") << std::vector<float>{-60, -30, 0} << QList<double>{0, 50, 100};
        QTest::newRow("fewer values than channels") << std::vector<float>{-30} << QList<double>{50, 0, 0};
        QTest::newRow("more values than channels") << std::vector<float>{0, 0, 0, 0} << QList<double>{100, 100, 100};
        QTest::newRow("empty item") << std::vector<float>{} << QList<double>{0, 0, 0};
    }
    void levelItemsDriveTheMeters() {
        QFETCH(std::vector<float>, item);
        QFETCH(QList<double>, meters);
        AudioScript fake;
        fake.active = device("Mic", "m", {true, true, true});
        Audio page;
        QTRY_COMPARE(page.channelLevels()->rowCount(), 3);
        // Puts the meters at 90 first. A channel that the next item leaves out must then fall to
        // 0, which shows that old values are not kept: {-30} gives 50, 0, 0.
        fake.stream->add(levels({-6, -6, -6}));
        QTRY_COMPARE(page.channelLevels()->meter(2)->level(), 90.0);
        fake.stream->add(levels(item)); // replaces the whole list
        // Waiting on the first meter is enough, as no row expects 90 there and the old level
        // cannot pass for the new one.
        QTRY_COMPARE(page.channelLevels()->meter(0)->level(), meters[0]);
        for (int i = 0; i < 3; ++i) QCOMPARE(page.channelLevels()->meter(i)->level(), meters[i]);
    }

    void newDeviceKeepsTheSubscriptionAndLevels() {
        AudioScript fake;
        fake.listed = {device("a", "1"), device("b", "2")};
        fake.active = fake.listed[0];
        Audio page;
        QTRY_COMPARE(page.channelLevels()->rowCount(), 2);
        fake.stream->add(levels({-30, -30}));
        QTRY_COMPARE(page.channelLevels()->meter(1)->level(), 50.0);
        page.setAudioDevice("2");
        QTRY_COMPARE(page.activeDevice()->id(), QStringLiteral("2"));
        // The second device also has two channels, so this meter exists for it and keeps its level
        // until another item comes.
        QCOMPARE(page.channelLevels()->meter(1)->level(), 50.0);
        QCOMPARE(fake.streams, 1);
        QVERIFY(!fake.streamEnded);
    }

    void streamErrorKeepsTheLastLevels() {
        AudioScript fake;
        fake.active = device("Mic", "m", {true});
        Audio page;
        QTRY_COMPARE(page.channelLevels()->rowCount(), 1);
        fake.stream->add(levels({-30}));
        QTRY_COMPARE(page.channelLevels()->meter(0)->level(), 50.0);
        fake.stream->addError(std::make_exception_ptr(std::runtime_error("device lost")));
        // An error ends the stream, and the meters then stay at what the last item set.
        QTRY_VERIFY(fake.stream->ended() && fake.streamEnded);
        QCOMPARE(page.channelLevels()->meter(0)->level(), 50.0);
    }

    // An engine that refuses every call at once (not started, say): the page stands empty.
    void failingEngineLeavesAnEmptyPage() {
        test::ScriptedEngineApi engine;
        // These three lambdas contain no co_return or co_await, so they are plain functions that
        // throw at the call, before there is a task or stream. AudioScript's failures come out of
        // the task instead.
        engine.answer(&EngineApi::apiAudioAudioDeviceList,
                      []() -> QCoro::Task<std::vector<AudioConfig>> { throw std::runtime_error("not started"); });
        engine.answer(&EngineApi::apiAudioAudioDevice,
                      []() -> QCoro::Task<AudioConfig> { throw std::runtime_error("not started"); });
        engine.answer(&EngineApi::apiAudioLevelsCreateLevelsStream,
                      []() -> EngineStream<AudioLevels> { throw std::runtime_error("not started"); });
        test::LogCapture log;
        Audio page;
        // Expects a message for each of the three calls, so one that throws must not keep the page
        // from making the others.
        for (const char *call : {"audioDeviceList", "audioDevice", "createLevelsStream"})
            QTRY_VERIFY2(log.has(QStringLiteral("Unhandled error in %1: ").arg(QLatin1String(call))), call);
        QVERIFY(page.audioDevices().empty());
        QVERIFY(!page.activeDevice());
        QCOMPARE(page.channelLevels()->rowCount(), 0);
        QCOMPARE(page.deviceDropDown()->value(), QVariant());
    }

    void closingEndsTheSubscriptionAndANewPageStartsAnother() {
        AudioScript fake;
        fake.active = device("Mic", "m", {true});
        auto *page = new Audio();
        // Checked without running the event loop, so the page's constructor has to open the
        // stream. In the same way its destructor has to end it, as the check after the delete
        // shows.
        QCOMPARE(fake.streams, 1);
        QVERIFY(!fake.streamEnded);
        delete page;
        QVERIFY(fake.streamEnded);
        Audio again;
        QCOMPARE(fake.streams, 2);
        QVERIFY(!fake.streamEnded);
    }
};

QTEST_MAIN(AudioTest)
#include "audio_test.moc"
