/*
 * Times the effect mix page over the real engine library: one slider step up to the finished
 * repaint, and the opening of a mix with its tiles expanded. Both cases take a mix from mixOf and
 * show it through OpenEditor in one shared window, pumping events until the layer editors are
 * ready. They clock themselves, so building the mix and running deferred deletions stay out of the
 * figures. The engine must be initialised first, since mixOf blocks on engine calls.
 */
#include "data/app_nav.h"
#include "core/async.h"
#include "data/signal_data.h"
#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/initialize.h"
#include "engine/api/transform.h"
#include "engine/engine_lib.h"
#include "pages/effect_mix_editor/effect_mix_editor.h"
#include "pages/effect_mix_editor/effect_mix_pane.h"
#include "pages/effect_mix_editor/layer_editor.h"
#include "theme/app_theme.h"
#include "widgets/effect_parameter_editors.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace gl;

namespace {

struct Window {
    QWidget window;
    OverlayHost *host;
    Window() {
        new AppNavigation(&window);
        new SignalHistoryState(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(&window);
        layout->addWidget(host);
        window.resize(1280, 800);
        window.show();
    }
};

// Kept until the process ends: its widgets must not outlive the application object.
Window &window() {
    // Built on the first call, which must come after main has made the QApplication, because a
    // QWidget needs one.
    static Window *w = new Window;
    return *w;
}

// Rechecks the condition after each batch of events, about 5 ms at the longest. There is no time
// limit, so events must be able to make it true.
void spinUntil(const std::function<bool()> &done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// main never enters exec(), and processEvents alone leaves deleteLater requests pending; sending
// this event type explicitly carries them out.
void dropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A library effect of three numbers, and a mix of `layers` layers running copies of it,
// each with two filters.
EffectMix mixOf(int layers) {
    // Initialised once per process, so later mixes embed the same written effect instead of
    // writing another.
    static const Effect library = [] {
        const Effect e = Effect::create().copyWith(
            std::nullopt, std::nullopt, QStringLiteral("Bench"), EffectRuntime::javascript,
            QStringLiteral("function render(frame) { const l = []; for (let i = 0; i < frame.count; i++) "
                           "l.push([frame.params.a * 255, frame.params.b * 255, frame.params.c * 255]); return l; }"),
            ReadOnlyList<EffectParameter>({EffectParameter(EffectParameter_Float{QStringLiteral("a"), 0.5, 0, 1}),
                                           EffectParameter(EffectParameter_Float{QStringLiteral("b"), 0.5, 0, 1}),
                                           EffectParameter(EffectParameter_Float{QStringLiteral("c"), 0.5, 0, 1})}));
        blockOn(e.write());
        return e;
    }();
    const Curve curve(ReadOnlyList<Key>({Key{0, 0.2, Interpolation_Linear{}}, Key{1, 1, Interpolation_Linear{}}}));
    std::vector<Layer> list;
    for (int i = 0; i < layers; ++i)
        list.emplace_back(QStringLiteral("Layer %1").arg(i + 1), blockOn(library.embed()),
                          ReadOnlyList<LayerTransform>(
                              {LayerTransform(curve, CurveParameters_Custom{}, Binding_Beat{}, Target::opacity),
                               LayerTransform(curve, CurveParameters_Custom{}, Binding_EqLow{EqBindingOption::instant},
                                              Target::brightness)}),
                          Blend::screen);
    return EffectMix(EffectMix::create().id(), QStringLiteral("Bench"), ReadOnlyList<Layer>(std::move(list)),
                     std::nullopt, std::nullopt);
}

struct OpenEditor {
    EffectMixEditor *editor;
    explicit OpenEditor(const EffectMix &mix) {
        editor = new EffectMixEditor(EffectMixEditorConfig{mix, EffectColorScheme::create(),
                                                           [this](const EffectMix &m) {
                                                               // Feeds the changed mix straight back into the page,
                                                               // keeping the rest of its config, this callback
                                                               // included.
                                                               EffectMixEditorConfig c = editor->config();
                                                               c.effectMix = m;
                                                               editor->setConfig(std::move(c));
                                                           }});
        window().host->replacePages(editor);
        for (int i = 0; i < editor->pane()->tileCount(); ++i) editor->pane()->toggleTile(i);
        // Tiles get their choosers through later events, so a repaint before this wait could show
        // unfinished editors.
        spinUntil([&] {
            for (int i = 0; i < editor->pane()->tileCount(); ++i) {
                LayerEditor *layer = editor->pane()->tile(i)->editor();
                if (!layer || !layer->effectChooser()) return false;
            }
            return true;
        });
        window().window.repaint();
    }
};

// One step of the first layer's first slider: the layer editor, the pane, the page's
// core and every expanded editor see the new mix; then the page is painted.
void BM_SliderStepToPainted(benchmark::State &state) {
    OpenEditor open(mixOf(int(state.range(0))));
    // Fetched once and used for every step, so the layer editor must keep this widget when a new
    // mix comes in.
    auto *slider =
        qobject_cast<EffectParameterNumeric *>(open.editor->pane()->tile(0)->editor()->parameterEditor(0)->valueEditor());
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Steps run from 0.1 (step 0) to about 0.892 (step 96), then start again at 0.1; two steps
        // in a row never pass the same value.
        slider->slide(0.1 + 0.8 * ((step++ % 97) / 97.0));
        window().window.repaint();
        // Manual times are in seconds: 2,500,000 ns becomes 0.0025.
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    }
    state.counters["undo"] = double(open.editor->core().undoList().size());
    dropDeleted();
}

// The editor built on a mix and every tile expanded, until each layer editor has the
// library's effects and the page is painted.
void BM_OpenAndExpandAll(benchmark::State &state) {
    const EffectMix mix = mixOf(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The clock also covers replacing the page left by the previous iteration; deletions still
        // pending are run after the time is taken.
        OpenEditor open(mix);
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        dropDeleted();
    }
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTemporaryDir dataDir;
    // Set before the engine starts, so the benchmark's effect is written to a temporary directory
    // that is removed when main returns.
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("GLIMMERLOOM_ENGINE_DIR")) qputenv("GLIMMERLOOM_ENGINE_DIR", GL_BENCH_ENGINE_DIR);
    blockOn(EngineLib::instance().init());
    AppMaterial::install(app);
    blockOn(initializeEngine());

    // The arguments are layer counts. UseManualTime makes the library report the SetIterationTime
    // values instead of timing the whole loop body.
    benchmark::RegisterBenchmark("SliderStepToPainted", BM_SliderStepToPainted)
        ->Arg(3)
        ->Arg(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OpenAndExpandAll", BM_OpenAndExpandAll)
        ->Arg(3)
        ->Arg(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
