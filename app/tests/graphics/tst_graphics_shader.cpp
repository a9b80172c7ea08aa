// The shader layer: asset interfaces, the index-to-uniform mapping, sampler
// binding and image orientation of the offscreen renderer, every pixel of drawn bands
// read back where it belongs, and what the strip asset draws for a known frame.
#include "graphics/shader_image.h"
#include "screen_checks.h"

#include <QGuiApplication>
#include <QPainter>
#include "../waits.h"

#include <vector>

using gl::FragmentProgram;
using gl::FragmentShader;

class TstGraphicsShader : public QObject {
    Q_OBJECT
private slots:
    void assetInterfaces_data();
    void assetInterfaces();
    void missingAssetFails();
    void interfaceSkipsCommentsAndKeepsOrder();
    void uniformsSamplersAndOrientation();
    void freshImagesReachTheirOwnSamplers();
    void pixelRatioKeepsLogicalCoordinates();
    void compileErrorFails();
    void stripShowsEachLightInItsColour();
    void stripsDrawnTogetherAsAlone_data();
    void stripsDrawnTogetherAsAlone();
    void bandsReadBackExactly_data();
    void bandsReadBackExactly();
    void assetsDrawSomething_data();
    void assetsDrawSomething();
};

void TstGraphicsShader::assetInterfaces_data() {
    QTest::addColumn<QString>("asset");
    QTest::addColumn<int>("floats");
    QTest::addColumn<int>("samplers");
    QTest::newRow("signal graph") << "shaders/signal_graph.frag" << 3 << 2;
    QTest::newRow("band graph") << "shaders/eq_graph.frag" << 4 << 1;
    QTest::newRow("light strip") << "shaders/light_strip_preview.frag" << 6 << 1;
}

// The widgets address uniforms by index: the assets must declare exactly these.
void TstGraphicsShader::assetInterfaces() {
    QFETCH(QString, asset);
    QFETCH(int, floats);
    QFETCH(int, samplers);
    QFile file(":/" + asset);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(asset));
    QStringList f, s;
    FragmentProgram::parseInterface(QString::fromUtf8(file.readAll()), &f, &s);
    QCOMPARE(f.size(), floats);
    QCOMPARE(s.size(), samplers);
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    auto program = FragmentProgram::load(asset);
    QCOMPARE(program->floatCount(), floats);
    QCOMPARE(program->samplerCount(), samplers);
    QVERIFY(FragmentProgram::load(asset) == program); // cached
}

void TstGraphicsShader::missingAssetFails() {
    QVERIFY_THROWS_EXCEPTION(gl::ShaderLoadError, FragmentProgram::load("shaders/none.frag"));
}

void TstGraphicsShader::interfaceSkipsCommentsAndKeepsOrder() {
    QStringList f, s;
    FragmentProgram::parseInterface("// uniform float commented;\n"
                                    "uniform float b; uniform sampler2D img2;\n"
                                    "/* uniform float alsoCommented; */\n"
                                    "uniform highp float a;\nuniform vec2 notAFloat;\nuniform sampler2D img1;\n",
                                    &f, &s);
    QCOMPARE(f, QStringList({"b", "a"}));
    QCOMPARE(s, QStringList({"img2", "img1"}));
}

namespace {

// Float 0 and 1 go to red and green, sampler 1's texel (x, 0) to blue; the top
// half of the area gets alpha 1, the bottom half alpha 0.5 (fragPosition is top-down).
const char *kProbe = R"(
uniform float second;
uniform float first_; // declared second: index 1
uniform sampler2D unused;
uniform sampler2D probe;
out vec4 fragColor;
void main() {
    vec2 p = fragPosition();
    float b = texelFetch(probe, ivec2(int(p.x), 0), 0).r;
    float a = p.y < 4.0 ? 1.0 : 0.5;
    fragColor = vec4(second * a, first_ * a, b * a, a);
}
)";

QColor unpremultiplied(const QImage &image, int x, int y) {
    return QColor::fromRgba(image.convertToFormat(QImage::Format_ARGB32).pixel(x, y));
}

} // namespace

