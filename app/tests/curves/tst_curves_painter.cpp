// The curve painter and the mini curve: the grid's fractions summed in double, what is
// drawn with and without samples, tick labels, sparklines, highlighted keys and bars,
// bad input drawn without failing, and the mini curve's newest sampling answer.
#include "curves_test_support.h"
#include "widgets/curve_painter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <vector>

using namespace gl;
using namespace gl::test;

namespace {

// Taking away the insets the mapping test pins down gives the plot: 578 - 46 - 20 = 512 wide and
// 317 - 20 - 41 = 256 high. Powers of two keep positions such as 0.25, 0.5 and 0.75 on whole
// pixels, and the literal pixels in the tests depend on this size.
constexpr QSize kSize(578, 317); // a plot of 512 x 256

// Two linear keys give y = 0.25 + 0.5x, so the line passes through (0.5, 0.5), where several tests
// look.
Curve line() {
    return Curve(ReadOnlyList<Key>({Key{0, 0.25, Interpolation_Linear{}}, Key{1, 0.75, Interpolation_Linear{}}}));
}

QImage paint(const CurvePainter &painter, QSize size = kSize) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is filled before painting. Black also serves
    // as the "nothing drawn here" colour in the checks.
    image.fill(Qt::black);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    return image;
}

// Compares channel by channel with an inclusive tolerance, which leaves room for antialiased edges
// and blending. The point must lie inside the image.
bool isColour(const QImage &image, QPoint at, QColor colour, int tolerance = 40) {
    const QColor c = image.pixelColor(at);
    return std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
           std::abs(c.blue() - colour.blue()) <= tolerance;
}

// Whether any pixel within `radius` of `centre` has roughly the colour.
bool colourNear(const QImage &image, QPointF centre, QColor colour, int radius = 7) {
    // The search covers a square, not a circle: radius 7 means 15 x 15 pixels. Pixels outside the
    // image are skipped, so a centre near or beyond the edge is allowed.
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy) {
            const QPoint p = (centre + QPointF(dx, dy)).toPoint();
            if (image.rect().contains(p) && isColour(image, p, colour, 30)) return true;
        }
    return false;
}

// Holds for images of kSize only; the sparkline test uses another size and insets and therefore
// names its pixels directly.
QPointF viewOf(double x, double y) { return plotToWidget(QPointF(x, y), QSizeF(kSize)); }

// A paint device that keeps every line drawn with its pen colour, so a grid line that the
// border covers on screen can still be seen.
class LineRecorder : public QPaintDevice {
public:
    struct Line {
        QColor colour;
        QLineF line;
    };
    explicit LineRecorder(QSize size) : size_(size) {}
    const std::vector<Line> &lines() const { return engine_.lines; }
    QPaintEngine *paintEngine() const override { return &engine_; }

protected:
    // QPainter asks the device for its size and resolution through this. 96 dpi and a pixel ratio
    // of 1 keep recorded coordinates equal to widget pixels.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt expects this ratio as a fixed-point integer, so 1 is returned multiplied by Qt's own
        // scale factor.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    struct Engine : QPaintEngine {
        // Claiming all features stops QPainter from emulating transforms itself, so lines arrive
        // in the painter's local coordinates and the engine has to map them.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        // Qt reports just what changed since the last call, so pen and transform are kept from one
        // call to the next and replaced when their dirty flag is set.
        void updateState(const QPaintEngineState &state) override {
            if (state.state() & DirtyPen) pen = state.pen();
            if (state.state() & DirtyTransform) transform = state.transform();
        }
        // Stores each line already mapped to device coordinates with the pen colour of that
        // moment. Later state changes do not affect what was recorded.
        void drawLines(const QLineF *drawn, int count) override {
            for (int i = 0; i < count; ++i) lines.push_back({pen.color(), transform.map(drawn[i])});
        }
        // Pixmaps and polygons are swallowed because the test reads back nothing but lines.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        QPen pen;
        QTransform transform;
        std::vector<Line> lines;
    };
    QSize size_;
    // Mutable because paintEngine() is const in Qt's interface yet must hand out a pointer that
    // the painter can modify.
    mutable Engine engine_;
};

} // namespace

