#include "core/async.h"
#include "data/signal_data.h"
#include "widgets/signal_graph.h"
#include "widgets/preview_fixture.h"

#include "scripted_engine_api.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace gl;

namespace {

std::shared_ptr<FragmentProgram> interfaceOf(const QString &asset) {
    QFile file(":/" + asset);
    file.open(QIODevice::ReadOnly);
    return FragmentProgram::interfaceOnly(asset, QString::fromUtf8(file.readAll()));
}

std::vector<SignalData> frames(size_t count) {
    std::vector<SignalData> out;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i);
        auto b = [&](double k) { return FourBandEq(50 + 40 * std::sin(t * k), 30 + 20 * std::cos(t * k), 70, 90); };
        out.emplace_back(i, makeSharedList<uint64_t>(i % 30 == 0 ? std::vector<uint64_t>{i} : std::vector<uint64_t>{}),
                         makeSharedList<uint64_t>(), b(0.1), b(0.2), b(0.3), b(0.4), b(0.5), b(0.6),
                         FourBandEq(100, 100, 100, 100));
    }
    return out;
}

// One analysis frame: shift the eight histories, write the new pixels, make and bind
// the eight images, notify. Programs are interface-only: drawing is measured apart.
void BM_SignalHistoryFrame(benchmark::State &state) {
    EngineStream<SignalData> stream;
    test::ScriptedEngineApi engine;
    engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [&] { return stream; });
    SignalHistoryState history(nullptr, {interfaceOf});
    const auto input = frames(256);
    size_t i = 0;
    for (auto _ : state) {
        history.addFrame(input[i++ & 255]);
        benchmark::DoNotOptimize(history.signalImage().constBits());
    }
}
BENCHMARK(BM_SignalHistoryFrame);

ReplyValue bandsReply(const FourBandEq &b) {
    return ReplyValue::fromList({ReplyValue::fromDouble(b.high()), ReplyValue::fromDouble(b.midHigh()),
                                 ReplyValue::fromDouble(b.midLow()), ReplyValue::fromDouble(b.low())});
}

ReplyValue uint64sReply(const SharedList<uint64_t> &values) {
    TypedList list;
    list.kind = GL_TYPED_UINT64;
    list.count = values ? int64_t(values->size()) : 0;
    if (values) list.bytes = QByteArray(reinterpret_cast<const char *>(values->data()), qsizetype(values->size() * 8));
    return ReplyValue::fromTyped(std::move(list));
}

ReplyValue signalReply(const SignalData &d) {
    return ReplyValue::fromList({ReplyValue::fromInt(int64_t(d.frame())), uint64sReply(d.beats()),
                                 uint64sReply(d.downbeats()), bandsReply(d.instant()), bandsReply(d.average1()),
                                 bandsReply(d.average2()), bandsReply(d.average3()), bandsReply(d.average4()),
                                 bandsReply(d.average5()), bandsReply(d.reference())});
}

// The same with the item's decoding from the reply tree, which also runs on the UI
// thread when the stream's port is drained: the whole UI-thread cost of one frame.
void BM_SignalHistoryFrameDecoded(benchmark::State &state) {
    EngineStream<SignalData> stream;
    test::ScriptedEngineApi engine;
    engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [&] { return stream; });
    SignalHistoryState history(nullptr, {interfaceOf});
    std::vector<ReplyValue> input;
    for (const auto &f : frames(256)) input.push_back(signalReply(f));
    size_t i = 0;
    for (auto _ : state) {
        history.addFrame(SignalData::decode(input[i++ & 255]));
        benchmark::DoNotOptimize(history.signalImage().constBits());
    }
}
BENCHMARK(BM_SignalHistoryFrameDecoded);

class BenchPreview final : public FixturePreview {
public:
    QCoro::Task<void> runEffect(const Effect &) override { co_return; }
    QCoro::Task<void> runEffectMix(const EffectMix &) override { co_return; }
    QCoro::Task<void> setColorScheme(const EffectColorScheme &) override { co_return; }
    QCoro::Task<void> deleteOnEngine() override { co_return; }
    EngineStream<LightData> stream() override {
        EngineStream<LightData> s;
        frames = s.state();
        return s;
    }
    void dispose() override { disposed = true; }
    bool isDisposed() const override { return disposed; }
    std::shared_ptr<EngineStream<LightData>::State> frames;
    bool disposed = false;
};