void TstGraphicsShader::uniformsSamplersAndOrientation() {
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    FragmentShader shader(FragmentProgram::fromSource("probe", kProbe));
    shader.setFloat(0, 1.0f);
    shader.setFloat(1, 0.5f);
    shader.setFloat(7, 3.0f); // out of range: ignored
    QImage texels(8, 1, QImage::Format_RGBA8888);
    for (int x = 0; x < 8; ++x) texels.setPixelColor(x, 0, QColor(x * 32, 0, 0, 255));
    shader.setImageSampler(1, texels);

    const QImage image = shader.render(QSize(8, 8));
    QCOMPARE(image.size(), QSize(8, 8));
    const QColor top = unpremultiplied(image, 3, 0);
    QCOMPARE(top.alpha(), 255);
    QCOMPARE(top.red(), 255);
    QVERIFY(qAbs(top.green() - 128) <= 1);
    QVERIFY(qAbs(top.blue() - 96) <= 1); // texel 3
    QVERIFY(qAbs(unpremultiplied(image, 3, 7).alpha() - 128) <= 1);

    // A new image is uploaded again, not served from the texture cache.
    texels.setPixelColor(3, 0, QColor(255, 0, 0, 255));
    shader.setImageSampler(1, texels);
    QVERIFY(unpremultiplied(shader.render(QSize(8, 8)), 3, 0).blue() >= 254);
}

// Every image new in one draw (as each frame of the signal graph brings): each sampler
// still reads its own image, not the one uploaded after it.
void TstGraphicsShader::freshImagesReachTheirOwnSamplers() {
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    FragmentShader shader(FragmentProgram::fromSource("pair", R"(
uniform sampler2D first;
uniform sampler2D second;
out vec4 fragColor;
void main() {
    fragColor = vec4(texelFetch(first, ivec2(0, 0), 0).r, texelFetch(second, ivec2(0, 0), 0).r, 0.0, 1.0);
}
)"));
    for (int round = 0; round < 3; ++round) {
        QImage a(1, 1, QImage::Format_RGBA8888), b(1, 1, QImage::Format_RGBA8888);
        a.fill(QColor(200 + round, 0, 0));
        b.fill(QColor(40 + round, 0, 0));
        shader.setImageSampler(0, a);
        shader.setImageSampler(1, b);
        const QColor c = unpremultiplied(shader.render(QSize(2, 2)), 0, 0);
        QCOMPARE(c.red(), 200 + round);
        QCOMPARE(c.green(), 40 + round);
    }
}

void TstGraphicsShader::pixelRatioKeepsLogicalCoordinates() {
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    FragmentShader shader(FragmentProgram::fromSource("probe", kProbe));
    const QImage image = shader.render(QSize(8, 8), 2.0);
    QCOMPARE(image.size(), QSize(16, 16));
    QCOMPARE(image.devicePixelRatio(), 2.0);
    QCOMPARE(unpremultiplied(image, 0, 7).alpha(), 255);   // logical y 3.5
    QVERIFY(unpremultiplied(image, 0, 8).alpha() < 200);   // logical y 4
}

void TstGraphicsShader::compileErrorFails() {
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    QVERIFY_THROWS_EXCEPTION(gl::ShaderLoadError,
                             FragmentProgram::fromSource("broken", "out vec4 fragColor; void main() { nope; }"));
}

void TstGraphicsShader::stripShowsEachLightInItsColour() {
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    FragmentShader shader(FragmentProgram::load("shaders/light_strip_preview.frag"));
    // Three lights: red, green, blue on row 5 only.
    QImage frame(3, 10, QImage::Format_RGBA8888);
    frame.fill(Qt::transparent);
    frame.setPixelColor(0, 5, QColor(255, 0, 0));
    frame.setPixelColor(1, 5, QColor(0, 255, 0));
    frame.setPixelColor(2, 5, QColor(0, 0, 255));
    shader.setImageSampler(0, frame);
    shader.setFloat(0, 60);
    shader.setFloat(1, 20);
    shader.setFloat(2, 3);
    shader.setFloat(3, 10);
    const QImage image = shader.render(QSize(60, 20));
    const QColor red = unpremultiplied(image, 10, 10), green = unpremultiplied(image, 30, 10),
                 blue = unpremultiplied(image, 50, 10);
    QVERIFY2(red.red() > 200 && red.green() < red.red() && red.blue() < red.red(), qPrintable(red.name()));
    QVERIFY2(green.green() > 200 && green.red() < green.green(), qPrintable(green.name()));
    QVERIFY2(blue.blue() > 200 && blue.red() < blue.blue(), qPrintable(blue.name()));
    // Between the lights the strip is darker than on them.
    QVERIFY(qGray(image.pixel(20, 10)) < qGray(image.pixel(10, 10)));
}

void TstGraphicsShader::stripsDrawnTogetherAsAlone_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("onBlack");
    QTest::newRow("translucent") << qreal(1) << false;
    QTest::newRow("on black") << qreal(1) << true;
    QTest::newRow("ratio 2, on black") << qreal(2) << true;
}

