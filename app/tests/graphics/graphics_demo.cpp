// Renders the live graphs and saves them as PNG files:
//   gl_graphics_demo <output directory>
//     crafted input: a signal graph (status-box size and a large one), the band graphs
//     of one history, and a preview strip playing a chase;
//   gl_graphics_demo --engine <output directory>
//     the engine library's own previews (GLIMMERLOOM_DATA_DIR should name a fresh
//     directory, so the first-run library is there): strips playing library effects
//     and effect mixes.
// Each is captured twice a little apart so the movement shows.
//   gl_graphics_demo --grab <file> [x y width height]
//     saves what the screen shows (e.g. the running application under Xvfb), or a part of it.
#include "core/async.h"
#include "data/signal_data.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "theme/app_theme.h"
#include "widgets/preview_fixture.h"
#include "widgets/signal_graph.h"

#include "scripted_engine_api.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace gl;

namespace {

// A synthetic groove: kick on every beat (30 frames), snare on the off-beats,
// hi-hats every 15 frames, a downbeat every fourth beat.
SignalData grooveFrame(uint64_t frame) {
    const double t = double(frame);
    const int beatLength = 30;
    // Runs from 0 to 29 within each beat and restarts the decays below.
    const int inBeat = int(frame % beatLength);
    // Falls by a factor of e every 6 frames: 95 on the beat, about 35 six frames later.
    const double kick = 95 * std::exp(-inBeat / 6.0);
    // True for beats 1, 3, 5 and so on, counting from 0, so the snare sounds from frame 30 to 59
    // but not from 0 to 29.
    const bool offBeat = (frame / beatLength) % 2 == 1;
    const double snare = offBeat ? 70 * std::exp(-inBeat / 9.0) : 0;
    const double hat = 55 * std::exp(-double(frame % 15) / 3.0);
    const double low = 8 + kick + 6 * std::sin(t * 0.05);
    const double midLow = 18 + 0.4 * kick + snare * 0.5 + 10 * std::sin(t * 0.11) * std::sin(t * 0.013);
    const double midHigh = 22 + snare + 8 * std::sin(t * 0.23 + 1);
    const double high = 12 + hat + 6 * std::sin(t * 0.37);
    // The bands are passed from high to low, the reverse of the order in which they are computed
    // above.
    const FourBandEq instant(high, midHigh, midLow, low);
    // Imitates stronger smoothing by dividing the hits by a larger k while the base level stays.
    // On a beat the low band is 8 + 95 / 1.5, about 71, for k = 1.5, but only about 24 for k = 6.
    auto smooth = [&](double k) {
        return FourBandEq(12 + hat / k, 22 + snare / k, 18 + kick / (2 * k), 8 + kick / k);
    };
    const bool beat = inBeat == 0;
    // True on frames 0, 120, 240 and so on; frame 30 is a beat but no downbeat.
    const bool downbeat = beat && (frame / beatLength) % 4 == 0;
    // A frame that is a beat lists its own number, and other frames pass an empty list.
    return SignalData(frame, makeSharedList<uint64_t>(beat ? std::vector<uint64_t>{frame} : std::vector<uint64_t>{}),
                      makeSharedList<uint64_t>(downbeat ? std::vector<uint64_t>{frame} : std::vector<uint64_t>{}),
                      instant, smooth(1.5), smooth(2), smooth(3), smooth(4), smooth(6), FourBandEq(90, 90, 90, 110));
}

// The status box as the shell draws it: black at half opacity, corners of 10.
class StatusBoxLook : public QWidget {
public:
    StatusBoxLook(SignalHistoryState &history, QSize graphSize, QWidget *parent) : QWidget(parent) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Leaves room for the title above the graph. Together with the graph this must add up to
        // the fixed height the caller sets: 25 + 35 = 60 for the small box, 30 + 120 = 150 for the
        // large one.
        column->addSpacing(graphSize.height() < 60 ? 25 : 30);
        auto *graph = new SignalGraph(history, this, CornerRadii{0, 0, 10, 10});
        graph->setFixedSize(graphSize);
        column->addWidget(graph);
    }

protected:
    // Draws only the box and its title; Qt paints the child graph on top afterwards.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, QColor(0, 0, 0, 128));
        p.setPen(Qt::white);
        p.drawText(QRectF(10, 0, width() - 20, 25), Qt::AlignVCenter, "Line In (Demo Audio Device)");
    }
};