// One preview frame of 1000 lights as the stream delivers it: the frame image and the
// repaint request.
void BM_PreviewFrame1000Lights(benchmark::State &state) {
    std::shared_ptr<BenchPreview> preview;
    test::ScriptedEngineApi engine;
    engine.answer(&EngineApi::apiFixturePreviewFixturePreviewCreate,
                  [&](int64_t) -> QCoro::Task<std::shared_ptr<FixturePreview>> {
                      auto made = std::make_shared<BenchPreview>();
                      preview = made;
                      co_return made;
                  });
    PreviewSources sources;
    PreviewFixtureConfig config;
    PreviewFixtureFixed widget(config, 20020, sources); // 1000 lights of 20 pixels
    QCoreApplication::processEvents();
    if (!preview || widget.numLights() != 1000) {
        state.SkipWithError("the preview did not start");
        return;
    }
    std::vector<LightData> input;
    for (int f = 0; f < 16; ++f) {
        std::vector<RgbColor> colors;
        for (int i = 0; i < 1000; ++i) colors.push_back(RgbColor{(i * 7 + f) & 255, (i * 3) & 255, f * 16});
        input.push_back(LightData{makeSharedList(std::move(colors))});
    }
    size_t i = 0;
    if (state.range(0) == 0) {
        for (auto _ : state) {
            preview->frames->add(input[i++ & 15]);
            benchmark::DoNotOptimize(widget.image().constBits());
        }
        return;
    }
    // With the item's decoding from the reply tree, as the port drains it on the UI thread.
    std::vector<ReplyValue> replies;
    for (const LightData &frame : input) {
        std::vector<ReplyValue> colors;
        for (const RgbColor &c : *frame.colors)
            colors.push_back(ReplyValue::fromList(
                {ReplyValue::fromInt(c.r), ReplyValue::fromInt(c.g), ReplyValue::fromInt(c.b)}));
        std::vector<ReplyValue> record;
        record.push_back(ReplyValue::fromList(std::move(colors)));
        replies.push_back(ReplyValue::fromList(std::move(record)));
    }
    for (auto _ : state) {
        preview->frames->add(LightData::decode(replies[i++ & 15]));
        benchmark::DoNotOptimize(widget.image().constBits());
    }
}
// 0: the frame as decoded; 1: decoding included.
BENCHMARK(BM_PreviewFrame1000Lights)->Arg(0)->Arg(1);

// The status graph on the CPU per frame: one frame in, the newest columns and the faded
// edges drawn again (what each idle frame costs the UI thread before Qt paints it).
void BM_RasterSignalGraphFrame(benchmark::State &state) {
    EngineStream<SignalData> stream;
    test::ScriptedEngineApi engine;
    engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [&] { return stream; });
    SignalHistoryState history(nullptr, {interfaceOf});
    const auto input = frames(256);
    for (const auto &f : input) history.addFrame(f);
    SignalGraphRaster raster;
    const QSize size(int(state.range(0)), int(state.range(1)));
    (void)raster.render(history, size, 1.0, 10, 10);
    size_t i = 0;
    for (auto _ : state) {
        history.addFrame(input[i++ & 255]);
        benchmark::DoNotOptimize(raster.render(history, size, 1.0, 10, 10).constBits());
    }
}
BENCHMARK(BM_RasterSignalGraphFrame)->Args({250, 35})->Unit(benchmark::kMicrosecond);