// Strips drawn in one pass, each from its own row of one image, come out as each strip
// drawn alone (over black: as that picture shows over black); drawn again, the bands'
// images keep their memory.
void TstGraphicsShader::stripsDrawnTogetherAsAlone() {
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    QFETCH(qreal, ratio);
    QFETCH(bool, onBlack);
    auto program = FragmentProgram::load("shaders/light_strip_preview.frag");
    constexpr int kStrips = 4, kLights = 7;
    const QSize size(140, 20);
    auto setFloats = [](FragmentShader &shader, std::initializer_list<float> values) {
        int i = 0;
        for (float v : values) shader.setFloat(i++, v);
    };
    QImage rows(kLights, kStrips, QImage::Format_RGBA8888);
    std::vector<QImage> alone;
    for (int k = 0; k < kStrips; ++k) {
        QImage frame(kLights, 10, QImage::Format_RGBA8888);
        frame.fill(Qt::transparent);
        for (int i = 0; i < kLights; ++i) {
            const QColor c = QColor::fromHsv((k * 70 + i * 40) % 360, 255, 40 + 30 * i);
            frame.setPixelColor(i, 5, c);
            rows.setPixelColor(i, k, c);
        }
        FragmentShader single(program);
        setFloats(single, {140, 20, kLights, 10});
        single.setImageSampler(0, frame);
        QImage picture = single.render(size, ratio);
        if (onBlack) {
            QImage black(picture.size(), QImage::Format_ARGB32_Premultiplied);
            black.fill(Qt::black);
            QImage pixels = picture;
            pixels.setDevicePixelRatio(1); // one pixel a pixel, whatever the ratio
            QPainter(&black).drawImage(0, 0, pixels);
            picture = black;
        }
        alone.push_back(picture);
    }
    FragmentShader together(program);
    setFloats(together, {140, 20, kLights, 1, kStrips, onBlack ? 1.0f : 0.0f});
    together.setImageSampler(0, rows);
    std::vector<QImage> bands(kStrips);
    std::vector<QImage *> targets;
    for (QImage &band : bands) targets.push_back(&band);
    QVERIFY(together.renderBands(size, ratio, targets));
    for (int k = 0; k < kStrips; ++k) {
        QCOMPARE(bands[size_t(k)].size(), alone[size_t(k)].size());
        QCOMPARE(bands[size_t(k)].devicePixelRatio(), ratio);
        const int worst = maxChannelDifference(bands[size_t(k)], alone[size_t(k)]);
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("strip %1: worst channel difference %2").arg(k).arg(worst)));
    }
    const uchar *memory = bands[0].constBits();
    QVERIFY(together.renderBands(size, ratio, targets));
    QCOMPARE(bands[0].constBits(), memory);
}

namespace {

// Each device pixel's own column and row in its band go to red and green, its band's mark
// (texel (0, band) of the sampler) to blue: a pixel read back anywhere else shows.
const char *kBandProbe = R"(
uniform float bandHeight; // device pixels
uniform float ratio;
uniform sampler2D marks;
out vec4 fragColor;
void main() {
    vec2 px = floor(fragPosition() * ratio);
    float band = floor(px.y / bandHeight);
    float mark = texelFetch(marks, ivec2(0, int(band)), 0).r;
    fragColor = vec4(mod(px.x, 256.0) / 255.0, (px.y - band * bandHeight) / 255.0, mark, 1.0);
}
)";

struct BandDraw {
    QSize band; // logical
    int bands;
    qreal ratio;
};

} // namespace

Q_DECLARE_METATYPE(QList<BandDraw>)

