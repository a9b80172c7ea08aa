// The signal history: the bytes of every history after crafted frames, readiness,
// the shaders' uniforms per binding, the 5000-frame window, and a start that
// stops when a shader cannot be loaded.
#include "data/signal_data.h"
#include "widgets/signal_graph.h"
#include "screen_checks.h"

#include "scripted_engine_api.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include "../waits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using namespace gl;

namespace {

QString assetText(const QString &asset) {
    QFile file(":/" + asset);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Programs with the assets' interfaces that never touch OpenGL.
std::shared_ptr<FragmentProgram> interfaceOf(const QString &asset) {
    return FragmentProgram::interfaceOnly(asset, assetText(asset));
}

FourBandEq bands(double v) { return FourBandEq(v, v, v, v); }

struct FrameSpec {
    uint64_t frame = 1;
    bool beat = false;
    bool downbeat = false;
    FourBandEq instant = bands(0);
    std::array<FourBandEq, 5> averages{bands(0), bands(0), bands(0), bands(0), bands(0)};
    FourBandEq reference = bands(100);
};

SignalData makeFrame(const FrameSpec &s) {
    return SignalData(s.frame, makeSharedList<uint64_t>(s.beat ? std::vector<uint64_t>{7} : std::vector<uint64_t>{}),
                      makeSharedList<uint64_t>(s.downbeat ? std::vector<uint64_t>{7} : std::vector<uint64_t>{}),
                      s.instant, s.averages[0], s.averages[1], s.averages[2], s.averages[3], s.averages[4],
                      s.reference);
}

// A history fed by hand: the stream is ours, the programs are interface-only.
struct HistoryFixture {
    test::ScriptedEngineApi engine; // the signal stream is the test's
    EngineStream<SignalData> stream;
    int streamsOpened = 0;
    QStringList loaded;
    QString failingAsset;
    std::unique_ptr<SignalHistoryState> history;

    explicit HistoryFixture(QString failing = QString(), ProgramLoader programs = interfaceOf,
                     SignalHistoryState::Start when = SignalHistoryState::Start::now)
        : failingAsset(std::move(failing)) {
        SignalHistoryState::Sources sources;
        sources.loadProgram = [this, programs](const QString &asset) {
            loaded << asset;
            if (asset == failingAsset) throw ShaderLoadError("no OpenGL");
            return programs(asset);
        };
        engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [this] {
            ++streamsOpened;
            return stream;
        });
        history = std::make_unique<SignalHistoryState>(nullptr, sources, when);
        QCoreApplication::processEvents(); // the subscription starts delivering
    }
    void feed(const SignalData &data) { stream.state()->add(data); }
    const uint8_t *last(const uint8_t *buffer) const { return buffer + SignalHistoryState::kBufferBytes - 4; }
};

QByteArray pixel(const uint8_t *p) { return QByteArray(reinterpret_cast<const char *>(p), 4); }
QByteArray bytes(int r, int g, int b, int a) {
    const char raw[4] = {char(r), char(g), char(b), char(a)};
    return QByteArray(raw, 4);
}

} // namespace

class TstGraphicsSignalHistory : public QObject {
    Q_OBJECT
private slots:
    void readyAfterFirstFrameOnly();
    void bandBytes_data();
    void bandBytes();
    void pixelsOfOneFrame();
    void tempoPixel_data();
    void tempoPixel();
    void windowKeepsTheLast5000Frames();
    void windowInOrderWhereverItStarts_data();
    void windowInOrderWhereverItStarts();
    void bandIndexPerBinding_data();
    void bandIndexPerBinding();
    void shaderDefaultsAndSizes();
    void frameCounterSaturates();
    void shaderFailureStopsTheStart_data();
    void shaderFailureStopsTheStart();
    void disposeEndsTheSubscription();
    void laterStartWaitsForStart();
    void bundledHistoryRunsBeforeOpenGL();
    void graphEmptyUntilReady();
    void graphSquareAtTheTopRoundAtTheBottom();
    void graphRasterMatchesTheShader();
    void graphFramesRepaintTheGraphAlone();
    void graphFramesGoStraightToTheWindow();
    void graphDrawsFramesTakenOnAnotherThread();
    void bundledShadersLoadWhenFirstAskedFor(); // last: it sets up OpenGL on a worker
};