// For reference: drawing the shaders with OpenGL (llvmpipe under Xvfb here).
void BM_RenderSignalGraph(benchmark::State &state) {
    if (!shaderRenderingAvailable()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    EngineStream<SignalData> stream;
    test::ScriptedEngineApi engine;
    engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [&] { return stream; });
    SignalHistoryState history(nullptr);
    for (const auto &f : frames(256)) history.addFrame(f);
    const QSize size(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        QImage image = history.getSignalGraphShader(QSizeF(size))->render(size);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RenderSignalGraph)->Args({250, 35})->Args({660, 120})->Unit(benchmark::kMicrosecond);

QImage stripLights() {
    QImage image(1000, 10, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    for (int i = 0; i < 1000; ++i) image.setPixelColor(i, 5, QColor::fromHsv(i % 360, 255, 255));
    return image;
}

// The preview strip as the application draws it, on the CPU.
void BM_DrawStrip1000Lights(benchmark::State &state) {
    const QImage image = stripLights();
    LightStripRaster raster;
    QImage out;
    for (auto _ : state) {
        raster.draw(image.constScanLine(5), 1000, QSize(int(state.range(0)), 20), 1, false, out);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_DrawStrip1000Lights)->Arg(1920)->Arg(16000)->Unit(benchmark::kMicrosecond);

// For reference: the same picture from the strip shader with OpenGL (llvmpipe under Xvfb here).
void BM_RenderStrip1000Lights(benchmark::State &state) {
    if (!shaderRenderingAvailable()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    FragmentShader shader(FragmentProgram::load(QStringLiteral("shaders/light_strip_preview.frag")));
    const QImage image = stripLights();
    const QSize size(int(state.range(0)), 20);
    shader.setFloat(0, float(size.width()));
    shader.setFloat(1, 20);
    shader.setFloat(2, 1000);
    shader.setFloat(3, 10);
    shader.setImageSampler(0, image);
    for (auto _ : state) {
        QImage out = shader.render(size);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_RenderStrip1000Lights)->Arg(1920)->Arg(16000)->Unit(benchmark::kMicrosecond);

// What the signal history's start costs once per process: the offscreen OpenGL context
// and the bundled programs (the two graphs and the preview strip). Printed, not a benchmark: only the first time counts.
// By default the warm-up that the history uses (a worker thread), reporting how long it
// took and the longest the GUI thread's event loop stalled meanwhile; with
// GL_BENCH_SYNC_START=1 everything on the GUI thread, step by step.
void printStartCosts() {
    const QStringList assets{SignalHistoryState::kSignalGraphAsset, SignalHistoryState::kEqGraphAsset};
    QElapsedTimer timer;
    timer.start();
    if (qEnvironmentVariableIntValue("GL_BENCH_SYNC_START")) {
        const bool available = shaderRenderingAvailable();
        const qint64 context = timer.nsecsElapsed();
        if (!available) {
            std::printf("start: no OpenGL (%.2f ms to find out)\n", double(context) / 1e6);
            return;
        }
        FragmentProgram::load(assets[0]);
        const qint64 signal = timer.nsecsElapsed();
        FragmentProgram::load(assets[1]);
        const qint64 eq = timer.nsecsElapsed();
        std::printf("start on the GUI thread: OpenGL context %.2f ms, signal graph program %.2f ms, "
                    "band graph program %.2f ms\n",
                    double(context) / 1e6, double(signal - context) / 1e6, double(eq - signal) / 1e6);
        return;
    }
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticker.start();
    blockOn(warmUpShaderRendering(bundledShaderAssets()));
    const qint64 settled = timer.nsecsElapsed();
    longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
    timer.restart();
    FragmentProgram::load(assets[0]);
    FragmentProgram::load(assets[1]);
    const qint64 loads = timer.nsecsElapsed();
    std::printf("start with the warm-up: ready after %.2f ms, longest GUI stall %.2f ms, both loads then %.3f ms%s\n",
                double(settled) / 1e6, double(longestStall) / 1e6, double(loads) / 1e6,
                shaderRenderingAvailable() ? "" : " (no OpenGL)");
    if (!shaderRenderingAvailable()) return;
    // The driver may finish a program at its first draw.
    for (const QString &asset : assets) {
        FragmentShader shader(FragmentProgram::load(asset));
        timer.restart();
        shader.render(QSize(250, 35));
        const qint64 first = timer.nsecsElapsed();
        timer.restart();
        shader.render(QSize(250, 35));
        std::printf("first draw of %s at 250 x 35: %.2f ms (then %.2f ms)\n", qPrintable(asset), double(first) / 1e6,
                    double(timer.nsecsElapsed()) / 1e6);
    }
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    printStartCosts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