// Band graphs of one history, as the curve editors show them behind their plots.
class BandGraphs : public QWidget {
public:
    explicit BandGraphs(SignalHistoryState &history, QWidget *parent) : QWidget(parent), history_(history) {
        // Each notification from the history schedules a repaint; with this widget as the
        // receiver, the connection ends when the widget is destroyed.
        connect(history.notifier(), &SignalDataNotifier::notified, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x1e, 0x1e, 0x1e));
        const Binding bindings[] = {Binding_EqHigh{}, Binding_EqMidHigh{}, Binding_EqMidLow{}, Binding_EqLow{}};
        const char *names[] = {"High", "High Mid", "Low Mid", "Low"};
        // Four equal rows, each 4 pixels shorter than its share to leave a gap: a height of 160
        // gives rows of 40 with 36 drawn.
        const int h = height() / 4;
        for (int i = 0; i < 4; ++i) {
            const QRectF area(0, i * h, width(), h - 4);
            // The shader can be null, in which case the row shows only its label.
            if (FragmentShader *s = history_.getEqGraphShader(bindings[i], EqBindingOption::average1, area.size())) {
                p.save();
                // The shader is painted in a rectangle starting at (0, 0), so the painter is moved
                // to the row, then restored because the label uses widget coordinates.
                p.translate(area.topLeft());
                s->paint(p, QRectF(QPointF(0, 0), area.size()));
                p.restore();
            }
            p.setPen(QColor(255, 255, 255, 160));
            p.drawText(area.adjusted(8, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, names[i]);
        }
    }

private:
    // Not owned: the history must outlive this widget. In main it is declared before the page and
    // so destroyed after it.
    SignalHistoryState &history_;
};

// An engine preview that plays a chase: a bright comet over a slowly turning rainbow.
class ChasePreview final : public FixturePreview {
public:
    explicit ChasePreview(int64_t lights) : lights_(lights) {}
    // The engine calls do nothing, since the picture comes from play() whatever effect, mix or
    // scheme is set.
    QCoro::Task<void> runEffect(const Effect &) override { co_return; }
    QCoro::Task<void> runEffectMix(const EffectMix &) override { co_return; }
    QCoro::Task<void> setColorScheme(const EffectColorScheme &) override { co_return; }
    QCoro::Task<void> deleteOnEngine() override { co_return; }
    // Keeps the state of the stream it hands out, so that play() can push frames to whoever
    // listens to it.
    EngineStream<LightData> stream() override {
        EngineStream<LightData> s;
        frames_ = s.state();
        return s;
    }
    void dispose() override { disposed_ = true; }
    bool isDisposed() const override { return disposed_; }

    void play(int step) {
        // Nobody has asked for the stream yet, so there is nowhere to send a frame.
        if (!frames_) return;
        std::vector<RgbColor> colors;
        for (int64_t i = 0; i < lights_; ++i) {
            // The rainbow spans the strip once and shifts by 0.01 a step, coming round after 100
            // steps.
            const double hue = std::fmod(double(i) / double(lights_) + step * 0.01, 1.0);
            QColor base = QColor::fromHsvF(hue, 0.85, 0.35);
            // The head moves 0.6 lights a step and runs 8 past the end before wrapping, so the
            // tail can fade off the strip instead of being cut.
            const double head = std::fmod(step * 0.6, double(lights_ + 8));
            const double d = head - double(i);
            // The glow is long behind the head and short before it: one light behind still gets
            // about 0.67, one light ahead about 0.14.
            const double comet = d >= 0 ? std::exp(-d / 2.5) : std::exp(d * 2);
            // The sum can exceed 1, which fromRgbF does not accept as a normal colour, so each
            // channel is capped. Green and blue get less of the comet, which makes it a warm
            // white.
            const QColor c = QColor::fromRgbF(std::min(1.0, base.redF() + comet), std::min(1.0, base.greenF() + comet * 0.85),
                                              std::min(1.0, base.blueF() + comet * 0.6));
            colors.push_back(RgbColor{c.red(), c.green(), c.blue()});
        }
        frames_->add(LightData{makeSharedList(std::move(colors))});
    }

private:
    int64_t lights_;
    bool disposed_ = false;
    std::shared_ptr<EngineStream<LightData>::State> frames_;
};