// Qt Test runs the private slots as test cases, in the order declared. A slot ending in _data is
// not a case itself: it fills the rows for the slot of the same name, which then runs once per
// row.
class TstCurvesPainter : public QObject {
    Q_OBJECT
private slots:
    void tickFractions_data();
    void tickFractions();
    void mapping();
    void gridAndBorder();
    void lineOnlyWithSamples();
    void keysAndSelection();
    void controlHandles();
    void sparklineHasNoFrame();
    void badInputDrawn_data();
    void badInputDrawn();
    void miniCurveLatestAnswerWins();
};

void TstCurvesPainter::tickFractions_data() {
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("count");
    QTest::newRow("x grid: 11 lines") << 0.1 << 11;
    QTest::newRow("y grid: 6 lines") << 0.2 << 6;
    // Adding 0 or NaN repeatedly never gets to 1, so these steps must give an empty list instead
    // of looping.
    QTest::newRow("no step") << 0.0 << 0;
    QTest::newRow("NaN step") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TstCurvesPainter::tickFractions() {
    QFETCH(double, step);
    QFETCH(int, count);
    const auto fractions = CurvePainter::tickFractions(step);
    QCOMPARE(int(fractions.size()), count);
    // The rows that expect no fractions stop here, since front() and back() need a non-empty list.
    if (count > 0) {
        QCOMPARE(fractions.front(), 0.0);
        // Ten additions of 0.1 in double give 0.9999999999999999, not 1, so an exact comparison
        // would fail. The eleventh line must still be present, and the next check makes sure its
        // label reads 1.0.
        QVERIFY(std::abs(fractions.back() - 1) < 1e-12); // the last line sits on the border
        QCOMPARE(QString::number(fractions.back(), 'f', 1), QStringLiteral("1.0"));
    }
}

void TstCurvesPainter::mapping() {
    // Plot y grows upwards while widget y grows downwards: the origin is the bottom left corner
    // (46, 276) and (1, 1) the top right corner (558, 20).
    QCOMPARE(widgetOffsetToPlot(QPointF(46, 276), QSizeF(kSize)), QPointF(0, 0));
    QCOMPARE(widgetOffsetToPlot(QPointF(558, 20), QSizeF(kSize)), QPointF(1, 1));
    // Points in the margins are extrapolated, not clamped: x = (0 - 46) / 512 and y = (276 - 317)
    // / 256.
    QCOMPARE(widgetOffsetToPlot(QPointF(0, 317), QSizeF(kSize)), QPointF(-46.0 / 512, -41.0 / 256));
    // x = 46 + 0.5 * 512 = 302 and y = 276 - 0.5 * 256 = 148.
    QCOMPARE(plotToWidget(QPointF(0.5, 0.5), QSizeF(kSize)), QPointF(302, 148));
}

void TstCurvesPainter::gridAndBorder() {
    const CurvePainter painter(line(), {}, AppTheme::primary(), AppTheme::primary(), kPlotInsets);
    const QImage image = paint(painter);
    // Eleven vertical grid lines, the last one under the right border.
    LineRecorder recorder(kSize);
    {
        QPainter p(&recorder);
        painter.paint(p, QSizeF(kSize));
    }
    std::vector<double> gridXs;
    for (const LineRecorder::Line &l : recorder.lines())
        if (l.colour == CurvePainter::gridColor() && l.line.x1() == l.line.x2()) gridXs.push_back(l.line.x1());
    QCOMPARE(int(gridXs.size()), 11);
    QCOMPARE(gridXs.front(), 46.0);
    QCOMPARE(gridXs.back(), 558.0);
    // x = 302 is the grid line for 0.5, the sixth of eleven. Row 100 lies between the horizontal
    // lines for 0.6 and 0.8, so the vertical line alone is tested.
    QVERIFY(isColour(image, QPoint(46 + 256, 100), CurvePainter::gridColor(), 10));
    // With a step of 0.2 the line for 0.6 falls at 276 - 153.6 = 122.4, which is row 122. Column
    // 100 stays clear of the vertical line for 0.1 at 97.2.
    QVERIFY(isColour(image, QPoint(100, 20 + 128), CurvePainter::gridColor(), 10) ||
            isColour(image, QPoint(100, 20 + 102), CurvePainter::gridColor(), 10));
    QVERIFY(isColour(image, QPoint(300, 276), CurvePainter::borderColor(), 10));
    // No samples: no line, no fill; the keys are there.
    QVERIFY(colourNear(image, viewOf(0, 0.25), Qt::white));
    // Three pixels to the right avoids the grid line at x = 302. A curve line drawn here would
    // pass at about y = 147, so black shows there is none.
    QVERIFY(isColour(image, viewOf(0.5, 0.5).toPoint() + QPoint(3, 0), Qt::black, 10));
}

void TstCurvesPainter::lineOnlyWithSamples() {
    const QImage image =
        paint(CurvePainter(line(), linearSamples(line()), AppTheme::primary(), AppTheme::primary(), kPlotInsets));
    // The small radius of 2 ties the white to the curve itself; the nearest key is 256 pixels away
    // horizontally.
    QVERIFY(colourNear(image, viewOf(0.5, 0.5), Qt::white, 2));
    // The fill under the line: the primary colour fading downwards.
    const QColor under = image.pixelColor(viewOf(0.5, 0.45).toPoint());
    // The sample is taken at about (302, 161), some 13 pixels below the line, so the line's own
    // white cannot reach it.
    QVERIFY(under.blue() > 20 && under.blue() > under.green());
}

void TstCurvesPainter::keysAndSelection() {
    CurvePainterOptions options;
    // The anchor is chosen by its index in the key list, so 1 means the key at (1, 0.75) and the
    // key at (0, 0.25) must stay white.
    options.selectedAnchor = 1;
    options.newAnchor = Sample{0.5, 0.5};
    const QImage image =
        paint(CurvePainter(line(), {}, AppTheme::primary(), AppTheme::primary(), kPlotInsets, std::move(options)));
    QVERIFY(colourNear(image, viewOf(0, 0.25), Qt::white));
    QVERIFY(!colourNear(image, viewOf(0, 0.25), Qt::yellow, 3));
    QVERIFY(colourNear(image, viewOf(1, 0.75), Qt::yellow));
    QVERIFY(colourNear(image, viewOf(0.5, 0.5), Qt::yellow));
    // The "+" lies 10 left of and 10 below the anchor (in the plot-scaled space).
    const QPointF plus = viewOf(0.5, 0.5) + QPointF(-10 * 512.0 / 578, 10 * 256.0 / 317);
    // The offset works out at about 8.9 left and 8.1 down. A radius of 2 keeps the yellow anchor
    // at the centre from passing for the "+".
    QVERIFY(colourNear(image, plus, Qt::yellow, 2));
}

void TstCurvesPainter::controlHandles() {
    CurvePainterOptions options;
    // The anchors sit at the same heights as the two bars, so they are switched off to leave the
    // bars and the control point on their own.
    options.drawAnchors = false;
    options.controlBars = {ControlBar{0.25, false, ControlBarOrientation::horizontal, Qt::transparent, Qt::green},
                           ControlBar{0.75, true, ControlBarOrientation::horizontal, Qt::transparent, Qt::green}};
    options.controlPoints = {ControlPoint{QPointF(0.5, 0.5), false}};
    const QImage image = paint(CurvePainter(line(), {}, QColor(Qt::red), QColor(Qt::red), kPlotInsets, options));
    auto greenAt = [&](double x, double y) {
        // Allows two pixels up or down for the bar's thickness and for rounding.
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor c = image.pixelColor(viewOf(x, y).toPoint() + QPoint(0, dy));
            if (c.green() > 100 && c.red() < 60 && c.blue() < 60) return true;
        }
        return false;
    };
    QVERIFY(!greenAt(0.3, 0.25)); // not highlighted: invisible
    QVERIFY(greenAt(0.02, 0.75)); // spans the whole width
    QVERIFY(greenAt(0.98, 0.75));
    QVERIFY(colourNear(image, viewOf(0.5, 0.5), Qt::red));
    QVERIFY(!colourNear(image, viewOf(0, 0.25), Qt::white, 3)); // no anchors
}

