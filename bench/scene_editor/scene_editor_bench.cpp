/*
 * Measures what the scene editor's live preview strips cost the UI thread. The main function fills
 * a temporary library with 16 fixtures that each play a three-layer mix, activates the scene,
 * opens the real editor page and waits until the strips show light. It then switches between three
 * ways of showing the strips, round by round, and samples CPU time, frames and batch passes over a
 * fixed window for each. The printed figures are medians over the rounds. The event loop has to
 * run during each sample, since frames are delivered and drawn there.
 */
#include "data/app_nav.h"
#include "core/async.h"
#include "data/app_events.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/fixture_device.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "pages/scenes/scene_editor.h"
#include "pages/scenes/scene_views.h"
#include "pages/scenes/scenes.h"
#include "theme/app_theme.h"
#include "widgets/overlay_host.h"
#include "widgets/preview_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace gl;

namespace {

constexpr int kFixtures = 16;
constexpr int kLights = 300;
constexpr int kWindowMs = 3000;
constexpr int kRounds = 5;

// The UI thread's time on a CPU, as the scheduler counts it (what bench/idle reads).
double uiThreadCpuSeconds() {
    // The path is built once with the id of the first calling thread, so calls have to come from
    // the UI thread.
    static const QString path = QStringLiteral("/proc/self/task/%1/schedstat").arg(gettid());
    QFile file(path);
    // Kernels without this file fall back to the thread's CPU clock, which also gives seconds.
    if (!file.open(QIODevice::ReadOnly)) {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    // The first field is the time spent on a CPU in nanoseconds: "2500000000 1200 340" gives 2.5
    // s.
    return file.readAll().split(' ').value(0).toDouble() / 1e9;
}

// The event loop as the application runs it: it sleeps while nothing is due.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Measured {
    double cpuShare;       // of one core
    double framesPerStrip; // a second
    double passes;         // batch passes a second
    double stripsAPass;
};

// Takes differences over one window: frames are counted through signals, while passes and drawn
// strips come from the batch's running totals, read before and after. Rows without a fixed strip
// add no frames but still count in the per-strip average.
Measured measure(ScenePreview *preview) {
    int frames = 0;
    std::vector<QMetaObject::Connection> links;
    for (int i = 0; i < preview->rowCount(); ++i)
        if (PreviewFixture *strip = preview->strip(i); strip && strip->fixed())
            links.push_back(QObject::connect(strip->fixed()->frameNotifier(), &FrameNotifier::frameReady,
                                             [&frames] { ++frames; }));
    const uint64_t passes0 = preview->stripBatch()->passes();
    const uint64_t drawn0 = preview->stripBatch()->stripsDrawn();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = uiThreadCpuSeconds();
    runFor(kWindowMs);
    const double cpu = uiThreadCpuSeconds() - cpu0;
    // Divides by the time that really passed, since a busy loop can quit later than kWindowMs.
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    // The lambdas refer to the local frame counter, so they must be gone before the function
    // returns.
    for (auto &link : links) QObject::disconnect(link);
    // For example, 2,880 frames in 3 s over 16 rows is 60 a second per strip, and 180 passes that
    // drew 2,880 strips is 16 a pass. The lower bounds of 1 avoid a division by zero without rows
    // or passes.
    return {cpu / seconds, double(frames) / seconds / std::max(1, preview->rowCount()),
            double(preview->stripBatch()->passes() - passes0) / seconds,
            double(preview->stripBatch()->stripsDrawn() - drawn0) /
                double(std::max<uint64_t>(1, preview->stripBatch()->passes() - passes0))};
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

// Needs at least one value. The five rounds give sorted index 2, the true middle; an even count
// would give the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    qputenv("GLIMMERLOOM_ENGINE_DIR", GL_BENCH_ENGINE_DIR);
    qputenv("GLIMMERLOOM_UPDATE_FEED", "off");
    QApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("GLIMMERLOOM_DATA_DIR", data.path().toUtf8());
    try {
        blockOn(EngineLib::instance().init());
        AppMaterial::install(app);
        blockOn(initializeEngine());
        // The seeded three-layer mix on every fixture.
        EffectMix threeLayers = EffectMix::create();
        // Reads every mix in full to count its layers; if several have three, the last one listed
        // is used.
        for (const EffectMixItem &item : blockOn(EffectMix::list())) {
            const EffectMix mix = blockOn(EffectMix::read(item.id));
            if (mix.layers().size() == 3) threeLayers = mix;
        }
        if (threeLayers.layers().size() != 3) throw std::runtime_error("no three-layer mix in the library");
        Scene scene = blockOn(Scene::create(QStringLiteral("Bench"), blockOn(EffectColorScheme::readAll()).front()));
        // Ids run from wled-bench00 to wled-bench15 and names from Strip 01 to Strip 16. Each
        // fixture is added to the engine before the scene refers to it, and the scene is
        // reassigned because each change returns a new value.
        for (int i = 0; i < kFixtures; ++i) {
            const QString id = QStringLiteral("wled-bench%1").arg(i, 2, 10, QChar(u'0'));
            blockOn(FixtureDevice(id, QStringLiteral("Strip %1").arg(i + 1, 2, 10, QChar(u'0')), QStringLiteral("WLED"),
                                  kLights, 60, FixtureHealth_Ok{}, QString(), {})
                        .add());
            scene = blockOn(scene.addFixture(id));
            scene = blockOn(scene.updateFixtureEffectMix(id, threeLayers.duplicate()));
        }
        // Activation gets only the id, so the scene has to be stored first.
        blockOn(scene.write());
        blockOn(Scene::activateById(scene.id()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot set up the engine: %s\n", e.what());
        return 1;
    }

    QWidget window;
    // Leaves height for 16 rows, so that every strip can be on screen; the 16 has to follow
    // kFixtures.
    window.resize(1900, 16 * ScenePreview::kRowHeight + 120);
    new AppNavigation(&window);
    new AppEvents(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost(&window);
    layout->addWidget(host);
    auto *page = new Scenes(host);
    host->pushPage(page);
    window.show();
    QElapsedTimer wait;
    wait.start();
    ScenePreview *preview = nullptr;
    // Gives the page up to 10 s. The preview is fetched again on each turn because the editor may
    // appear only as events are handled.
    while (wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        preview = page->sceneEditor() ? page->sceneEditor()->scenePreview() : nullptr;
        if (!preview || preview->rowCount() != kFixtures) continue;
        int ready = 0;
        for (int i = 0; i < kFixtures; ++i)
            if (preview->strip(i) && preview->strip(i)->fixed() && preview->strip(i)->fixed()->showsStrip()) ++ready;
        if (ready == kFixtures) break;
    }
    if (!preview || preview->rowCount() != kFixtures) {
        std::fprintf(stderr, "the editor did not show the 16 strips\n");
        return 1;
    }
    // Live previews: every strip's effects have started (a frame with a light that is on).
    auto lit = [preview](int i) {
        // Looks along pixel row 5 only, so the image must be at least six pixels high; any color
        // channel above zero counts as lit.
        const QImage &image = preview->strip(i)->fixed()->image();
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, 5)) + qGreen(image.pixel(x, 5)) + qBlue(image.pixel(x, 5)) > 0) return true;
        return false;
    };
    // The strips share one limit of 120 s, counted from when the window was shown; after that the
    // run goes on even if some are dark.
    for (int i = 0; i < kFixtures; ++i)
        while (!lit(i) && wait.elapsed() < 120000) runFor(50);
    std::printf("every strip lit %.1f s after the start\n", double(wait.elapsed()) / 1000);
    runFor(1000); // warm-up
    // --shot FILE saves what the server shows (one pass, then each strip alone as FILE.alone.png).
    if (const int at = int(app.arguments().indexOf(QStringLiteral("--shot"))); at > 0) {
        const QString file = app.arguments().value(at + 1);
        window.screen()->grabWindow(window.winId()).save(file);
        // With the batch off the strips draw themselves, and the 300 ms let that reach the screen
        // before the second picture.
        preview->stripBatch()->setEnabled(false);
        runFor(300);
        window.screen()->grabWindow(window.winId()).save(file + QStringLiteral(".alone.png"));
        return 0;
    }
    // Interleaved: the strips drawn in one pass, each strip drawing itself (the path
    // without a batch: the baseline), and the previews hidden (frames still decoded).
    struct Way {
        const char *name;
        bool visible, batched;
        std::vector<double> cpu, fps, passes, stripsAPass;
    };
    // The order matters: --only picks by index, and the closing ratio divides entry 0 by entry 1.
    std::vector<Way> ways{{"one pass for all strips", true, true, {}, {}, {}, {}},
                          {"each strip alone (baseline)", true, false, {}, {}, {}, {}},
                          {"previews hidden", false, true, {}, {}, {}, {}}};
    // --only N measures one way alone (for a profiler).
    const int only = app.arguments().indexOf(QStringLiteral("--only")) > 0
                         ? app.arguments().value(app.arguments().indexOf(QStringLiteral("--only")) + 1).toInt()
                         : -1;
    // Going through all ways in each round spreads slow changes in machine load over them, instead
    // of charging them to one.
    for (int round = 0; round < kRounds; ++round) {
        for (Way &way : ways) {
            // The number wraps around, so 4 picks index 1, the baseline. A missing or non-numeric
            // value reads as 0 and picks the first way.
            if (only >= 0 && &way != &ways[size_t(only) % ways.size()]) continue;
            preview->stripBatch()->setEnabled(way.batched);
            preview->setVisible(way.visible);
            // Lets the switch settle, so that work caused by it stays out of the sample.
            runFor(300);
            const Measured m = measure(preview);
            way.cpu.push_back(m.cpuShare);
            way.fps.push_back(m.framesPerStrip);
            way.passes.push_back(m.passes);
            way.stripsAPass.push_back(m.stripsAPass);
        }
    }
    std::printf("scene editor, %d fixtures x %d lights (preview strips of %d lights), 3-layer mix each, live\n",
                kFixtures, kLights,
                preview->strip(0) && preview->strip(0)->fixed() ? preview->strip(0)->fixed()->numLights() : 0);
    std::printf("UI thread, medians of %d interleaved rounds of %d ms; load %s\n", kRounds, kWindowMs,
                qPrintable(loadAverage()));
    for (const Way &way : ways) {
        // Ways left out by --only have no samples, and median needs at least one.
        if (way.cpu.empty()) continue;
        const double fps = median(way.fps);
        std::printf("  %-28s: %5.1f %% of one core, %5.1f frames/s a strip", way.name, 100 * median(way.cpu), fps);
        if (way.visible && way.batched)
            std::printf(", %5.1f passes/s of %4.1f strips", median(way.passes), median(way.stripsAPass));
        // Divides CPU time by the frames of all strips: 24 % of a core at 60 frames/s on 16 strips
        // is 240,000 us over 960 frames, or 250 us each.
        if (way.visible && fps > 0)
            std::printf(", %5.0f us a strip frame", 1e6 * median(way.cpu) / (fps * kFixtures));
        std::printf("\n");
    }
    // Printed only when all ways ran, as it needs samples from both. Below 1 the single pass is
    // cheaper: 0.12 against 0.30 of a core gives 0.40.
    if (only < 0)
        std::printf("  one pass / baseline: %.2f x\n", median(ways[0].cpu) / std::max(1e-9, median(ways[1].cpu)));
    return 0;
}