void pump() {
    // Several passes, so that events posted while handling one pass get their turn in the next.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The result is returned as well as printed, because callers turn it into the exit code.
bool save(QWidget &w, const QDir &dir, const QString &name) {
    const QString path = dir.filePath(name);
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Keeps handling events while time passes, so timers, streams and repaints go on; a plain sleep
// would freeze the strips.
void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Strips of the engine's previews, each labelled with what it plays.
int engineDemo(QApplication &app, const QDir &dir) {
    try {
        blockOn(EngineLib::instance().init());
        AppMaterial::install(app);
        blockOn(initializeEngine());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot start the engine: %s\n", e.what());
        return 1;
    }
    std::vector<EffectColorScheme> schemes = blockOn(EffectColorScheme::readAll());
    // Gives a copy of the first scheme with that name, or nothing when the library has none, which
    // leaves the config without a scheme.
    auto scheme = [&](const QString &name) -> std::optional<EffectColorScheme> {
        for (const auto &s : schemes)
            if (s.name() == name) return s;
        return std::nullopt;
    };

    QWidget page;
    page.setObjectName("demo");
    // The #demo selector limits the background to the page itself, while the QLabel rule reaches
    // every label in it.
    page.setStyleSheet("#demo { background: #121212; } QLabel { color: rgba(255, 255, 255, 170); }");
    // The height is provisional; adjustSize() below fits the page once the strips are in. The
    // strips' 660 plus margins of 20 on both sides make the width of 700.
    page.resize(700, 10);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(6);
    auto add = [&](const QString &label, PreviewFixtureConfig config) {
        layout->addWidget(new QLabel(label, &page));
        auto *strip = new PreviewFixture(std::move(config), &page);
        strip->setFixedSize(660, 20);
        layout->addWidget(strip);
        layout->addSpacing(8);
    };
    const struct {
        const char *effect;
        const char *scheme;
    } effects[] = {{"effect-rainbow-drift", "Neon"}, {"effect-bass-wave", "Sunset"}};
    for (const auto &e : effects) {
        PreviewFixtureConfig c;
        c.colorScheme = scheme(e.scheme);
        c.effect = blockOn(Effect::read(e.effect));
        add(c.effect->name() + " (" + e.scheme + ")", c);
    }
    for (const char *id : {"mix-party", "mix-chill"}) {
        PreviewFixtureConfig c;
        c.colorScheme = scheme("Neon");
        c.effectMix = blockOn(EffectMix::read(id));
        add(c.effectMix->name() + " (Neon)", c);
    }
    page.adjustSize();
    page.show();
    // Gives the previews time to start and deliver frames; the shorter wait after the first
    // picture only has to show movement.
    wait(2500);
    bool ok = save(page, dir, "engine-strips-1.png");
    wait(400);
    // &= does not short-circuit, so the second picture is written even if the first failed.
    ok &= save(page, dir, "engine-strips-2.png");
    blockOn(shutdownEngine());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--grab") {
        QScreen *screen = QGuiApplication::primaryScreen();
        // Window 0 stands for the whole screen. Without a screen the pixmap stays null and the run
        // reports failure.
        QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        // Crops only when all four numbers are given; otherwise the full picture is kept.
        if (argc > 6) shot = shot.copy(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
        const bool ok = !shot.isNull() && shot.save(QString::fromLocal8Bit(argv[2]));
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", argv[2]);
        return ok ? 0 : 1;
    }
    if (argc > 2 && QByteArray(argv[1]) == "--engine") {
        // Checked before the engine is started, so a machine without OpenGL fails early.
        if (!shaderRenderingAvailable()) {
            std::fprintf(stderr, "no OpenGL: nothing to draw\n");
            return 1;
        }
        return engineDemo(app, QDir(QString::fromLocal8Bit(argv[2])));
    }
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    if (!shaderRenderingAvailable()) {
        std::fprintf(stderr, "no OpenGL: nothing to draw\n");
        return 1;
    }

    EngineStream<SignalData> signal;
    test::ScriptedEngineApi engine; // the frames are the demo's
    // Registered before the history is made, so that its subscription finds this answer. The
    // stream handed out shares its state with signal, which is how the frames added in advance()
    // reach the history.
    engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [&] { return signal; });
    SignalHistoryState history(nullptr);
    // Waits up to about 5 seconds (500 times 10 ms), handling events so that the subscription can
    // complete.
    for (int i = 0; i < 500 && !history.subscribed(); ++i) wait(10); // the shaders load on a worker first

    QWidget page;
    page.setObjectName("demo");
    page.setStyleSheet("#demo { background: #121212; }");
    page.resize(700, 560);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto *small = new StatusBoxLook(history, QSize(250, 35), &page);
    small->setFixedSize(250, 60);
    auto *large = new StatusBoxLook(history, QSize(660, 120), &page);
    large->setFixedSize(660, 150);
    auto *bands = new BandGraphs(history, &page);
    bands->setFixedSize(660, 160);
    layout->addWidget(small);
    layout->addWidget(large);
    layout->addWidget(bands);

    std::shared_ptr<ChasePreview> chase;
    // Has to be registered before the PreviewFixture below asks for its preview. The extra pointer
    // in chase lets advance() feed the same object the strip is listening to.
    engine.answer(&EngineApi::apiFixturePreviewFixturePreviewCreate,
                  [&](int64_t n) -> QCoro::Task<std::shared_ptr<FixturePreview>> {
                      auto made = std::make_shared<ChasePreview>(n);
                      chase = made;
                      co_return made;
                  });
    PreviewFixtureConfig config;
    config.effect = Effect("chase", std::nullopt, "Chase", EffectRuntime::wgsl, "", {});
    auto *strip = new PreviewFixture(config, &page);
    strip->setFixedSize(660, 20);
    layout->addWidget(strip);
    layout->addStretch(1);
    page.show();
    pump();

    uint64_t frame = 1;
    // The frame counter lives outside the lambda, so a second call continues the groove: frames 1
    // to 700, then 701 to 745.
    auto advance = [&](int frames) {
        for (int i = 0; i < frames; ++i, ++frame) {
            signal.state()->add(grooveFrame(frame));
            // The preview is created asynchronously and may not exist yet.
            if (chase) chase->play(int(frame));
            // Frames are added without real waiting; handling events every 10 frames lets the
            // widgets catch up in between.
            if (frame % 10 == 0) pump();
        }
        pump();
    };
    advance(700);
    bool ok = save(page, dir, "live-graphs-1.png");
    // 45 frames are one and a half beats, so the second picture falls in a different phase of the
    // groove.
    advance(45);
    ok &= save(page, dir, "live-graphs-2.png");
    return ok ? 0 : 1;
}