void TstGraphicsSignalHistory::readyAfterFirstFrameOnly() {
    HistoryFixture f;
    QCOMPARE(f.loaded, QStringList({SignalHistoryState::kSignalGraphAsset, SignalHistoryState::kEqGraphAsset,
                                    SignalHistoryState::kEqGraphAsset, SignalHistoryState::kEqGraphAsset,
                                    SignalHistoryState::kEqGraphAsset, SignalHistoryState::kEqGraphAsset,
                                    SignalHistoryState::kEqGraphAsset}));
    QCOMPARE(f.streamsOpened, 1);
    QVERIFY(!f.history->ready());
    QCOMPARE(f.history->frame(), 0);
    QVERIFY(!f.history->getSignalGraphShader(QSizeF(100, 30)));
    QVERIFY(!f.history->getEqGraphShader(Binding_EqLow{}, EqBindingOption::instant, QSizeF(100, 30)));

    QSignalSpy readySpy(f.history.get(), &SignalHistoryState::readyChanged);
    QSignalSpy notifySpy(f.history->notifier(), &SignalDataNotifier::notified);
    FrameSpec shape;
    shape.frame = 41;
    f.feed(makeFrame(shape));
    QVERIFY(f.history->ready());
    QCOMPARE(f.history->frame(), 41);
    QVERIFY(f.history->getSignalGraphShader(QSizeF(100, 30)));
    shape.frame = 42;
    f.feed(makeFrame(shape));
    QCOMPARE(readySpy.count(), 1); // the one rebuild
    QCOMPARE(notifySpy.count(), 2); // once per frame
    QCOMPARE(f.history->frame(), 42);
    QCOMPARE(f.history->latestData()->frame(), uint64_t(42));
}

void TstGraphicsSignalHistory::bandBytes_data() {
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("reference");
    QTest::addColumn<int>("byte");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("equal to the reference") << 80.0 << 80.0 << 255;
    QTest::newRow("half rounds up") << 50.0 << 100.0 << 128;
    QTest::newRow("just below half") << 49.9 << 100.0 << 127;
    QTest::newRow("above is clamped") << 300.0 << 100.0 << 255;
    QTest::newRow("zero level") << 0.0 << 100.0 << 0;
    QTest::newRow("negative level") << -20.0 << 100.0 << 0;
    QTest::newRow("NaN level") << nan << 100.0 << 0;
    QTest::newRow("infinite level") << inf << 100.0 << 255;
    QTest::newRow("zero reference") << 25.0 << 0.0 << 0;
    QTest::newRow("zero over zero") << 0.0 << 0.0 << 0;
    QTest::newRow("negative reference") << 25.0 << -100.0 << 0;
    QTest::newRow("negative over negative") << -25.0 << -100.0 << 0;
    QTest::newRow("NaN reference") << 25.0 << nan << 0;
    QTest::newRow("infinite reference") << 25.0 << inf << 0;
    QTest::newRow("tiny reference") << 1.0 << 1e-300 << 255;
}

// Through a whole frame: the frame's reference divides every band history.
void TstGraphicsSignalHistory::bandBytes() {
    QFETCH(double, level);
    QFETCH(double, reference);
    QFETCH(int, byte);
    QCOMPARE(int(SignalHistoryState::bandByte(level, reference)), byte);
    HistoryFixture f;
    FrameSpec shape;
    shape.instant = FourBandEq(level, 0, 0, 0);
    shape.averages[4] = FourBandEq(0, 0, 0, level);
    shape.reference = FourBandEq(reference, 1, 1, reference);
    f.feed(makeFrame(shape));
    QCOMPARE(pixel(f.last(f.history->eqBuffer(EqBindingOption::instant))), bytes(byte, 0, 0, 0));
    QCOMPARE(pixel(f.last(f.history->eqBuffer(EqBindingOption::average5))), bytes(0, 0, 0, byte));
}

