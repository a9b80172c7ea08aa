// The shader warm-up runs beside the GUI thread without holding it: while it runs,
// programs load at once and draw nothing; when it ends they draw, the ones it did not
// warm up included. A process of its own, since the warm-up happens once per process.
#include "core/async.h"
#include "graphics/shader_image.h"
#include "preview_fakes.h"
#include "screen_checks.h"
#include "../waits.h"

#include <QApplication>

using namespace gl;
using namespace previewfakes;

namespace {

QCoro::Task<void> warmUp(bool &settled) {
    const QStringList assets{QStringLiteral("shaders/signal_graph.frag")};
    co_await gl::warmUpShaderRendering(assets);
    settled = true;
}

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

        QTRY_VERIFY_WITH_TIMEOUT(settled, test::kHangGuardMs);
        if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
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