void TstCurvesPainter::sparklineHasNoFrame() {
    CurvePainterOptions options;
    options.sparkline = true;
    // A label is set so that a frame, if one were drawn, would have text to show.
    options.xAxisLabel = "Low";
    const QImage image = paint(CurvePainter(line(), linearSamples(line()), AppTheme::primary(), AppTheme::primary(),
                                            PlotInsets::uniform(8), options),
                               QSize(90, 35));
    // Where the frame would draw its border and numbers, and the line never runs.
    for (QPoint frame : {QPoint(8, 9), QPoint(81, 9), QPoint(40, 8), QPoint(2, 30)})
        QVERIFY2(isColour(image, frame, Qt::black, 4), qPrintable(QString("%1,%2").arg(frame.x()).arg(frame.y())));
    int white = 0;
    for (int x = 0; x < 90; ++x)
        for (int y = 0; y < 35; ++y)
            if (isColour(image, QPoint(x, y), Qt::white, 30)) ++white;
    // Guards against a blank image, which would pass the frame checks above.
    QVERIFY(white > 0);
}

void TstCurvesPainter::badInputDrawn_data() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QList<QPointF>>("keys");
    QTest::addColumn<QList<QPointF>>("samples");
    QTest::newRow("NaN and infinite keys")
        << QList<QPointF>{{nan, 0.2}, {0.4, inf}, {1, 0.5}} << QList<QPointF>{{0, 0.1}, {0.5, nan}, {1, 0.5}};
    QTest::newRow("keys out of order") << QList<QPointF>{{1, 0.9}, {0.2, 0.1}, {0, 0.5}}
                                       << QList<QPointF>{{0, 0.1}, {1, 0.9}};
    QTest::newRow("samples without keys") << QList<QPointF>{} << QList<QPointF>{{0, 0.1}, {1, 0.9}};
    QTest::newRow("every sample NaN") << QList<QPointF>{{0, 0}, {1, 1}} << QList<QPointF>{{nan, nan}, {inf, -inf}};
    QTest::newRow("far outside the plot") << QList<QPointF>{{-1e300, 1e300}, {1e300, -1e300}}
                                          << QList<QPointF>{{-1e300, 5}, {1e300, -5}};
}

