/*
 * Measures how long the library page takes from a click to a painted list or editor, with the
 * engine's bare answer as a reference. The main function starts the engine on a temporary data
 * directory, fills it with the same number of effects, mixes and color schemes, and registers the
 * benchmarks by hand. The page benchmarks share one window, put a new page into its host, send
 * mouse events to real widgets and turn the event loop until the page reports that it is ready.
 * Each iteration sets its own time, so preparation stays out of the result; this relies on
 * UseManualTime at registration.
 */
#include "data/app_nav.h"
#include "core/async.h"
#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "pages/library/color_schemes.h"
#include "pages/library/effects.h"
#include "pages/library/library.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/app_tabs.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace gl;

namespace {

// One library per size, each in its own data directory: the engine opens it once, so
// the sizes run as separate processes (--benchmark_filter=/10$ or /1000$).
void seed(int perKind) {
    // The number is padded to four digits, so 7 becomes "Item 0007" and the names sort as text in
    // numeric order up to 9999. Every write is waited for, so the library is complete when seed
    // returns.
    for (int i = 0; i < perKind; ++i) {
        const QString name = QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0'));
        blockOn(Effect::create().copyWith(std::nullopt, std::nullopt, name).write());
        blockOn(EffectMix::create().copyWith(std::nullopt, name).write());
        blockOn(EffectColorScheme::create().copyWith(std::nullopt, name).write());
    }
}

// The frame around the page, at one fixed size so that runs paint the same area. The layout makes
// host a child of window, which therefore owns it.
struct Window {
    QWidget window;
    OverlayHost *host;
    Window() {
        new AppNavigation(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(&window);
        layout->addWidget(host);
        window.resize(1280, 800);
        window.show();
    }
};

// Built on the first call, which comes after main has created the QApplication; Qt does not allow
// a widget before that, so this can't be a plain global.
Window &window() {
    static Window w;
    return w;
}

// Polls without sleeping, so no wake-up delay enters the measured time. There is no time limit:
// done has to become true through event handling alone.
void spinUntil(const std::function<bool()> &done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Pages and rows left behind are deleted as the application's event loop would.
void dropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Gives null while the page has no current tab or the tab is of another type, which is why callers
// test the result before calling isListed.
LibraryTab *currentTab(Library *page) { return qobject_cast<LibraryTab *>(page->currentTab()); }

// Sends press and release to the middle of the widget directly, without the event queue, so
// handlers have run by the time it returns. The release reports no held button, as a real one
// does.
void click(QWidget *widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

// What the rail does on a click: the page built afresh in place of the old one, then
// its first tab's list read and painted.
void BM_RailClickToListPainted(benchmark::State &state) {
    Window &w = window();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *page = new Library(w.host);
        w.host->replacePages(page);
        spinUntil([&] { return currentTab(page) && currentTab(page)->isListed(); });
        // repaint draws at once, where update would only queue the work, so painting falls inside
        // the timed span.
        w.window.repaint();
        // Manual time is given in seconds: 25,000,000 ns becomes 0.025 and is reported as 25 ms.
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        state.counters["rows"] = currentTab(page)->listPanel()->rowCount();
        // No exec() is running here, so deferred deletions can stay queued and old pages pile up.
        // Clearing them after the time is set keeps their cost out of it.
        dropDeleted();
    }
}

// A tab click (no guard set) to the new tab's list painted; 0 mixes, 1 effects, 2 schemes.
void BM_TabClickToListPainted(benchmark::State &state, int tab) {
    Window &w = window();
    auto *page = new Library(w.host);
    w.host->replacePages(page);
    // The index is checked as well as the list, since the tab being left is already listed and
    // would satisfy isListed alone.
    auto show = [&](int index) {
        click(page->tabBar()->tabWidget(index));
        spinUntil([&] { return page->tabController()->index() == index && currentTab(page) && currentTab(page)->isListed(); });
        w.window.repaint();
    };
    // Waits for the first tab's list before the loop, so that its loading does not run into the
    // first timed click.
    spinUntil([&] { return currentTab(page) && currentTab(page)->isListed(); });
    for (auto _ : state) {
        show(tab == 0 ? 1 : 0); // away first, not timed
        dropDeleted();
        QElapsedTimer clock;
        clock.start();
        show(tab);
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    }
}

// A row click to its editor painted, in the middle of the list.
void BM_RowClickToEditorPainted(benchmark::State &state, int tab) {
    Window &w = window();
    auto *page = new Library(w.host);
    w.host->replacePages(page);
    spinUntil([&] { return currentTab(page) && currentTab(page)->isListed(); });
    click(page->tabBar()->tabWidget(tab));
    spinUntil([&] { return page->tabController()->index() == tab && currentTab(page) && currentTab(page)->isListed(); });
    LibraryTab *shown = currentTab(page);
    const int rows = shown->listPanel()->rowCount();
    int i = 0;
    for (auto _ : state) {
        // Alternates between two neighbouring rows so that each click picks another row than the
        // last: 1,000 rows give 500, 501, 500. The modulo keeps a one-row list in range, but there
        // must be at least one row, which main ensures by seeding a positive number.
        AppListTile *tile = shown->listPanel()->rowTile((rows / 2 + (i++ % 2)) % rows);
        bool changed = false;
        // Connected before the click, so a signal sent during the click is not missed. The lambda
        // refers to this iteration's flag and so must be disconnected before the iteration ends.
        auto connection = QObject::connect(shown, &LibraryTab::editorChanged, [&] { changed = true; });
        QElapsedTimer clock;
        clock.start();
        click(tile);
        spinUntil([&] { return changed; });
        w.window.repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        QObject::disconnect(connection);
        dropDeleted();
    }
}

// For reference: the engine's answer alone, without the page.
template <typename Read>
void BM_EngineRead(benchmark::State &state, Read read) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(blockOn(read()).size());
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    }
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTemporaryDir dataDir;
    // Set before the engine is initialized, so that it is already in place then. The directory is
    // deleted when dataDir goes out of scope.
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("GLIMMERLOOM_ENGINE_DIR")) qputenv("GLIMMERLOOM_ENGINE_DIR", GL_BENCH_ENGINE_DIR);
    blockOn(EngineLib::instance().init());
    blockOn(initializeEngine());
    // The integer reader gives 0 for an unset or non-numeric variable, so those cases, zero and
    // negative numbers all fall back to 1,000 items of each kind.
    const int perKind = qEnvironmentVariableIntValue("GL_BENCH_ITEMS") > 0 ? qEnvironmentVariableIntValue("GL_BENCH_ITEMS") : 1000;
    seed(perKind);

    benchmark::RegisterBenchmark("RailClickToListPainted", BM_RailClickToListPainted)->UseManualTime()->Unit(benchmark::kMillisecond);
    // The last argument is passed on to the function as its tab index.
    benchmark::RegisterBenchmark("TabClickToListPainted/mixes", BM_TabClickToListPainted, 0)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TabClickToListPainted/effects", BM_TabClickToListPainted, 1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TabClickToListPainted/schemes", BM_TabClickToListPainted, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RowClickToEditorPainted/effects", BM_RowClickToEditorPainted, 1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RowClickToEditorPainted/schemes", BM_RowClickToEditorPainted, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EngineRead/mixes", BM_EngineRead<decltype(&EffectMix::list)>, &EffectMix::list)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EngineRead/effects", BM_EngineRead<decltype(&Effect::list)>, &Effect::list)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EngineRead/schemes", BM_EngineRead<decltype(&EffectColorScheme::readAll)>, &EffectColorScheme::readAll)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