void TstGraphicsSignalHistory::pixelsOfOneFrame() {
    HistoryFixture f;
    FrameSpec shape;
    shape.instant = FourBandEq(100, 50, 25, 200);
    for (int i = 0; i < 5; ++i) shape.averages[size_t(i)] = FourBandEq(10.0 * (i + 1), 0, 0, 40);
    shape.reference = FourBandEq(200, 100, 50, 40);
    f.feed(makeFrame(shape));
    // The signal history is on the fixed scale of 100, whatever the frame's reference.
    QCOMPARE(pixel(f.last(f.history->signalBuffer())), bytes(255, 128, 64, 255));
    QCOMPARE(pixel(f.last(f.history->eqBuffer(EqBindingOption::instant))), bytes(128, 128, 128, 255));
    const EqBindingOption averages[] = {EqBindingOption::average1, EqBindingOption::average2,
                                        EqBindingOption::average3, EqBindingOption::average4,
                                        EqBindingOption::average5};
    for (int i = 0; i < 5; ++i) {
        const int high = int(std::round(10.0 * (i + 1) / 200 * 255));
        QCOMPARE(pixel(f.last(f.history->eqBuffer(averages[i]))), bytes(high, 0, 0, 255));
    }
    // Each image is its buffer, 5000 × 1, and is what the shaders sample.
    QCOMPARE(f.history->signalImage().size(), QSize(5000, 1));
    QCOMPARE(f.history->signalImage().format(), QImage::Format_RGBA8888);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.history->signalImage().constBits()), 20000),
             QByteArray(reinterpret_cast<const char *>(f.history->signalBuffer()), 20000));
    FragmentShader *graph = f.history->getSignalGraphShader(QSizeF(10, 10));
    QCOMPARE(graph->imageSampler(0).cacheKey(), f.history->signalImage().cacheKey());
    QCOMPARE(graph->imageSampler(1).cacheKey(), f.history->tempoImage().cacheKey());
    FragmentShader *band = f.history->getEqGraphShader(Binding_EqHigh{}, EqBindingOption::average3, QSizeF(10, 10));
    QCOMPARE(band->imageSampler(0).cacheKey(), f.history->eqImage(EqBindingOption::average3).cacheKey());
}

void TstGraphicsSignalHistory::tempoPixel_data() {
    QTest::addColumn<bool>("beat");
    QTest::addColumn<bool>("downbeat");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("nothing") << false << false << bytes(0, 0, 0, 0);
    QTest::newRow("beat is 1, not 255") << true << false << bytes(1, 0, 0, 0);
    QTest::newRow("downbeat only") << false << true << bytes(0, 1, 0, 0);
    QTest::newRow("both") << true << true << bytes(1, 1, 0, 0);
}

void TstGraphicsSignalHistory::tempoPixel() {
    QFETCH(bool, beat);
    QFETCH(bool, downbeat);
    QFETCH(QByteArray, expected);
    HistoryFixture f;
    FrameSpec marked;
    marked.beat = marked.downbeat = true;
    f.feed(makeFrame(marked)); // a marked frame before must not leak into the next pixel
    FrameSpec shape;
    shape.beat = beat;
    shape.downbeat = downbeat;
    f.feed(makeFrame(shape));
    QCOMPARE(pixel(f.last(f.history->tempoBuffer())), expected);
    QCOMPARE(pixel(f.last(f.history->tempoBuffer()) - 4), bytes(1, 1, 0, 0));
}