void TstCurvesPainter::badInputDrawn() {
    QFETCH(QList<QPointF>, keys);
    QFETCH(QList<QPointF>, samples);
    std::vector<Key> k;
    for (const QPointF &p : keys) k.push_back(Key{p.x(), p.y(), Interpolation_Linear{}});
    std::vector<Sample> s;
    for (const QPointF &p : samples) s.push_back(Sample{p.x(), p.y()});
    CurvePainterOptions options;
    options.selectedAnchor = 7; // names no key
    options.newAnchor = Sample{std::numeric_limits<double>::quiet_NaN(), 0.5};
    options.controlPoints = {ControlPoint{QPointF(std::numeric_limits<double>::infinity(), 0), true}};
    const CurvePainter painter(Curve(ReadOnlyList<Key>(k)), s, AppTheme::primary(), AppTheme::primary(), kPlotInsets,
                               options);
    // The real test is that painting returns at all for these values; the image only has to exist
    // afterwards.
    QVERIFY(!paint(painter).isNull());
    // The insets add up to 66 across and 61 down, so a 10 x 10 box leaves a negative plot size.
    QVERIFY(!paint(painter, QSize(10, 10)).isNull()); // a box smaller than the insets
}

void TstCurvesPainter::miniCurveLatestAnswerWins() {
    CurveScript engine;
    // Holding the answers lets the test decide the order in which they arrive.
    engine.hold = true;
    QWidget root;
    // The root widget owns the mini curve and deletes it at the end of the test.
    auto *mini = new MiniCurve(line(), PlotInsets::uniform(8), &root);
    mini->setFixedSize(90, 35);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    const Curve flat(ReadOnlyList<Key>({Key{0, 0.5, Interpolation_Linear{}}, Key{1, 0.5, Interpolation_Linear{}}}));
    mini->setCurve(flat);
    mini->setCurve(flat); // equal by value: no new request
    // Request 0 is for the line given to the constructor and request 1 for the flat curve.
    QCOMPARE(engine.requests.size(), size_t(2));
    // The spy starts after both requests are made, so it counts just the signals caused by the
    // releases below.
    QSignalSpy sampled(mini, &MiniCurve::samplesChanged);
    engine.release(1);
    engine.release(0); // the older answer comes late
    QCOMPARE(sampled.count(), 1);
    // Had the late answer been accepted, the samples would now belong to the sloping line although
    // the widget shows the flat curve.
    QCOMPARE(mini->samples(), linearSamples(flat));
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstCurvesPainter)
#include "tst_curves_painter.moc"
