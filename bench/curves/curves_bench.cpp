// A curve editor the size of a filter's tool panel, repainted once per audio frame at
// 60 Hz: over the live band history (EQ binding: the frame goes into the signal history,
// whose notifier repaints the plot) and, in the same run, over the plain background (beat
// binding, repainted by hand at the same rate). Per frame it measures the UI thread's time
// from handing over the frame to the end of the repaint, and prints median and p95.
//   bench_curves [frames per case, default 600]
#include "data/signal_data.h"
#include "theme/app_theme.h"
#include "widgets/curve_editor.h"
#include "widgets/filter_background.h"

#include <QApplication>
#include <QElapsedTimer>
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

CurveSources straightLines() {
    CurveSources s;
    s.interpolate = [](const Curve &curve) -> QCoro::Task<std::vector<Sample>> {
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
    };
    return s;
}

// The UI thread's own CPU time, without the time it waits for the rasteriser's threads.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Figures {
    double median = 0, p95 = 0, cpuMedian = 0;
    int paints = 0;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::max(1.0, std::ceil(double(v.size()) * q))) - 1)];
}

Figures runCase(SignalHistoryState &history, const Binding &binding, int frames, uint64_t &frame) {
    QWidget window;
    window.resize(500, 265);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    const Curve curve(ReadOnlyList<Key>({Key{0, 0.1, Interpolation_Bezier{0.1}}, Key{0.35, 0.8, Interpolation_Cosine{}},
                                         Key{0.6, 0.45, Interpolation_Linear{}}, Key{1, 0.3, Interpolation_Linear{}}}));
    auto *editor = new CurveEditor(CurveEditorConfig{"Opacity", "Low", curve, {}, std::nullopt, false, kPlotInsets,
                                                     binding},
                                   history, &window, straightLines());
    layout->addWidget(editor);
    PaintCounter counter;
    editor->background()->installEventFilter(&counter);
    window.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    const bool band = FilterBackground::showsBand(binding);
    std::vector<double> times, cpu;
    QElapsedTimer pace;
    pace.start();
    const auto period = std::chrono::nanoseconds(16'666'667);
    for (int i = 0; i < frames; ++i) {
        const int paintsBefore = counter.paints;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        history.addFrame(grooveFrame(++frame));
        if (!band) editor->background()->update(); // the same repaint without the band
        QCoreApplication::sendPostedEvents();      // the update request: the repaint itself
        const auto end = std::chrono::steady_clock::now();
        const double cpuEnd = threadCpuMs();
        if (counter.paints > paintsBefore) {
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            cpu.push_back(cpuEnd - cpuStart);
        }
        QCoreApplication::processEvents();
        const auto due = period * (i + 1);
        const auto left = due - std::chrono::nanoseconds(pace.nsecsElapsed());
        if (left.count() > 0) QThread::usleep(std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    }
    Figures f;
    f.paints = int(times.size());
    f.median = percentile(times, 0.5);
    f.p95 = percentile(times, 0.95);
    f.cpuMedian = percentile(cpu, 0.5);
    return f;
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
    SignalHistoryState::Sources sources;
    sources.loadProgram = defaultProgramLoader();
    sources.openStream = [] { return EngineStream<SignalData>(); };
    SignalHistoryState history(nullptr, sources);
    uint64_t frame = 0;
    for (int i = 0; i < 600; ++i) history.addFrame(grooveFrame(++frame)); // a full-looking history

    // Alternating halves, so drift of the machine touches both cases alike.
    Figures band{}, plain{};
    const Binding low = Binding_EqLow{EqBindingOption::average1};
    const Binding beat = Binding_Beat{};
    std::vector<double> bandMedians, bandP95, plainMedians, plainP95, bandCpu, plainCpu;
    for (int round = 0; round < 2; ++round) {
        const Figures b = runCase(history, low, frames / 2, frame);
        const Figures p = runCase(history, beat, frames / 2, frame);
        bandMedians.push_back(b.median);
        bandP95.push_back(b.p95);
        plainMedians.push_back(p.median);
        plainP95.push_back(p.p95);
        bandCpu.push_back(b.cpuMedian);
        plainCpu.push_back(p.cpuMedian);
        band.paints += b.paints;
        plain.paints += p.paints;
    }
    auto mean = [](const std::vector<double> &v) { return (v[0] + v[1]) / 2; };
    std::printf("curve editor 500x265 at 60 Hz, %d frames per case (UI-thread ms per frame)\n", frames);
    std::printf("  over the live band history: median %.3f  p95 %.3f  (thread CPU median %.3f; %d repaints)\n",
                mean(bandMedians), mean(bandP95), mean(bandCpu), band.paints);
    std::printf("  over the plain background:  median %.3f  p95 %.3f  (thread CPU median %.3f; %d repaints)\n",
                mean(plainMedians), mean(plainP95), mean(plainCpu), plain.paints);
    return 0;
}
