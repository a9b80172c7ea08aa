// The live preview strip against a fake engine and a hand-moved clock: light
// counts, the update order, the 100 ms throttle, replacement, frames, and the
// teardown order (including a widget that goes while its preview is being made); strips
// drawn together in one pass, against what each strip draws alone on screen.
#include "widgets/preview_fixture.h"
#include "preview_fakes.h"
#include "screen_checks.h"

#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include "../waits.h"
#include <QVBoxLayout>

#include <cmath>
#include <coroutine>
#include <limits>

using namespace gl;

namespace {

using namespace previewfakes;

// One widget on a scripted engine. Members are destroyed in reverse order, so the widget goes
// first, while the engine and the clock it was given still exist; keep the widget declared last.
struct Harness {
    FakeClock clock;
    PreviewScript engine;
    std::unique_ptr<PreviewFixtureFixed> widget;
    // The engine stamps the effects it receives with the same clock the tests advance, so
    // throttle() can subtract its own start time from those stamps.
    Harness() { engine.clock = &clock; }
    // The default width of 200 gives 9 lights, hence the "create 9" in many expected logs. Events
    // run once so that a creation that is not held can finish before the test reads the log.
    void start(PreviewFixtureConfig config, double width = 200) {
        widget = std::make_unique<PreviewFixtureFixed>(std::move(config), width, engine.sources());
        QCoreApplication::processEvents();
    }
    // Replacing or dropping a preview takes several asynchronous steps, and one step may only post
    // the next, so a single round of events could stop half way through.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

// Strips sharing a batch on black in a column that scrolls, as the scene editor shows
// them: kShown of the kStrips rows fit.
struct BatchedColumn {
    // The view is 4 * 40 = 160 high and the rows take 6 * 40 = 240, so it scrolls by 80, exactly
    // two rows: strips 0 to 3 show at the top, 2 to 5 at the bottom.
    static constexpr int kStrips = 6, kShown = 4, kRow = 40;
    FakeClock clock;
    PreviewScript engine;
    std::shared_ptr<PreviewStripBatch> batch;
    QScrollArea area;
    std::vector<PreviewFixtureFixed *> strips;
    std::vector<std::unique_ptr<PaintCounter>> paints;

    // The batch wants shared ownership of its clock, but the clock is a member here, so the
    // deleter does nothing. The clock is declared before the batch and therefore outlives this
    // struct's hold on it.
    BatchedColumn() : batch(std::make_shared<PreviewStripBatch>(true, std::shared_ptr<PreviewClock>(&clock, [](PreviewClock *) {}))) {
        engine.clock = &clock;
        PreviewSources sources = engine.sources();
        // Every strip is built from this one set of sources, which is what makes them share the
        // batch.
        sources.batch = batch;
        auto *content = new QWidget;
        // Both the content and the viewport behind it are painted black, so a translucent strip
        // drawing itself is blended over the same ground that the shared pass assumes. Otherwise
        // the two pictures could not be compared.
        for (QWidget *black : {static_cast<QWidget *>(content), area.viewport()}) {
            black->setAutoFillBackground(true);
            QPalette palette = black->palette();
            palette.setColor(QPalette::Window, Qt::black);
            black->setPalette(palette);
        }
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int k = 0; k < kStrips; ++k) {
            auto *row = new QWidget;
            row->setFixedHeight(kRow);
            // The strip is owned by its row, the row by the content and the content by the scroll
            // area; the strips vector only points at them. The counters are declared after the
            // area, so they are destroyed before the strips they watch.
            auto *strip = new PreviewFixtureFixed(withEffect("a"), 200, sources, row);
            strip->move(0, 10);
            strips.push_back(strip);
            paints.push_back(std::make_unique<PaintCounter>(strip));
            column->addWidget(row);
        }
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        // Hidden scroll bars leave the viewport its full 200 pixels of width, and the vertical bar
        // can still be moved from code.
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(200, kShown * kRow);
        area.show();
    }
    // Waiting for the window runs the event loop, in which the previews are made. The count must
    // be complete before frame() is used, because that indexes the engine's previews by strip
    // number.
    bool ready() {
        return QTest::qWaitForWindowExposed(&area) && int(engine.previews.size()) == kStrips;
    }
    // Strip k's frame n: its lights in colours of k and n.
    void frame(int k, int n) {
        // Strip 1, light 2, frame 3 gives red 40 + 50 + 21 = 111, green 90 + 60 = 150 and blue 200
        // - 20 + 33 = 213. A new n changes red and blue of every light, while the same n gives
        // exactly the same colours, which the batch test uses to send a frame that changes
        // nothing.
        std::vector<RgbColor> colors;
        for (int i = 0; i < strips[size_t(k)]->numLights(); ++i)
            colors.push_back({(40 * k + 25 * i + 7 * n) % 256, (90 + 30 * i) % 256, (200 - 20 * k + 11 * n) % 256});
        // Relies on the previews having been created in strip order, so that entry k belongs to
        // strip k.
        engine.previews[size_t(k)]->frames->add(frameOf(std::move(colors)));
    }
    void frameForAll(int n) {
        for (int k = 0; k < kStrips; ++k) frame(k, n);
    }
    int paintsOf(int k) const { return paints[size_t(k)]->paints; }
    QImage shown() { return onScreen(&area, area.viewport()); }
};

} // namespace