void TstGraphicsSignalHistory::windowKeepsTheLast5000Frames() {
    HistoryFixture f;
    FrameSpec first;
    first.beat = true;
    first.instant = bands(100);
    for (auto &a : first.averages) a = bands(100);
    f.feed(makeFrame(first));
    FrameSpec quiet;
    for (int i = 1; i < 5000; ++i) f.feed(makeFrame(quiet));
    const std::vector<const uint8_t *> all = {
        f.history->signalBuffer(),
        f.history->tempoBuffer(),
        f.history->eqBuffer(EqBindingOption::instant),
        f.history->eqBuffer(EqBindingOption::average1),
        f.history->eqBuffer(EqBindingOption::average2),
        f.history->eqBuffer(EqBindingOption::average3),
        f.history->eqBuffer(EqBindingOption::average4),
        f.history->eqBuffer(EqBindingOption::average5),
    };
    for (const uint8_t *b : all) QVERIFY(pixel(b) != bytes(0, 0, 0, 0)); // 5000th: first frame is the oldest
    f.feed(makeFrame(quiet));
    for (const uint8_t *b : all) {
        QCOMPARE(pixel(b), bytes(0, 0, 0, 0));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b), 20000).count('\0'), 20000);
    }
}

void TstGraphicsSignalHistory::windowInOrderWhereverItStarts_data() {
    QTest::addColumn<int>("frames");
    QTest::newRow("not yet full") << 3;
    QTest::newRow("one short of full") << 4999;
    QTest::newRow("full") << 5000;
    QTest::newRow("one over") << 5001;
    QTest::newRow("twice round and more") << 12345;
}

// Every pixel of the window is its frame's, oldest first, and its image the same bytes.
void TstGraphicsSignalHistory::windowInOrderWhereverItStarts() {
    QFETCH(int, frames);
    HistoryFixture f;
    FrameSpec spec;
    for (int i = 1; i <= frames; ++i) {
        spec.instant = bands(i % 100);
        f.feed(makeFrame(spec));
    }
    const uint8_t *signal = f.history->signalBuffer();
    const int length = SignalHistoryState::kHistoryLength;
    for (int at = 0; at < length; ++at) {
        const int frame = frames - (length - 1 - at); // the frame that pixel holds, if any
        const int byte = frame >= 1 ? SignalHistoryState::bandByte(frame % 100, 100) : 0;
        if (signal[4 * at] != byte) QFAIL(qPrintable(QStringLiteral("pixel %1: %2, not %3").arg(at).arg(signal[4 * at]).arg(byte)));
    }
    const QImage image = f.history->signalImage();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(image.constBits()), SignalHistoryState::kBufferBytes),
             QByteArray(reinterpret_cast<const char *>(signal), SignalHistoryState::kBufferBytes));
}

void TstGraphicsSignalHistory::bandIndexPerBinding_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<float>("band");
    QTest::newRow("beat") << 0 << 3.0f;
    QTest::newRow("downbeat") << 1 << 3.0f;
    QTest::newRow("eqHigh") << 2 << 0.0f;
    QTest::newRow("eqMidHigh") << 3 << 1.0f;
    QTest::newRow("eqMidLow") << 4 << 2.0f;
    QTest::newRow("eqLow") << 5 << 3.0f;
    QTest::newRow("highs") << 6 << 3.0f;
    QTest::newRow("lows") << 9 << 3.0f;
}

void TstGraphicsSignalHistory::bandIndexPerBinding() {
    QFETCH(int, tag);
    QFETCH(float, band);
    const Binding bindings[] = {Binding_Beat{},   Binding_Downbeat{}, Binding_EqHigh{},  Binding_EqMidHigh{},
                                Binding_EqMidLow{}, Binding_EqLow{},  Binding_Highs{},   Binding_MidHighs{},
                                Binding_MidLows{},  Binding_Lows{}};
    HistoryFixture f;
    f.feed(makeFrame({}));
    FragmentShader *shader = f.history->getEqGraphShader(bindings[tag], EqBindingOption::average2, QSizeF(320, 90));
    QVERIFY(shader);
    QCOMPARE(shader->floatValue(3), band);
    QCOMPARE(shader->floatValue(0), 320.0f);
    QCOMPARE(shader->floatValue(1), 90.0f);
    QCOMPARE(shader->floatValue(2), 5000.0f);
}

