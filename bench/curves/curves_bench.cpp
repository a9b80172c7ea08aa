// A curve editor the size of a filter's tool panel at 60 Hz, over the live band history
// (EQ binding: each frame goes into the signal history, whose notifier repaints the
// plot) and, in the same run as the baseline, over the plain background (beat binding,
// repainted by hand at the same rate). Two kinds of repaint are timed: the audio
// frame's, and the pointer's (a hover that moves the "+" anchor on and off the line,
// between two frames). Per repaint it measures the UI thread's time from the frame or
// the pointer move to the end of the repaint, and prints median and p95.
//   bench_curves [frames per case, default 600]
#include "data/signal_data.h"
#include "theme/app_theme.h"
#include "widgets/curve_editor.h"
#include "widgets/filter_background.h"

#include "scripted_engine_api.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QVBoxLayout>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace gl;

namespace {

SignalData grooveFrame(uint64_t n) {
    const double kick = 95 * std::exp(-double(n % 30) / 6.0);
    const double hat = 55 * std::exp(-double(n % 15) / 3.0);
    const FourBandEq bands(12 + hat, 30 + 10 * std::sin(n * 0.2), 20 + kick / 2, 8 + kick);
    return SignalData(n, makeSharedList<uint64_t>(), makeSharedList<uint64_t>(), bands, bands, bands, bands, bands,
                      bands, FourBandEq(90, 90, 90, 110));
}

// Counts the repaints of the plot layer, so a frame is only timed once it was painted.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The engine's sampling of a curve, answered at once with straight lines between the keys.
void answerWithStraightLines(test::ScriptedEngineApi &engine) {
    engine.answer(&EngineApi::apiTransformCurveInterpolate,
                  [](const Curve &curve, double, double, uint32_t) -> QCoro::Task<std::vector<Sample>> {
        std::vector<Sample> out;
        const auto &k = curve.field0();
        for (int i = 0; i < 100; ++i) {
            const double t = i / 99.0;
            double v = k.empty() ? t : k[0].value;
            for (size_t j = 0; j + 1 < k.size(); ++j)
                if (t >= k[j].t && t <= k[j + 1].t && k[j + 1].t > k[j].t)
                    v = k[j].value + (k[j + 1].value - k[j].value) * (t - k[j].t) / (k[j + 1].t - k[j].t);
            out.push_back(Sample{t, v});
        }
        co_return out;
    });
}

// The UI thread's own CPU time, without the time it waits for the rasteriser's threads.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::max(1.0, std::ceil(double(v.size()) * q))) - 1)];
}

enum class Repaint { audioFrame, pointer };

// Every timed repaint of one case, over all rounds.
struct Samples {
    std::vector<double> wall, cpu;
};

void runCase(SignalHistoryState &history, const Binding &binding, Repaint what, int frames, uint64_t &frame,
             Samples &out) {
    QWidget window;
    window.resize(500, 265);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    const Curve curve(ReadOnlyList<Key>({Key{0, 0.1, Interpolation_Bezier{0.1}}, Key{0.35, 0.8, Interpolation_Cosine{}},
                                         Key{0.6, 0.45, Interpolation_Linear{}}, Key{1, 0.3, Interpolation_Linear{}}}));
    auto *editor = new CurveEditor(CurveEditorConfig{"Opacity", "Low", curve, {}, std::nullopt, false, kPlotInsets,
                                                     binding},
                                   history, &window);
    layout->addWidget(editor);
    PaintCounter counter;
    editor->background()->installEventFilter(&counter);
    window.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    const bool band = FilterBackground::showsBand(binding);
    auto nextFrame = [&] {
        history.addFrame(grooveFrame(++frame));
        if (!band) editor->background()->update(); // the same repaint without the band
    };
    // On the line between the last two keys (a "+" shows there) and well above it.
    const QPointF onLine = plotToWidget(QPointF(0.8, 0.375), QSizeF(editor->size()));
    const QPointF offLine = plotToWidget(QPointF(0.8, 0.9), QSizeF(editor->size()));
    QElapsedTimer pace;
    pace.start();
    const auto period = std::chrono::nanoseconds(16'666'667);
    for (int i = 0; i < frames; ++i) {
        if (what == Repaint::pointer) {
            nextFrame();
            QCoreApplication::sendPostedEvents(); // the frame's own repaint, not timed here
        }
        const int paintsBefore = counter.paints;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        if (what == Repaint::audioFrame) {
            nextFrame();
        } else {
            const QPointF at = i % 2 ? offLine : onLine;
            QMouseEvent move(QEvent::MouseMove, at, editor->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(editor, &move);
        }
        QCoreApplication::sendPostedEvents(); // the update request: the repaint itself
        const auto end = std::chrono::steady_clock::now();
        const double cpuEnd = threadCpuMs();
        if (counter.paints > paintsBefore) {
            out.wall.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            out.cpu.push_back(cpuEnd - cpuStart);
        }
        QCoreApplication::processEvents();
        const auto due = period * (i + 1);
        const auto left = due - std::chrono::nanoseconds(pace.nsecsElapsed());
        if (left.count() > 0) QThread::usleep(std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    }
}

double loadAverage() {
    double one = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1;
        std::fclose(f);
    }
    return one;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    AppMaterial::install(app);
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 600;
    if (!shaderRenderingAvailable()) {
        std::fprintf(stderr, "no OpenGL: the band history cannot be drawn\n");
        return 1;
    }
    test::ScriptedEngineApi engine; // no live frames: the history is filled by hand
    engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [] { return EngineStream<SignalData>(); });
    answerWithStraightLines(engine);
    SignalHistoryState::Sources sources;
    sources.loadProgram = defaultProgramLoader();
    SignalHistoryState history(nullptr, sources);
    uint64_t frame = 0;
    for (int i = 0; i < 600; ++i) history.addFrame(grooveFrame(++frame)); // a full-looking history

    struct Case {
        const char *name;
        Binding binding;
        Repaint what;
        Samples samples;
    };
    std::vector<Case> cases{
        {"audio frame, over the live band  ", Binding_EqLow{EqBindingOption::average1}, Repaint::audioFrame, {}},
        {"audio frame, over plain black    ", Binding_Beat{}, Repaint::audioFrame, {}},
        {"pointer move, over the live band ", Binding_EqLow{EqBindingOption::average1}, Repaint::pointer, {}},
        {"pointer move, over plain black   ", Binding_Beat{}, Repaint::pointer, {}},
    };
    const double loadBefore = loadAverage();
    // Interleaved rounds, so drift of the machine touches every case alike.
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round)
        for (Case &c : cases) runCase(history, c.binding, c.what, frames / kRounds, frame, c.samples);

    std::printf("curve editor 500x265 at 60 Hz, %d frames per case (UI-thread ms per repaint; load %.1f to %.1f)\n",
                frames, loadBefore, loadAverage());
    for (const Case &c : cases)
        std::printf("  %s median %.3f  p95 %.3f  (thread CPU median %.3f, p95 %.3f; %zu repaints)\n", c.name,
                    percentile(c.samples.wall, 0.5), percentile(c.samples.wall, 0.95), percentile(c.samples.cpu, 0.5),
                    percentile(c.samples.cpu, 0.95), c.samples.wall.size());
    const double bandP95 = percentile(cases[0].samples.wall, 0.95);
    const double plainP95 = percentile(cases[1].samples.wall, 0.95);
    std::printf("  audio frame over the band: p95 %.3f ms (goal <= 2 ms), %.2fx the plain background's p95\n", bandP95,
                plainP95 > 0 ? bandP95 / plainP95 : 0.0);
    return 0;
}