class TstGraphicsPreview : public QObject {
    Q_OBJECT
private slots:
    void lightCount_data();
    void lightCount();
    void startSendsInputsInOrder();
    void widthChangesReplaceOnlyWithAnotherCount();
    void throttle_data();
    void throttle();
    void identityChangesReplace_data();
    void identityChangesReplace();
    void sameInputsSendNothing();
    void compileErrorsGoToOnError();
    void failedSchemeEndsThatUpdateOnly();
    void frameImage();
    void frameWithoutColours();
    void disposalOrder();
    void disposalWhileCreating();
    void overlappingReplacementsKeepOnePreview_data();
    void overlappingReplacementsKeepOnePreview();
    void failedCreationRetriesOnNextChange();
    void outerWidgetFollowsItsWidth();
    void batchedStripsShowWhatEachDrawsAlone();
    void batchDrawsOnceAnEngineFrameCame();
};

// The rows agree with floor(width / 20) - 1, but at least 1: 79 gives 3 - 1 = 2, 80 gives 4 - 1 =
// 3 and 1000 gives 50 - 1 = 49. The values on either side of 60 and 80 pin the steps.
void TstGraphicsPreview::lightCount_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("lights");
    QTest::newRow("0") << 0.0 << 1;
    QTest::newRow("59") << 59.0 << 1;
    QTest::newRow("60") << 60.0 << 2;
    QTest::newRow("61") << 61.0 << 2;
    QTest::newRow("79") << 79.0 << 2;
    QTest::newRow("80") << 80.0 << 3;
    QTest::newRow("1000") << 1000.0 << 49;
    // The formula alone would give -5 - 1 = -6 here, and NaN has no defined conversion to an
    // integer, so both must end at the minimum of one light.
    QTest::newRow("negative") << -100.0 << 1;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 1;
}

void TstGraphicsPreview::lightCount() {
    QFETCH(double, width);
    QFETCH(int, lights);
    QCOMPARE(previewLightCount(width), lights);
}

// The stream is subscribed before any input is sent, and the inputs follow as scheme, mix, effect.
// The whole log is compared, so an extra call fails as well as a wrong order.
void TstGraphicsPreview::startSendsInputsInOrder() {
    Harness h;
    PreviewFixtureConfig c = withEffect("a");
    c.colorScheme = EffectColorScheme("s", "Scheme", {});
    c.effectMix = EffectMix("m", "Mix", {}, std::nullopt, std::nullopt);
    h.start(c, 1000);
    QCOMPARE(h.engine.take(),
             QStringList({"create 49", "stream #1", "scheme #1 Scheme", "mix #1 Mix", "effect #1 a"}));
    QCOMPARE(h.widget->numLights(), 49);
}

// 59 to 60 crosses a step of the light count, from 1 to 2, and needs a new preview. The old one is
// deleted, its stream cancelled and its handle disposed before the new one is created.
void TstGraphicsPreview::widthChangesReplaceOnlyWithAnotherCount() {
    Harness h;
    h.start(withEffect("a"), 59);
    QCOMPARE(h.engine.take(), QStringList({"create 1", "stream #1", "effect #1 a"}));
    h.widget->setConfiguration(withEffect("a"), 60);
    h.settle();
    QCOMPARE(h.engine.take(),
             QStringList({"delete #1", "cancel #1", "dispose #1", "create 2", "stream #2", "effect #2 a"}));
    QCOMPARE(h.widget->numLights(), 2);
    // 61 and 79 still mean 2 lights, so the engine hears nothing, yet the widget itself must take
    // the new width.
    h.widget->setConfiguration(withEffect("a"), 61);
    h.widget->setConfiguration(withEffect("a"), 79);
    h.settle();
    QCOMPARE(h.engine.take(), QStringList());
    QCOMPARE(h.widget->width(), 79);
}