void TstGraphicsSignalHistory::shaderDefaultsAndSizes() {
    HistoryFixture f;
    f.feed(makeFrame({}));
    // One instance per option: asking one does not change another.
    FragmentShader *a = f.history->getEqGraphShader(Binding_EqHigh{}, EqBindingOption::instant, QSizeF(10, 20));
    FragmentShader *b = f.history->getEqGraphShader(Binding_EqLow{}, EqBindingOption::average5, QSizeF(30, 40));
    QVERIFY(a != b);
    QCOMPARE(a->floatValue(0), 10.0f);
    QCOMPARE(a->floatValue(3), 0.0f);
    QCOMPARE(b->floatValue(3), 3.0f);
    QCOMPARE(f.history->eqImage(EqBindingOption::average1).size(), QSize(5000, 1));
    FragmentShader *graph = f.history->getSignalGraphShader(QSizeF(250, 35));
    QCOMPARE(graph->floatValue(0), 250.0f);
    QCOMPARE(graph->floatValue(1), 35.0f);
    QCOMPARE(graph->floatValue(2), 5000.0f);
}

void TstGraphicsSignalHistory::frameCounterSaturates() {
    HistoryFixture f;
    FrameSpec shape;
    shape.frame = std::numeric_limits<uint64_t>::max();
    f.feed(makeFrame(shape));
    QCOMPARE(f.history->frame(), std::numeric_limits<int64_t>::max());
}

void TstGraphicsSignalHistory::shaderFailureStopsTheStart_data() {
    QTest::addColumn<QString>("asset");
    QTest::addColumn<int>("loads");
    QTest::newRow("signal graph") << SignalHistoryState::kSignalGraphAsset << 1;
    QTest::newRow("band graph") << SignalHistoryState::kEqGraphAsset << 2;
}

void TstGraphicsSignalHistory::shaderFailureStopsTheStart() {
    QFETCH(QString, asset);
    QFETCH(int, loads);
    HistoryFixture f(asset);
    QCOMPARE(f.loaded.size(), loads);
    QCOMPARE(f.streamsOpened, 0);
    QVERIFY(!f.history->subscribed());
    QVERIFY(!f.history->ready());
    QVERIFY(!f.history->getSignalGraphShader(QSizeF(10, 10)));
}

void TstGraphicsSignalHistory::disposeEndsTheSubscription() {
    HistoryFixture f;
    bool closed = false;
    f.stream.state()->onEnd = [&] { closed = true; };
    f.history.reset();
    QVERIFY(closed);
}

void TstGraphicsSignalHistory::laterStartWaitsForStart() {
    HistoryFixture f(QString(), interfaceOf, SignalHistoryState::Start::later);
    QVERIFY(f.loaded.isEmpty());
    QCOMPARE(f.streamsOpened, 0);
    QVERIFY(!f.history->started());
    f.history->start();
    f.history->start(); // once only
    QCOMPARE(f.loaded.size(), 1 + SignalHistoryState::kEqOptionCount);
    QCOMPARE(f.streamsOpened, 1);
    QVERIFY(f.history->subscribed());
    f.feed(makeFrame(FrameSpec{}));
    QCoreApplication::processEvents();
    QVERIFY(f.history->ready());
}

// With the bundled programs the history subscribes at its start and fills without any
// OpenGL: the status graph draws on the CPU, so the driver need not load for it.
void TstGraphicsSignalHistory::bundledHistoryRunsBeforeOpenGL() {
    EngineStream<SignalData> stream;
    test::ScriptedEngineApi engine;
    engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [&stream] { return stream; });
    SignalHistoryState history(nullptr);
    QVERIFY(history.subscribed());
    QCoreApplication::processEvents();
    FrameSpec spec;
    spec.instant = bands(50);
    stream.state()->add(makeFrame(spec));
    QTRY_VERIFY(history.ready());
    QCOMPARE(history.framesAdded(), uint64_t(1));
}

