// The shader warm-up runs beside the GUI thread without holding it: while it runs,
// programs load at once and draw nothing; when it ends they draw, the ones it did not
// warm up included, and preview strips whose frames came meanwhile show their colours
// with the next frame, of the same colours. A process of its own, since the warm-up
// happens once per process.
#include "core/async.h"
#include "graphics/shader_image.h"
#include "preview_fakes.h"
#include "screen_checks.h"

#include <QApplication>
#include <QTest>

using namespace gl;
using namespace previewfakes;

namespace {

QCoro::Task<void> warmUp(bool &settled) {
    const QStringList assets{QStringLiteral("shaders/signal_graph.frag")};
    co_await gl::warmUpShaderRendering(assets);
    settled = true;
}

// Two strips on black, one drawing itself and one in a batch.
struct TwoStrips {
    FakeClock clock;
    PreviewScript engine;
    std::shared_ptr<PreviewStripBatch> batch = std::make_shared<PreviewStripBatch>(true);
    QWidget window;
    std::vector<PreviewFixtureFixed *> strips;
    TwoStrips() {
        engine.clock = &clock;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        for (int k = 0; k < 2; ++k) {
            PreviewSources sources = engine.sources();
            sources.loadProgram = [](const QString &asset) { return FragmentProgram::load(asset); };
            if (k == 1) sources.batch = batch;
            strips.push_back(new PreviewFixtureFixed(withEffect("a"), 100, sources, &window));
            strips.back()->move(0, 40 * k);
        }
        window.resize(100, 80);
        window.show();
    }
    void frame() {
        for (auto &preview : engine.previews) preview->frames->add(frameOf({{250, 200, 0}, {250, 200, 0}, {250, 200, 0}, {250, 200, 0}}));
    }
    bool lit(int k) { return qGray(onScreen(&window, strips[size_t(k)]).pixel(12, 10)) > 60; }
};

} // namespace

class TstGraphicsWarmup : public QObject {
    Q_OBJECT
private slots:
    void drawsAreSkippedUntilTheWarmupHandsOver() {
        bool settled = false;
        auto warming = warmUp(settled);
        if (settled) QSKIP("the warm-up settled at once (no OpenGL here)");

        // Meanwhile: immediate, and nothing drawn.
        QVERIFY(!gl::shaderRenderingAvailable());
        auto warmed = FragmentProgram::load(QStringLiteral("shaders/signal_graph.frag"));
        auto other = FragmentProgram::load(QStringLiteral("shaders/light_strip_preview.frag"));
        QVERIFY(!warmed->compiled() && !other->compiled());
        QCOMPARE(warmed->floatCount(), 3);
        QVERIFY(FragmentShader(warmed).render(QSize(16, 16)).isNull());
        QVERIFY_THROWS_EXCEPTION(gl::ShaderLoadError, FragmentProgram::load(QStringLiteral("shaders/none.frag")));
        TwoStrips strips;
        QVERIFY(QTest::qWaitForWindowExposed(&strips.window));
        QCOMPARE(strips.engine.previews.size(), size_t(2));
        strips.frame();
        QCoreApplication::processEvents();

        QTRY_VERIFY_WITH_TIMEOUT(settled, 30000);
        if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
        QVERIFY(!strips.lit(0) && !strips.lit(1));
        strips.frame();
        strips.clock.advance(PreviewStripBatch::kGatherMs);
        QTRY_VERIFY(strips.lit(0));
        QTRY_VERIFY(strips.lit(1));
        // The same programs, now compiled: the warmed one by the worker, the other on the GUI thread.
        QVERIFY(FragmentProgram::load(QStringLiteral("shaders/signal_graph.frag")) == warmed);
        QVERIFY(warmed->compiled() && other->compiled());
        for (const auto &program : {warmed, other}) {
            FragmentShader shader(program);
            shader.setFloat(0, 16);
            shader.setFloat(1, 16);
            QVERIFY2(!shader.render(QSize(16, 16)).isNull(), qPrintable(program->name()));
        }
    }
};

QTEST_MAIN(TstGraphicsWarmup)
#include "tst_graphics_warmup.moc"