// An edit more than 100 ms after a quiet spell's last update goes at once. Otherwise it waits 100
// ms, and each further edit replaces the waiting one and starts the wait again: edits at 0, 20,
// 40, 60 and 80 send v0 at 0 and only v4 at 80 + 100 = 180.
void TstGraphicsPreview::throttle_data() {
    QTest::addColumn<QList<int>>("edits");   // ms after a quiet period; edit k sends source "vk"
    QTest::addColumn<QStringList>("updates"); // "ms:source"
    QTest::newRow("two edits 30 ms apart") << QList<int>{0, 30} << QStringList{"0:v0", "130:v1"};
    QTest::newRow("five edits 20 ms apart") << QList<int>{0, 20, 40, 60, 80} << QStringList{"0:v0", "180:v4"};
    QList<int> second;
    // 51 edits, v0 to v50. Each comes within the wait of the one before, so nothing goes out
    // between the first and 1000 + 100 = 1100.
    for (int t = 0; t <= 1000; t += 20) second << t;
    QTest::newRow("every 20 ms for a second") << second << QStringList{"0:v0", "1100:v50"};
    QTest::newRow("exactly 100 ms later waits") << QList<int>{0, 100} << QStringList{"0:v0", "200:v1"};
    QTest::newRow("101 ms later goes at once") << QList<int>{0, 101} << QStringList{"0:v0", "101:v1"};
}

void TstGraphicsPreview::throttle() {
    QFETCH(QList<int>, edits);
    QFETCH(QStringList, updates);
    Harness h;
    h.start(withEffect("start"));
    // Creating the preview already sent an effect. Without this gap the first edit would fall
    // under that update's throttle and wait instead of going at once.
    h.clock.advance(500); // quiet period
    h.engine.effectsSent.clear();
    const int64_t t0 = h.clock.nowMs();
    int next = 0;
    // The extra 300 ms outlast the 100 ms wait after the last edit, and would also show an update
    // sent once too often.
    const int end = edits.last() + 300;
    for (int t = 0; t <= end; ++t) {
        // Edits due at t are made before the clock moves on, so they happen at exactly t0 + t;
        // advancing first would shift each by a millisecond and blur the 100 and 101 ms cases.
        while (next < edits.size() && edits[next] == t) {
            h.widget->setConfiguration(withEffect(QStringLiteral("v%1").arg(next)), 200);
            ++next;
        }
        h.clock.advance(1);
    }
    QStringList sent;
    for (const auto &[ms, source] : h.engine.effectsSent) sent << QStringLiteral("%1:%2").arg(ms - t0).arg(source);
    QCOMPARE(sent, updates);
    QVERIFY(!h.widget->updatePending());
    QCOMPARE(h.engine.previews.size(), size_t(1)); // never replaced
}

// Each row differs from the starting effect in one respect: runtime, id, or having an effect at
// all. The source stays "a", so the replacement cannot be put down to an edited source.
void TstGraphicsPreview::identityChangesReplace_data() {
    QTest::addColumn<bool>("hasEffect");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("runtime");
    QTest::newRow("runtime WGSL to JavaScript") << true << "fx" << int(EffectRuntime::javascript);
    QTest::newRow("another id") << true << "other" << int(EffectRuntime::wgsl);
    QTest::newRow("effect goes") << false << "fx" << int(EffectRuntime::wgsl);
}

void TstGraphicsPreview::identityChangesReplace() {
    QFETCH(bool, hasEffect);
    QFETCH(QString, id);
    QFETCH(int, runtime);
    Harness h;
    h.start(withEffect("a"));
    h.engine.take();
    PreviewFixtureConfig next;
    if (hasEffect) next = withEffect("a", id, EffectRuntime(runtime));
    h.widget->setConfiguration(next, 200);
    h.settle();
    // The width stays 200, so the new preview has 9 lights like the old one. Without an effect in
    // the configuration, the new preview is subscribed but sent nothing.
    QStringList expected{"delete #1", "cancel #1", "dispose #1", "create 9", "stream #2"};
    if (hasEffect) expected << "effect #2 a";
    QCOMPARE(h.engine.take(), expected);
    QCOMPARE(h.engine.live, 1);
}