void TstGraphicsSignalHistory::bundledShadersLoadWhenFirstAskedFor() {
    EngineStream<SignalData> stream;
    test::ScriptedEngineApi engine;
    engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [&stream] { return stream; });
    SignalHistoryState history(nullptr);
    QCoreApplication::processEvents();
    stream.state()->add(makeFrame(FrameSpec{}));
    QTRY_VERIFY(history.ready());
    // The first ask does not wait for the driver: the shader draws once the warm-up ends.
    FragmentShader *shader = history.getSignalGraphShader(QSizeF(20, 10));
    QVERIFY(shader);
    QElapsedTimer waited;
    waited.start();
    while (shader->render(QSize(20, 10)).isNull() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        shader = history.getSignalGraphShader(QSizeF(20, 10));
    }
    if (!shaderRenderingAvailable()) QSKIP("no OpenGL here");
    QVERIFY(!shader->render(QSize(20, 10)).isNull());
}

void TstGraphicsSignalHistory::graphEmptyUntilReady() {
    HistoryFixture f;
    QWidget host;
    host.resize(250, 35);
    auto *graph = new SignalGraph(*f.history, &host, CornerRadii{10, 10, 10, 10});
    graph->resize(250, 35);
    QVERIFY(!graph->showsGraph());
    QImage before(graph->size(), QImage::Format_ARGB32_Premultiplied);
    before.fill(Qt::transparent);
    graph->render(&before, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(before.convertToFormat(QImage::Format_ARGB32).pixel(125, 17), 0u);
    f.feed(makeFrame({}));
    QVERIFY(graph->showsGraph());
    // Without a history above it, the graph refuses to be made.
    QWidget orphan;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, SignalGraph{&orphan});
}

// The shape alone: square at the top, rounded at the bottom corners (top radii are not used).
void TstGraphicsSignalHistory::graphSquareAtTheTopRoundAtTheBottom() {
    const QImage shape = SignalGraphRaster::shapeCoverage(QSize(250, 35), 10, 10);
    QCOMPARE(qAlpha(shape.pixel(0, 0)), 255);
    QCOMPARE(qAlpha(shape.pixel(249, 0)), 255);
    QCOMPARE(qAlpha(shape.pixel(0, 34)), 0);
    QCOMPARE(qAlpha(shape.pixel(249, 34)), 0);
    QCOMPARE(qAlpha(shape.pixel(125, 34)), 255);
}

namespace {

// A groove of the test's own: the four bands moving out of step, a beat every 15 frames,
// a downbeat every 60.
SignalData grooveFrame(uint64_t n) {
    FrameSpec s;
    s.frame = n;
    const double t = double(n);
    s.instant = FourBandEq(50 + 45 * std::sin(t * 0.21), 40 + 35 * std::sin(t * 0.13 + 1), 60 + 30 * std::cos(t * 0.07),
                           90 * std::abs(std::sin(t * 0.05)));
    s.beat = n % 15 == 0;
    s.downbeat = n % 60 == 0;
    return makeFrame(s);
}

} // namespace

// The graph drawn on the CPU is the shader's picture, within rounding; drawn frame by
// frame (only the newest columns) it is exactly the picture drawn whole.
void TstGraphicsSignalHistory::graphRasterMatchesTheShader() {
    HistoryFixture f(QString(), [](const QString &asset) {
        return shaderRenderingAvailable() ? FragmentProgram::load(asset) : interfaceOf(asset);
    });
    const QSize size(250, 35);
    SignalGraphRaster everyFrame;
    for (uint64_t n = 1; n <= 400; ++n) {
        f.history->addFrame(grooveFrame(n));
        (void)everyFrame.render(*f.history, size, 1.0, 0, 0);
        if (n % 100 != 0 && n != 3) continue;
        const QByteArray at = "after frame " + QByteArray::number(n);
        SignalGraphRaster whole;
        const QImage drawnWhole = whole.render(*f.history, size, 1.0, 0, 0);
        QCOMPARE(whole.columnsDrawn(), size.width());
        QVERIFY2(maxChannelDifference(everyFrame.render(*f.history, size, 1.0, 0, 0), drawnWhole) == 0, at.constData());
        if (!shaderRenderingAvailable()) continue;
        const QImage shaded = f.history->getSignalGraphShader(QSizeF(size))->render(size);
        QVERIFY2(maxChannelDifference(drawnWhole, shaded) <= 2,
                 qPrintable(QStringLiteral("%1: worst channel difference %2").arg(QString::fromLatin1(at)).arg(maxChannelDifference(drawnWhole, shaded))));
    }
    // Frame by frame, only the newest columns and the faded edges were drawn again.
    f.history->addFrame(grooveFrame(401));
    (void)everyFrame.render(*f.history, size, 1.0, 0, 0);
    QCOMPARE(everyFrame.columnsDrawn(), 6);
}

