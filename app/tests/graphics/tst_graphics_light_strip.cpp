// The preview strip drawn on the CPU gives the pixels the strip shader gives (within one step of
// 255 a channel, the rounding of the two float paths), for strips of every kind the preview draws.
#include "graphics/light_strip.h"
#include "graphics/shader_image.h"
#include "screen_checks.h"

#include <QApplication>
#include "../waits.h"

#include <vector>

using namespace gl;

Q_DECLARE_METATYPE(std::vector<QRgb>)

namespace {

// Light i of n in colours that differ from their neighbours, full and dim ones among them.
std::vector<QRgb> varied(int n) {
    std::vector<QRgb> out;
    for (int i = 0; i < n; ++i) out.push_back(qRgb((37 * i + 200) % 256, (91 * i + 15) % 256, (i % 3) * 120));
    return out;
}

// The lights as the preview holds them: 4 bytes a light, red first.
QImage row(const std::vector<QRgb> &lights) {
    QImage image(std::max<int>(int(lights.size()), 1), 1, QImage::Format_RGBA8888);
    image.fill(0);
    for (size_t i = 0; i < lights.size(); ++i) {
        uchar *p = image.scanLine(0) + 4 * i;
        p[0] = uchar(qRed(lights[i]));
        p[1] = uchar(qGreen(lights[i]));
        p[2] = uchar(qBlue(lights[i]));
        p[3] = 255;
    }
    return image;
}

} // namespace

class TstGraphicsLightStrip : public QObject {
    Q_OBJECT
private slots:
    void drawsWhatTheShaderDraws_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<std::vector<QRgb>>("lights");
        QTest::addColumn<bool>("onBlack");
        QTest::newRow("a strip of the editor") << QSize(300, 20) << 1.0 << varied(14) << false;
        QTest::newRow("one light, white") << QSize(40, 20) << 1.0 << std::vector<QRgb>{qRgb(255, 255, 255)} << false;
        QTest::newRow("unlit lenses") << QSize(120, 20) << 1.0 << std::vector<QRgb>(5, qRgb(0, 0, 0)) << false;
        QTest::newRow("twice the pixels, odd height")
            << QSize(100, 13) << 2.0 << std::vector<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)}
            << false;
        QTest::newRow("a fractional ratio, on black") << QSize(90, 20) << 1.5 << varied(4) << true;
        QTest::newRow("cells narrower than the height") << QSize(61, 20) << 1.0 << varied(29) << true;
        QTest::newRow("no lights") << QSize(50, 20) << 1.0 << std::vector<QRgb>{} << false;
        QTest::newRow("no lights, on black") << QSize(50, 20) << 1.0 << std::vector<QRgb>{} << true;
    }

    void drawsWhatTheShaderDraws() {
        QFETCH(QSize, size);
        QFETCH(qreal, ratio);
        QFETCH(std::vector<QRgb>, lights);
        QFETCH(bool, onBlack);
        const QImage colors = row(lights);
        const int count = int(lights.size());

        QImage plain;
        LightStripRaster raster;
        raster.draw(colors.constScanLine(0), count, size, ratio, onBlack, plain);
        QCOMPARE(plain.size(), QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
        QCOMPARE(plain.devicePixelRatio(), ratio);

        FragmentShader shader(FragmentProgram::load(QStringLiteral("shaders/light_strip_preview.frag")));
        if (!shaderRenderingAvailable()) QSKIP("no OpenGL here to compare with");
        const float uniforms[] = {float(size.width()), float(size.height()), float(count), 1, 1, onBlack ? 1.0f : 0.0f};
        for (int i = 0; i < 6; ++i) shader.setFloat(i, uniforms[i]);
        shader.setImageSampler(0, colors);
        const QImage drawn = shader.render(size, ratio);
        QCOMPARE(drawn.size(), plain.size());
        const int worst = maxChannelDifference(plain, drawn);
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("worst channel difference %1").arg(worst)));
        if (count > 0) QVERIFY(qAlpha(plain.pixel(plain.width() / 2, plain.height() / 2)) > 0); // a picture at all
    }

    // A second frame of another size or count is drawn for that size, not from what the first left.
    void followsItsSizeAndCount() {
        LightStripRaster raster;
        QImage picture, fresh;
        const QImage many = row(varied(10)), few = row(varied(3));
        raster.draw(many.constScanLine(0), 10, QSize(200, 20), 1, false, picture);
        raster.draw(few.constScanLine(0), 3, QSize(80, 16), 1, false, picture);
        LightStripRaster().draw(few.constScanLine(0), 3, QSize(80, 16), 1, false, fresh);
        QCOMPARE(picture, fresh);
    }
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    TstGraphicsLightStrip test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_graphics_light_strip.moc"