void TstGraphicsPreview::sameInputsSendNothing() {
    Harness h;
    h.start(withEffect("a"));
    h.clock.advance(500);
    h.engine.take();
    PreviewFixtureConfig same = withEffect("a");
    same.onError = [](const EffectError_CompileError &) {}; // a new callback alone triggers nothing
    h.widget->setConfiguration(same, 200);
    // Runs past the 100 ms wait, so an update that was merely postponed would show up in the log
    // too.
    h.clock.advance(300);
    QCOMPARE(h.engine.take(), QStringList());
}

void TstGraphicsPreview::compileErrorsGoToOnError() {
    Harness h;
    int compileErrors = 0;
    QString message;
    // The engine fails by source text: "broken" raises a compile error, "parked" a different case
    // of the same error type, and other sources succeed.
    h.engine.effectFailure = [](const Effect &e) {
        if (e.source() == "broken")
            throw EffectError(EffectError_CompileError{e.id(), "line 1: nope", {}});
        if (e.source() == "parked") throw EffectError(EffectError_EffectParked{});
    };
    PreviewFixtureConfig c = withEffect("broken");
    c.onError = [&](const EffectError_CompileError &e) {
        ++compileErrors;
        message = e.message;
    };
    h.start(c);
    QCOMPARE(compileErrors, 1);
    QCOMPARE(message, QString("line 1: nope"));
    // Each step is spaced by 500 ms so that the next configuration is sent at once and its failure
    // arrives before the following check.
    h.clock.advance(500);
    PreviewFixtureConfig parked = withEffect("parked");
    parked.onError = c.onError;
    h.widget->setConfiguration(parked, 200); // another error case: printed, not handed over
    h.clock.advance(500);
    QCOMPARE(compileErrors, 1);
    PreviewFixtureConfig silent = withEffect("broken"); // without onError: dropped
    h.widget->setConfiguration(silent, 200);
    h.clock.advance(500);
    QCOMPARE(compileErrors, 1);
    // The preview goes on.
    h.widget->setConfiguration(withEffect("fine"), 200);
    h.clock.advance(500);
    QVERIFY(h.engine.log.contains("effect #1 fine"));
    // Neither kind of failure costs the preview: the same one received all four effects.
    QCOMPARE(h.engine.previews.size(), size_t(1));
}

void TstGraphicsPreview::failedSchemeEndsThatUpdateOnly() {
    Harness h;
    h.engine.failScheme = true;
    PreviewFixtureConfig c = withEffect("a");
    c.colorScheme = EffectColorScheme("s", "Scheme", {});
    c.effectMix = EffectMix("m", "Mix", {}, std::nullopt, std::nullopt);
    h.start(c);
    // The failed scheme call is still in the log, since the engine was asked before it failed.
    QCOMPARE(h.engine.take(), QStringList({"create 9", "stream #1", "scheme #1 Scheme"})); // mix and effect not sent
    h.engine.failScheme = false;
    h.clock.advance(500);
    c.effect = effect("b");
    h.widget->setConfiguration(c, 200);
    h.settle();
    // Only the effect changed, yet the scheme and mix are sent again: the update sends all inputs,
    // so what the failed one left out is made up here.
    QCOMPARE(h.engine.take(), QStringList({"scheme #1 Scheme", "mix #1 Mix", "effect #1 b"}));
}