namespace {

// Something beneath the box: one colour, counting its paints.
class Beneath : public QWidget {
public:
    using QWidget::QWidget;
    QColor color = QColor(40, 120, 200);
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        ++paints;
        QPainter(this).fillRect(rect(), color);
    }
};

// A half-transparent box over it, as the status box is.
class HalfBlack : public QWidget {
public:
    explicit HalfBlack(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 128)); }
};

// The status box as the window has it: a graph on a half-transparent box over a widget.
struct StatusBoxScene {
    HistoryFixture f;
    QWidget window;
    Beneath *beneath = new Beneath(&window);
    QWidget *box = new HalfBlack(&window);
    SignalGraph *graph = new SignalGraph(*f.history, box, CornerRadii{0, 0, 10, 10});
    StatusBoxScene() {
        window.resize(300, 100);
        beneath->setGeometry(window.rect());
        box->setGeometry(20, 20, 250, 60);
        graph->setGeometry(0, 25, 250, 35);
        window.show();
    }
    void next() { f.history->addFrame(grooveFrame(++frames)); }
    // Shown, with a first frame, over its copy of what lies beneath.
    bool standing() {
        if (!QTest::qWaitForWindowExposed(&window)) return false;
        next();
        return QTest::qWaitFor([this] { return graph->paintsOverBackdrop(); }, gl::test::kHangGuardMs);
    }
    uint64_t frames = 0;
};

} // namespace

// Once beneath stands, a frame repaints the graph alone over its copy of what lies
// beneath, and the window shows the same picture as when everything is painted again;
// when something beneath paints, the graph shows the new picture through.
void TstGraphicsSignalHistory::graphFramesRepaintTheGraphAlone() {
    StatusBoxScene scene;
    QVERIFY(scene.standing());

    const int paintsBefore = scene.beneath->paints;
    for (int i = 0; i < 5; ++i) {
        scene.next();
        scene.graph->repaint();
    }
    QCOMPARE(scene.beneath->paints, paintsBefore);
    QVERIFY(scene.graph->paintsOverBackdrop());
    const QImage cached = scene.window.grab().toImage().convertToFormat(QImage::Format_ARGB32);

    // The same frame with everything painted again.
    scene.beneath->update();
    QTRY_VERIFY(!scene.graph->paintsOverBackdrop());
    const QImage whole = scene.window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(maxChannelDifference(cached, whole) <= 1,
             qPrintable(QStringLiteral("worst channel difference %1").arg(maxChannelDifference(cached, whole))));

    // What changes beneath shows through the graph (its top row is clear: no line reaches it).
    QTRY_VERIFY(scene.graph->paintsOverBackdrop());
    scene.beneath->color = QColor(200, 60, 20);
    scene.beneath->update();
    QTRY_VERIFY(scene.graph->paintsOverBackdrop());
    scene.next();
    scene.graph->repaint();
    const QRgb seen = scene.window.grab().toImage().pixel(scene.box->geometry().topLeft() + scene.graph->geometry().topLeft() + QPoint(125, 0));
    QVERIFY2(std::abs(qRed(seen) - 100) <= 2 && std::abs(qGreen(seen) - 30) <= 2 && std::abs(qBlue(seen) - 10) <= 2,
             qPrintable(QStringLiteral("seen %1").arg(seen, 8, 16)));
}

