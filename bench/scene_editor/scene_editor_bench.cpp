#include "app_nav.h"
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
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace gl;

namespace {

constexpr int kFixtures = 16;
constexpr int kLights = 300;
constexpr int kWindowMs = 3000;
constexpr int kRounds = 3;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The event loop as the application runs it: it sleeps while nothing is due.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Measured {
    double cpuShare; // of one core
    double framesPerStrip;
};

Measured measure(ScenePreview *preview) {
    int frames = 0;
    std::vector<QMetaObject::Connection> links;
    for (int i = 0; i < preview->rowCount(); ++i)
        if (PreviewFixture *strip = preview->strip(i); strip && strip->fixed())
            links.push_back(QObject::connect(strip->fixed()->frameNotifier(), &FrameNotifier::frameReady,
                                             [&frames] { ++frames; }));
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuSeconds();
    runFor(kWindowMs);
    const double cpu = threadCpuSeconds() - cpu0;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    for (auto &link : links) QObject::disconnect(link);
    return {cpu / seconds, double(frames) / seconds / std::max(1, preview->rowCount())};
}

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
        for (const EffectMixItem &item : blockOn(EffectMix::list())) {
            const EffectMix mix = blockOn(EffectMix::read(item.id));
            if (mix.layers().size() == 3) threeLayers = mix;
        }
        if (threeLayers.layers().size() != 3) throw std::runtime_error("no three-layer mix in the library");
        Scene scene = blockOn(Scene::create(QStringLiteral("Bench"), blockOn(EffectColorScheme::readAll()).front()));
        for (int i = 0; i < kFixtures; ++i) {
            const QString id = QStringLiteral("wled-bench%1").arg(i, 2, 10, QChar(u'0'));
            blockOn(FixtureDevice(id, QStringLiteral("Strip %1").arg(i + 1, 2, 10, QChar(u'0')), QStringLiteral("WLED"),
                                  kLights, 60, FixtureHealth_Ok{}, QString(), {})
                        .add());
            scene = blockOn(scene.addFixture(id));
            scene = blockOn(scene.updateFixtureEffectMix(id, threeLayers.duplicate()));
        }
        blockOn(scene.write());
        blockOn(Scene::activateById(scene.id()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot set up the engine: %s\n", e.what());
        return 1;
    }

    QWidget window;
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
    runFor(1000); // warm-up
    std::vector<double> shown, hidden, fpsShown;
    for (int round = 0; round < kRounds; ++round) {
        preview->setVisible(true);
        runFor(300);
        const Measured a = measure(preview);
        shown.push_back(a.cpuShare);
        fpsShown.push_back(a.framesPerStrip);
        preview->setVisible(false);
        runFor(300);
        hidden.push_back(measure(preview).cpuShare);
    }
    std::printf("scene editor, %d fixtures x %d lights (preview strips of %d lights), 3-layer mix each, live\n",
                kFixtures, kLights,
                preview->strip(0) && preview->strip(0)->fixed() ? preview->strip(0)->fixed()->numLights() : 0);
    std::printf("  previews shown : UI thread %.1f %% of one core (median of %d x %d ms), %.1f frames/s a strip\n",
                100 * median(shown), kRounds, kWindowMs, median(fpsShown));
    std::printf("  previews hidden: UI thread %.1f %% of one core\n", 100 * median(hidden));
    return 0;
}