void TstGraphicsPreview::frameImage() {
    Harness h;
    h.start(withEffect("a"));
    QVERIFY(!h.widget->showsStrip());
    // Announces each frame as it is taken in; the count below is checked without running the event
    // loop, so the signal must come straight from adding the frame.
    QSignalSpy repaints(h.widget->frameNotifier(), &FrameNotifier::frameReady);
    h.engine.previews[0]->frames->add(frameOf({{255, 0, 0}, {0, 128, 0}, {256 + 7, -1, 0x1FF}}));
    QCOMPARE(repaints.count(), 1);
    const QImage image = h.widget->image();
    // One column per light and ten rows, with the colours on row 5 alone. All other rows must stay
    // zero, alpha included.
    QCOMPARE(image.size(), QSize(3, 10));
    auto px = [&](int x, int y) {
        const uchar *p = image.constScanLine(y) + 4 * x;
        return QList<int>{p[0], p[1], p[2], p[3]};
    };
    QCOMPARE(px(0, 5), (QList<int>{255, 0, 0, 255}));
    QCOMPARE(px(1, 5), (QList<int>{0, 128, 0, 255}));
    // 263 - 256 = 7, -1 wraps to 255 and 0x1FF keeps 0xFF: values are cut to a byte, not clamped,
    // as clamping would give 255, 0 and 255.
    QCOMPARE(px(2, 5), (QList<int>{7, 255, 255, 255})); // the low 8 bits
    for (int y = 0; y < 10; ++y)
        if (y != 5)
            for (int x = 0; x < 3; ++x) QCOMPARE(px(x, y), (QList<int>{0, 0, 0, 0}));
    QVERIFY(h.widget->showsStrip());
}

void TstGraphicsPreview::frameWithoutColours() {
    Harness h;
    h.start(withEffect("a"));
    auto frames = h.engine.previews[0]->frames;
    frames->add(frameOf({{1, 2, 3}}));
    frames->add(frameOf({}));
    // An empty frame takes the previous picture away rather than leaving it standing.
    QVERIFY(h.widget->image().isNull());
    QVERIFY(!h.widget->showsStrip());
    h.widget->repaint(); // draws nothing, and does not fail
    // A frame with a null colour list must not break the subscription: the two-light frame after
    // it still has to arrive.
    frames->add(LightData{nullptr});
    frames->add(frameOf({{1, 2, 3}, {4, 5, 6}}));
    QCOMPARE(h.widget->image().width(), 2);
    QVERIFY(h.widget->showsStrip());
}

void TstGraphicsPreview::disposalOrder() {
    Harness h;
    h.start(withEffect("a"));
    h.clock.advance(500);
    // After 500 quiet ms "b" goes out at once, so "c" directly behind it has to wait. That gives
    // the widget a running timer to be destroyed with.
    h.widget->setConfiguration(withEffect("b"), 200);
    h.widget->setConfiguration(withEffect("c"), 200); // leaves a pending timer
    QVERIFY(h.widget->updatePending());
    h.engine.take();
    h.widget.reset();
    h.settle();
    QCOMPARE(h.engine.take(), QStringList({"delete #1", "cancel #1", "dispose #1"}));
    // Well past the 100 ms at which "c" would have been sent.
    h.clock.advance(300); // the cancelled timer sends nothing
    QCOMPARE(h.engine.take(), QStringList());
    QCOMPARE(h.engine.live, 0);
    // Frames after the end are ignored.
    h.engine.previews[0]->frames->add(frameOf({{1, 1, 1}}));
}

void TstGraphicsPreview::disposalWhileCreating() {
    Harness h;
    h.engine.holdCreate = true;
    h.start(withEffect("a"));
    QCOMPARE(h.engine.take(), QStringList({"create 9"}));
    // The creation is still running here, so whatever finishes it must not touch the widget and
    // has to release the new preview itself.
    h.widget.reset();
    h.engine.releaseCreates();
    h.settle();
    // Made after the widget went: deleted and released at once, never subscribed or fed.
    QCOMPARE(h.engine.take(), QStringList({"delete #1", "dispose #1"}));
    QCOMPARE(h.engine.live, 0);
}

// The widths stand for light counts: 60 is 2, 80 is 3, 100 is 4, 200 is 9 and 300 is 14. Every
// change in a row therefore asks for another count.
void TstGraphicsPreview::overlappingReplacementsKeepOnePreview_data() {
    QTest::addColumn<bool>("holdFirst"); // the first creation is held too
    QTest::addColumn<int>("startWidth");
    QTest::addColumn<QList<int>>("widths"); // given while creations are held
    QTest::newRow("grow twice while the first is made") << true << 100 << QList<int>{200, 300};
    QTest::newRow("grow twice while replacing") << false << 100 << QList<int>{200, 300};
    // The count goes back to that of the preview being replaced: still one of that count at the end.
    QTest::newRow("back to the old count while replacing") << false << 60 << QList<int>{80, 60};
    QTest::newRow("back and forth while replacing") << false << 60 << QList<int>{80, 60, 100};
}