// Over a standing copy of what lies beneath, a frame goes straight into the X window
// without a repaint, and the server shows what a repaint paints; with anything of the
// window over the graph, frames are repainted as before.
void TstGraphicsSignalHistory::graphFramesGoStraightToTheWindow() {
    if (!X11Presenter::onX11()) QSKIP("frames go straight to the window on X11 only");
    StatusBoxScene scene;
    QVERIFY(scene.standing());
    QCoreApplication::processEvents(); // nothing of the start is left to repaint

    PaintCounter counter(scene.graph);
    const uint64_t presented = scene.graph->framesPresented();
    for (int i = 0; i < 30; ++i) scene.next();
    QCOMPARE(scene.graph->framesPresented(), presented + 30);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    QVERIFY(scene.graph->paintsOverBackdrop());
    const QImage shown = onScreen(&scene.window, scene.graph);
    const QImage painted = scene.graph->grab().toImage();
    QCOMPARE(shown.size(), painted.size());
    QVERIFY2(maxChannelDifference(shown.convertToFormat(QImage::Format_RGB32), painted.convertToFormat(QImage::Format_RGB32)) <= 1,
             qPrintable(QStringLiteral("worst channel difference %1")
                            .arg(maxChannelDifference(shown.convertToFormat(QImage::Format_RGB32),
                                                      painted.convertToFormat(QImage::Format_RGB32)))));

    // A widget over part of the graph: frames are repainted, and the window shows it on top.
    auto *over = new Beneath(scene.box);
    over->color = QColor(250, 250, 0);
    over->setGeometry(100, 30, 20, 20);
    over->show();
    const uint64_t before = scene.graph->framesPresented();
    for (int i = 0; i < 5; ++i) {
        scene.next();
        QCoreApplication::processEvents();
    }
    QCOMPARE(scene.graph->framesPresented(), before);
    QTRY_VERIFY(counter.paints > 0);
    QTRY_COMPARE(onScreen(&scene.window, scene.graph).pixel(110, 15) & 0xffffff, QColor(250, 250, 0).rgb() & 0xffffff);
}

// Frames taken on another thread, as the engine's posting thread takes them once the stream
// is observed, go into the window there: the server shows what a repaint paints and the UI
// thread paints nothing. While the graph alone follows the frames they need no wake of the
// UI thread; with anyone else following, each one does.
void TstGraphicsSignalHistory::graphDrawsFramesTakenOnAnotherThread() {
    if (!X11Presenter::onX11()) QSKIP("frames go straight to the window on X11 only");
    StatusBoxScene scene;
    QVERIFY(scene.standing());
    QCoreApplication::processEvents();
    scene.next();
    QVERIFY(scene.graph->drawsAsTaken());

    PaintCounter counter(scene.graph);
    LiveSignal &live = scene.f.history->live();
    auto takeElsewhere = [&live](int first, int count) {
        std::vector<bool> quiet;
        std::thread poster([&] {
            for (int i = 0; i < count; ++i) quiet.push_back(live.take(grooveFrame(uint64_t(first + i))));
        });
        poster.join();
        return quiet;
    };
    const uint64_t presented = scene.graph->framesPresented();
    QCOMPARE(takeElsewhere(100, 20), std::vector<bool>(20, true));
    QCOMPARE(scene.graph->framesPresented(), presented + 20);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    const QImage shown = onScreen(&scene.window, scene.graph).convertToFormat(QImage::Format_RGB32);
    const QImage painted = scene.graph->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), painted.size());
    QVERIFY2(maxChannelDifference(shown, painted) <= 1,
             qPrintable(QStringLiteral("worst channel difference %1").arg(maxChannelDifference(shown, painted))));

    auto *follower = new QObject;
    QObject::connect(scene.f.history->notifier(), &SignalDataNotifier::notified, follower, [] {});
    QCOMPARE(takeElsewhere(120, 2), std::vector<bool>(2, false));
    QCOMPARE(scene.graph->framesPresented(), presented + 22);
    delete follower;
    QCOMPARE(takeElsewhere(122, 2), std::vector<bool>(2, true));

    // Nothing is drawn from elsewhere once something may have changed in the window.
    scene.beneath->update();
    QTRY_VERIFY(!scene.graph->drawsAsTaken());
    QCOMPARE(takeElsewhere(124, 2), std::vector<bool>(2, false));
    QCOMPARE(scene.graph->framesPresented(), presented + 24);
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    TstGraphicsSignalHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_graphics_signal_history.moc"