void TstGraphicsShader::bandsReadBackExactly_data() {
    QTest::addColumn<QList<BandDraw>>("draws");
    QTest::newRow("one band") << QList<BandDraw>{{{13, 7}, 1, 1}};
    QTest::newRow("stacked bands") << QList<BandDraw>{{{13, 7}, 5, 1}};
    // The target only grows: what the larger draw left around the smaller must not show.
    QTest::newRow("smaller after larger") << QList<BandDraw>{{{300, 30}, 4, 1}, {{13, 7}, 3, 1}, {{13, 7}, 3, 1}};
    QTest::newRow("images of another size handed in") << QList<BandDraw>{{{13, 7}, 3, 1}, {{21, 4}, 3, 1}};
    QTest::newRow("ratio 2") << QList<BandDraw>{{{9, 5}, 3, 2}, {{9, 5}, 3, 2}};
}

// Drawn in turn into the same images: each time every band shows its own pixels and mark,
// nothing of the draw before; a copy taken of a band's image keeps what it had.
void TstGraphicsShader::bandsReadBackExactly() {
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    QFETCH(QList<BandDraw>, draws);
    FragmentShader shader(FragmentProgram::fromSource("bands", kBandProbe));
    std::vector<QImage> images(8);
    QImage held;
    int heldMark = -1;
    for (int step = 0; step < draws.size(); ++step) {
        const BandDraw &d = draws[step];
        const QSize pixels(int(d.band.width() * d.ratio), int(d.band.height() * d.ratio));
        auto mark = [step](int k) { return (37 * k + 101 * step + 5) % 256; };
        QImage marks(1, d.bands, QImage::Format_RGBA8888);
        for (int k = 0; k < d.bands; ++k) marks.setPixelColor(0, k, QColor(mark(k), 0, 0));
        shader.setFloat(0, float(pixels.height()));
        shader.setFloat(1, float(d.ratio));
        shader.setImageSampler(0, marks);
        std::vector<QImage *> targets;
        for (int k = 0; k < d.bands; ++k) targets.push_back(&images[size_t(k)]);
        QVERIFY(shader.renderBands(d.band, d.ratio, targets));
        for (int k = 0; k < d.bands; ++k) {
            const QImage &image = images[size_t(k)];
            QCOMPARE(image.size(), pixels);
            for (int y = 0; y < pixels.height(); ++y)
                for (int x = 0; x < pixels.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    if (qRed(p) != x % 256 || qGreen(p) != y || qBlue(p) != mark(k) || qAlpha(p) != 255)
                        QFAIL(qPrintable(QStringLiteral("draw %1, band %2, pixel (%3, %4): %5 %6 %7 %8, not %9 %10 %11 255")
                                             .arg(step).arg(k).arg(x).arg(y)
                                             .arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p)).arg(qAlpha(p))
                                             .arg(x % 256).arg(y).arg(mark(k))));
                }
        }
        if (!held.isNull()) QCOMPARE(qBlue(held.pixel(0, 0)), heldMark);
        held = images[0];
        heldMark = mark(0);
    }
}

void TstGraphicsShader::assetsDrawSomething_data() {
    QTest::addColumn<QString>("asset");
    QTest::newRow("signal graph") << "shaders/signal_graph.frag";
    QTest::newRow("band graph") << "shaders/eq_graph.frag";
}

// A history full of level 0.5 draws inside the area and leaves it transparent
// where the history does not reach.
void TstGraphicsShader::assetsDrawSomething() {
    if (!gl::shaderRenderingAvailable()) QSKIP("no OpenGL here");
    QFETCH(QString, asset);
    FragmentShader shader(FragmentProgram::load(asset));
    QImage history(5000, 1, QImage::Format_RGBA8888);
    history.fill(QColor(128, 128, 128, 128));
    shader.setFloat(0, 200);
    shader.setFloat(1, 60);
    shader.setFloat(2, 5000);
    shader.setFloat(3, 3);
    shader.setImageSampler(0, history);
    const QImage image = shader.render(QSize(200, 60));
    int covered = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) covered += qAlpha(image.pixel(x, y)) > 0;
    QVERIFY2(covered > 200 * 10, qPrintable(QString::number(covered)));
    QVERIFY(covered < 200 * 60);
}

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    TstGraphicsShader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_graphics_shader.moc"