void TstGraphicsPreview::overlappingReplacementsKeepOnePreview() {
    QFETCH(bool, holdFirst);
    QFETCH(int, startWidth);
    QFETCH(QList<int>, widths);
    Harness h;
    h.engine.holdCreate = holdFirst;
    h.start(withEffect("a"), startWidth);
    h.engine.holdCreate = true;
    for (int w : widths) h.widget->setConfiguration(withEffect("a"), w);
    // Releasing one creation can lead to the next being started and held in turn, so a single
    // release would not reach the end; six rounds are more than the few changes of a row need.
    for (int i = 0; i < 6; ++i) {
        h.engine.releaseCreates();
        h.settle();
    }
    const int expected = previewLightCount(widths.last());
    QCOMPARE(h.widget->numLights(), expected);
    QVERIFY(h.widget->hasPreview());
    // The highest number of previews alive at once over the whole run, so even a brief overlap of
    // old and new fails.
    QCOMPARE(h.engine.maxLive, 1);
    QCOMPARE(h.engine.live, 1);
    QCOMPARE(h.engine.previews.back()->lights(), int64_t(expected));
    // As many effect calls as creations in total, counted over the log of the whole run, which is
    // not taken before this point.
    QCOMPARE(h.engine.log.filter("effect #").size(), h.engine.log.filter("create ").size());
    h.widget.reset();
    h.settle();
    QCOMPARE(h.engine.live, 0);
}

void TstGraphicsPreview::failedCreationRetriesOnNextChange() {
    Harness h;
    bool fail = true;
    h.engine.engine.answer(&EngineApi::apiFixturePreviewFixturePreviewCreate,
                           [&](int64_t n) -> QCoro::Task<std::shared_ptr<FixturePreview>> {
                               if (fail) throw EngineCallError("no preview here");
                               co_return co_await h.engine.create(n);
                           });
    h.widget = std::make_unique<PreviewFixtureFixed>(withEffect("a"), 200, h.engine.sources());
    h.settle();
    QVERIFY(!h.widget->hasPreview());
    QCOMPARE(h.widget->numLights(), 0);
    fail = false;
    h.widget->setConfiguration(withEffect("b"), 200); // light count differs from 0: replacement path
    h.settle();
    QVERIFY(h.widget->hasPreview());
    // The failed attempt never reached the scripted engine, so the log holds one creation, and
    // there is no delete because there was nothing to give back.
    QCOMPARE(h.engine.take(), QStringList({"create 9", "stream #1", "effect #1 b"}));
}

void TstGraphicsPreview::outerWidgetFollowsItsWidth() {
    Harness h;
    // Declared after the harness and so destroyed before it, while the engine is still there to
    // take the preview back.
    PreviewFixture outer(withEffect("a"), nullptr, h.engine.sources());
    outer.resize(59, 20);
    outer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&outer));
    h.settle();
    QVERIFY(outer.fixed());
    QCOMPARE(outer.fixed()->numLights(), 1);
    outer.resize(60, 20);
    h.settle();
    QCOMPARE(outer.fixed()->numLights(), 2);
    QCOMPARE(outer.fixed()->width(), 60);
    // Growing from 1 light to 2 replaced the preview, and the old one has been released.
    QCOMPARE(h.engine.live, 1);
}

// One engine frame is one pass over the strips in view: the server shows what each strip
// drawing itself shows; strips scrolled out of view are not drawn until they come into
// view, and then with their latest frame.
void TstGraphicsPreview::batchedStripsShowWhatEachDrawsAlone() {
    BatchedColumn c;
    QVERIFY(c.ready());
    c.frameForAll(1);
    // This test never moves the clock, so the pass comes from all six frames being in, not from
    // the gathering time running out.
    QTRY_VERIFY(c.batch->passes() > 0);
    QCoreApplication::processEvents();
    // Read only after the remaining events have run, so that late repaints of the first frame are
    // not counted with the second.
    uint64_t passes = c.batch->passes(), drawn = c.batch->stripsDrawn();
    c.frameForAll(2);
    QTRY_COMPARE(c.batch->passes(), passes + 1);
    // Six frames came, but the pass draws only the four strips in view.
    QCOMPARE(c.batch->stripsDrawn(), drawn + BatchedColumn::kShown);
    QCOMPARE(c.paintsOf(4) + c.paintsOf(5), 0);
    const QImage topTogether = c.shown();

    // Scrolling from rows 0-3 to rows 2-5 keeps strips 2 and 3 in view; their pictures are reused,
    // so the count may rise by two only.
    drawn = c.batch->stripsDrawn();
    c.area.verticalScrollBar()->setValue(c.area.verticalScrollBar()->maximum());
    QTRY_VERIFY(c.paintsOf(5) > 0);
    QCoreApplication::processEvents();
    QCOMPARE(c.batch->stripsDrawn(), drawn + 2); // only the two come into view
    const QImage bottomTogether = c.shown();

    // From here the strips draw themselves. No new frame is sent, so both ways show the colours of
    // frame 2, and the bottom is captured first because the view is still scrolled there.
    c.batch->setEnabled(false);
    c.area.repaint();
    QCoreApplication::processEvents();
    const QImage bottomAlone = c.shown();
    c.area.verticalScrollBar()->setValue(0);
    c.area.repaint();
    QCoreApplication::processEvents();
    const QImage topAlone = c.shown();
    QCOMPARE(topTogether.size(), topAlone.size());
    for (const auto &[together, alone] : {std::pair(topTogether, topAlone), std::pair(bottomTogether, bottomAlone)}) {
        // Both pictures are brought to one format without alpha, so only visible colour is
        // compared. One step of difference allows for rounding.
        const int worst = maxChannelDifference(together.convertToFormat(QImage::Format_RGB32),
                                               alone.convertToFormat(QImage::Format_RGB32));
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("worst channel difference %1").arg(worst)));
    }
    // Two black pictures would pass the comparison above. This point lies 10 pixels below the top
    // edge of the first strip.
    QVERIFY(qGray(topAlone.pixel(100, 20)) > 0); // the strips are there at all
}

// The strips' frames of one engine frame are drawn together once all came, or a moment
// after the first when some do not come; a frame with the colours already shown draws
// nothing.
void TstGraphicsPreview::batchDrawsOnceAnEngineFrameCame() {
    BatchedColumn c;
    QVERIFY(c.ready());
    c.frameForAll(1);
    c.clock.advance(PreviewStripBatch::kGatherMs);
    QTRY_VERIFY(c.batch->passes() > 0);
    QCoreApplication::processEvents();
    const uint64_t passes = c.batch->passes(), drawn = c.batch->stripsDrawn();
    const int paintsBefore = c.paintsOf(0);

    // The same colours again: the frame is still announced to listeners, but causes neither a pass
    // nor a repaint.
    QSignalSpy frames(c.strips[0]->frameNotifier(), &FrameNotifier::frameReady);
    c.frameForAll(1);
    c.clock.advance(PreviewStripBatch::kGatherMs);
    QCOMPARE(frames.count(), 1);
    QCOMPARE(c.batch->passes(), passes);
    QCOMPARE(c.paintsOf(0), paintsBefore);

    // Five of six strips have their frame and the clock stands still, so neither condition for
    // drawing is met, however many events run.
    for (int k = 0; k < BatchedColumn::kStrips - 1; ++k) c.frame(k, 2);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QCOMPARE(c.batch->passes(), passes); // the last strip's frame is still to come
    c.frame(BatchedColumn::kStrips - 1, 2);
    QTRY_COMPARE(c.batch->passes(), passes + 1);
    QCOMPARE(c.batch->stripsDrawn(), drawn + BatchedColumn::kShown);

    // Only strip 1 gets a frame, so the batch waits the full gathering time: no pass one
    // millisecond before its end, one pass at its end.
    c.frame(1, 3);
    c.clock.advance(PreviewStripBatch::kGatherMs - 1);
    QCOMPARE(c.batch->passes(), passes + 1);
    c.clock.advance(1);
    QTRY_COMPARE(c.batch->passes(), passes + 2);
    // Counted from before frame 2: four strips in that pass, then strip 1 alone, as the others had
    // nothing new.
    QCOMPARE(c.batch->stripsDrawn(), drawn + BatchedColumn::kShown + 1);
}

// The application object has to exist before the first widget and outlast the last one, so it is
// made before the tests run.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    TstGraphicsPreview test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_graphics_preview.moc"
