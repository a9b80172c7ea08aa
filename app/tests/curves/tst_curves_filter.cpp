// The filter editor's handles dragged by the mouse in a shown window, its live background,
// and the filter panel: its drop-downs, the delayed curve report, the flush of a pending
// report when the panel closes or navigation is asked for, the title and the icons.
#include "core/async.h"
#include "curves_test_support.h"
#include "l10n/app_localizations.h"
#include "theme/app_icon.h"
#include "widgets/app_dropdown.h"
#include "widgets/curve_editor.h"
#include "widgets/filter_background.h"
#include "widgets/filter_editor.h"
#include "pages/effect_mix_editor/filter_panel.h"
#include "widgets/tool_panel.h"
#include "../waits.h"

#include <QMenu>
#include <QScreen>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>

#include <cmath>

using namespace gl;
using namespace gl::test;

namespace {
// Test-table cells of parameters (the union itself has no order for the meta-type system).
struct Params {
    // Rows write Params(CurveParameters_LowPass{...}), which works while this stays a plain
    // aggregate of one member.
    CurveParameters value;
};
} // namespace
// Has to be at global scope, although the type sits in the unnamed namespace above.
Q_DECLARE_METATYPE(Params)
Q_DECLARE_METATYPE(gl::Binding)

namespace {

// The same size as in tst_curves_editor.cpp, which gives a plot of 512 x 256 pixels.
constexpr QSize kEditorSize(578, 317);

// The window is the last member: it goes first, while what its widgets call still exists.
struct FilterFixture {
    CurveScript engine;
    std::vector<CurveParameters> reports;
    Window window;
    FilterEditor *editor = nullptr;

    // The editor is built from the local config, and config_ is filled right after, before any
    // mouse event can cause a report. passBack relies on that: earlier it would hand the editor an
    // empty configuration without the callback.
    explicit FilterFixture(CurveParameters parameters) {
        FilterEditorConfig config{std::move(parameters), "Opacity", "Low", {}, std::nullopt, kPlotInsets,
                                  Binding_EqLow{}};
        // The holder passes each report back at once, as the filter panel does.
        config.onChanged = [this](const CurveParameters &p) {
            // Recorded before it is passed back, so the list is already complete when setConfig
            // runs inside the editor's own report.
            reports.push_back(p);
            passBack(p);
        };
        editor = new FilterEditor(config, *window.history, window.page);
        config_ = config;
        editor->setFixedSize(kEditorSize);
        window.column->addWidget(editor, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    // Runs setConfig while the editor is still in its callback, in the middle of a drag. The drag
    // has to survive that: dragHandle expects a report for each step, also after the first one has
    // come back.
    void passBack(const CurveParameters &p) {
        config_.parameters = p;
        editor->setConfig(config_);
    }
    QPointF at(double x, double y) const { return test::at(editor, x, y); }
    // What the holder keeps between reports. Just the parameters are replaced, so labels, insets,
    // binding and callback stay as they were.
    FilterEditorConfig config_;
};

// Chooses a drop-down entry with the mouse: opens the menu and clicks the entry.
void choose(AppDropDown *dropDown, int entry) {
    QTest::mouseClick(dropDown->button(), Qt::LeftButton);
    // The macro returns from the function it stands in, so a failed wait here ends choose() and
    // not the test that called it.
    QTRY_VERIFY(dropDown->isOpen());
    QMenu *menu = dropDown->menu();
    QAction *action = menu->actions().at(entry);
    // Clicks the middle of the entry's rectangle instead of triggering the action, so the menu's
    // own mouse handling is part of the test. The entry counts from 0 over the menu's actions.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    // Waits for the menu to close, so that a following choose() starts from a closed drop-down.
    QTRY_VERIFY(!dropDown->isOpen());
}

// The middle key at (0.5, 0.5) is the one the panel tests drag, and they read the result at index
// 1. Each call builds an equal curve, which bindingChoice and holderHandsTheTransformBack compare
// by value.
Curve customCurve() {
    return Curve(ReadOnlyList<Key>({Key{0, 0.2, Interpolation_Linear{}}, Key{0.5, 0.5, Interpolation_Linear{}},
                                    Key{1, 0.8, Interpolation_Linear{}}}));
}

// The default binding is an EQ band with averaging. Tests that need a beat or another band pass
// their own.
LayerTransform customTransform(Binding binding = Binding_EqLow{EqBindingOption::average3}) {
    return LayerTransform(customCurve(), CurveParameters_Custom{}, std::move(binding), Target::opacity);
}

// A filter button on a page, with the holder's reports recorded and passed back.
struct PanelFixture {
    CurveScript engine;
    std::vector<LayerTransform> reports;
    Window window;
    FilterPanel *panel = nullptr;

    explicit PanelFixture(LayerTransform transform, int index = 0) {
        // The callback uses the member panel, which is assigned when the constructor has returned,
        // so reports can be handled from then on. It hands each transform straight back, as a
        // holder would.
        panel = new FilterPanel(
            std::move(transform), index, window.page,
            [this](const LayerTransform &t) {
                reports.push_back(t);
                panel->setTransform(t);
            },
            window.page);
        window.column->addWidget(panel, 0, Qt::AlignLeft | Qt::AlignTop);
        window.column->addStretch(1);
        window.root.resize(900, 700);
    }
    // The pane may be deleted when the panel closes, so a test that closes it has to hold the
    // pointer in a QPointer.
    FilterEditorPane *open() {
        QTest::mouseClick(panel->anchor(), Qt::LeftButton);
        return panel->pane();
    }
};

} // namespace

class TstCurvesFilter : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. Tick labels, averaging labels and titles are compared as
    // English text, so the language must not depend on the machine.
    void initTestCase() { AppLocalizations::setCurrent("en"); }
    void dragHandle_data();
    void dragHandle();
    void hoverRadius_data();
    void hoverRadius();
    void pointerRepaintsOnlyForAChange();
    void latestSamplingAnswerWins();
    void background_data();
    void background();
    void backgroundFollowsTheHistory();
    void bandDrawnFrameByFrame_data();
    void bandDrawnFrameByFrame();
    void editorOnScreenMatchesAFullRepaint();
    void bindingChoice_data();
    void bindingChoice();
    void averagingChoice();
    void curveTypeChoice();
    void curveReportedOnceAfterThePause();
    void pendingReportFlushed_data();
    void pendingReportFlushed();
    void choiceWhileReportPending();
    void holderHandsTheTransformBack();
    void badParametersNeverReported();
    void panelTitle_data();
    void panelTitle();
    void targetIcon_data();
    void targetIcon();
};

void TstCurvesFilter::dragHandle_data() {
    QTest::addColumn<Params>("parameters_");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<Params>("after_");
    // The order is the point's two coordinates, then the min and the max bar: a point at (0.5,
    // 0.4) between bars at 0.2 and 0.8.
    const Params low{CurveParameters_LowPass{0.5, 0.4, 0.2, 0.8}};
    QTest::newRow("point") << low << QPointF(0.5, 0.4) << QPointF(0.3, 0.6)
                           << Params(CurveParameters_LowPass{0.3, 0.6, 0.2, 0.8});
    // Each coordinate is limited on its own: 1.3 becomes 1 and -0.2 becomes 0.
    QTest::newRow("point beyond the plot") << low << QPointF(0.5, 0.4) << QPointF(1.3, -0.2)
                                           << Params(CurveParameters_LowPass{1, 0, 0.2, 0.8});
    QTest::newRow("high pass point") << Params(CurveParameters_HighPass{0.5, 0.4, 0.2, 0.8})
                                     << QPointF(0.5, 0.4) << QPointF(0.7, 0.1)
                                     << Params(CurveParameters_HighPass{0.7, 0.1, 0.2, 0.8});
    // The bars may meet but not cross, so min asked for 0.95 stops at 0.8, where max is. The next
    // row is the same rule from the other side.
    QTest::newRow("min bar stops at max") << low << QPointF(0.1, 0.2) << QPointF(0.1, 0.95)
                                          << Params(CurveParameters_LowPass{0.5, 0.4, 0.8, 0.8});
    QTest::newRow("max bar stops at min") << low << QPointF(0.9, 0.8) << QPointF(0.9, 0.05)
                                          << Params(CurveParameters_LowPass{0.5, 0.4, 0.2, 0.2});
    QTest::newRow("max bar beyond the plot") << low << QPointF(0.9, 0.8) << QPointF(0.9, 1.4)
                                             << Params(CurveParameters_LowPass{0.5, 0.4, 0.2, 1});
    // A bar is found by its height alone, so it can be grabbed at x = -0.05, left of the plot.
    QTest::newRow("bar hit beside the plot") << low << QPointF(-0.05, 0.8) << QPointF(-0.05, 0.6)
                                             << Params(CurveParameters_LowPass{0.5, 0.4, 0.2, 0.6});
    // Point and min bar both lie at height 0.2, and the pointer is exactly on both. The point must
    // win: it moves in both directions while min stays 0.2.
    QTest::newRow("point before bar") << Params(CurveParameters_LowPass{0.5, 0.2, 0.2, 0.8})
                                      << QPointF(0.5, 0.2) << QPointF(0.6, 0.5)
                                      << Params(CurveParameters_LowPass{0.6, 0.5, 0.2, 0.8});
    // The pointer at 0.52 is 0.02 from each bar, inside both radii, and the tie goes to min. The
    // point is at (0.1, 0.9) to keep it out of reach.
    QTest::newRow("close bars: min first") << Params(CurveParameters_LowPass{0.1, 0.9, 0.5, 0.54})
                                           << QPointF(0.6, 0.52) << QPointF(0.6, 0.3)
                                           << Params(CurveParameters_LowPass{0.1, 0.9, 0.3, 0.54});
    const Params band{CurveParameters_BandPass{0.3, 0.2, 0.7, 0.3, 0.1, 0.9}};
    QTest::newRow("band point 0") << band << QPointF(0.3, 0.2) << QPointF(0.4, 0.5)
                                  << Params(CurveParameters_BandPass{0.4, 0.5, 0.7, 0.3, 0.1, 0.9});
    QTest::newRow("band point 1") << band << QPointF(0.7, 0.3) << QPointF(0.6, 0.6)
                                  << Params(CurveParameters_BandPass{0.3, 0.2, 0.6, 0.6, 0.1, 0.9});
    // Unlike the keys of a curve, the two points may pass each other. Point 0 goes to 0.9, beyond
    // point 1 at 0.7, and they are not swapped, so the drag keeps hold of the same one.
    QTest::newRow("band points cross") << band << QPointF(0.3, 0.2) << QPointF(0.9, 0.5)
                                       << Params(CurveParameters_BandPass{0.9, 0.5, 0.7, 0.3, 0.1, 0.9});
    QTest::newRow("custom has no handles") << Params(CurveParameters_Custom{}) << QPointF(0.5, 0.5)
                                           << QPointF(0.2, 0.2) << Params(CurveParameters_Custom{});
}

void TstCurvesFilter::dragHandle() {
    QFETCH(Params, parameters_);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(Params, after_);
    const CurveParameters parameters = parameters_.value, after = after_.value;
    FilterFixture f(parameters);
    QVERIFY(f.window.show());
    const int steps = 5;
    drag(f.editor, f.at(from.x(), from.y()), f.at(to.x(), to.y()), steps);
    QVERIFY(!f.editor->draggedPoint() && !f.editor->draggedBar());
    // Custom parameters have nothing to grab, so there is no last report and the comparisons below
    // do not apply.
    if (std::holds_alternative<CurveParameters_Custom>(parameters)) {
        QVERIFY(f.reports.empty());
        return;
    }
    QCOMPARE(int(f.reports.size()), steps); // one report per drag step
    const CurveParameters &last = f.reports.back();
    auto close = [](const CurveParameters &a, const CurveParameters &b) {
        // The cast at the end gives std::visit the variant that CurveParameters is built on. The
        // visitor then knows the alternative of a and asks b for the same one.
        return std::visit(
            [&](const auto &x) {
                using T = std::decay_t<decltype(x)>;
                const T *y = std::get_if<T>(&b);
                // Different kinds of filter are unequal, whatever their numbers.
                if (!y) return false;
                // Reads the alternative as a row of doubles, so it holds just as long as the
                // compared structs contain nothing else. A band pass with its six values gives six
                // rounds.
                const auto *xs = reinterpret_cast<const double *>(&x);
                const auto *ys = reinterpret_cast<const double *>(y);
                for (size_t i = 0; i < sizeof(T) / sizeof(double); ++i)
                    if (std::abs(xs[i] - ys[i]) > 1e-9) return false;
                return true;
            },
            static_cast<const CurveParameters::variant &>(a));
    };
    QVERIFY2(close(last, after), qPrintable(toString(last)));
    // The line drawn is the one of the new parameters.
    QCOMPARE(f.editor->curve(), shapeCurve(last));
    QCOMPARE(f.editor->samples(), linearSamples(shapeCurve(last)));
}

void TstCurvesFilter::hoverRadius_data() {
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("bar");
    // Point at (0.5, 0.5); bars at 0.1 and 0.9.
    QTest::newRow("point 0.0299 away") << QPointF(0.5299, 0.5) << 0 << -1;
    QTest::newRow("point 0.0301 away") << QPointF(0.5301, 0.5) << -1 << -1;
    QTest::newRow("bar 0.0299 away") << QPointF(0.2, 0.1299) << -1 << 0;
    QTest::newRow("bar 0.0301 away") << QPointF(0.2, 0.1301) << -1 << -1;
    // Bars are numbered with min as 0 and max as 1, and 0.89 is 0.01 below the max bar.
    QTest::newRow("max bar") << QPointF(0.8, 0.89) << -1 << 1;
}

void TstCurvesFilter::hoverRadius() {
    QFETCH(QPointF, pointer);
    QFETCH(int, point);
    QFETCH(int, bar);
    FilterFixture f(CurveParameters_HighPass{0.5, 0.5, 0.1, 0.9});
    QVERIFY(f.window.show());
    hover(f.editor, f.at(pointer.x(), pointer.y()));
    QCOMPARE(f.editor->hoveredPoint().value_or(-1), point);
    QCOMPARE(f.editor->hoveredBar().value_or(-1), bar);
    // The painter's options are checked as well, because they decide which bar is drawn
    // highlighted.
    const auto &bars = f.editor->plotLayer()->painter()->options().controlBars;
    QCOMPARE(bars.size(), size_t(2));
    // With bar at -1 the comparison is false for both, so neither may be highlighted.
    for (int i = 0; i < 2; ++i) QCOMPARE(bars[size_t(i)].highlighted, i == bar);
}

// A move of the pointer repaints the plot only when the hovered handle changes.
void TstCurvesFilter::pointerRepaintsOnlyForAChange() {
    FilterFixture f(CurveParameters_HighPass{0.5, 0.5, 0.1, 0.9}); // point at (0.5, 0.5), bars at 0.1 and 0.9
    QVERIFY(f.window.show());
    // Order matters, since each entry is judged against the state left by the one before. Moving
    // along a bar must not repaint: (0.4, 0.11) is still 0.01 from the min bar that (0.2, 0.1)
    // reached.
    const QStringList wrong = unexpectedRepaints(f.editor, f.editor->plotLayer(),
                                                 {
                                                     {{0.3, 0.4}, false}, // no handle, as before
                                                     {{0.35, 0.45}, false},
                                                     {{0.5, 0.5}, true}, // the point
                                                     {{0.51, 0.5}, false},
                                                     {{0.2, 0.1}, true}, // the min bar
                                                     {{0.4, 0.11}, false},
                                                     {{0.8, 0.89}, true}, // the max bar
                                                     {{0.3, 0.4}, true},  // none again
                                                 });
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
}

void TstCurvesFilter::latestSamplingAnswerWins() {
    // Built by hand, because FilterFixture creates its editor in the constructor and has no way to
    // hold the engine before that.
    CurveScript engine;
    engine.hold = true;
    Window window;
    std::vector<CurveParameters> reports;
    auto *editor = new FilterEditor(FilterEditorConfig{CurveParameters_LowPass{0.5, 0.4, 0, 1}, "", "",
                                                       [&](const CurveParameters &p) { reports.push_back(p); },
                                                       std::nullopt, kPlotInsets, Binding_Beat{}},
                                    *window.history, window.page);
    editor->setFixedSize(kEditorSize);
    window.column->addWidget(editor, 0, Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(window.show());
    // One request comes from the start and one from each of the two steps, three in all.
    drag(editor, at(editor, 0.5, 0.4), at(editor, 0.8, 0.4), 2);
    QCOMPARE(engine.requests.size(), size_t(3));
    // Answers come back newest first. The two late ones belong to older parameters and must not
    // replace it, so samples and curve still fit together.
    engine.release(2);
    engine.release(1);
    engine.release(0);
    QCOMPARE(editor->samples(), engine.requests[2]->answer);
    QCOMPARE(engine.requests[2]->curve, editor->curve());
}

// The band column says whether any colour may appear inside the plot.
void TstCurvesFilter::background_data() {
    QTest::addColumn<Binding>("binding");
    QTest::addColumn<bool>("band");
    QTest::newRow("beat is black") << Binding(Binding_Beat{}) << false;
    QTest::newRow("downbeat is black") << Binding(Binding_Downbeat{}) << false;
    QTest::newRow("low band") << Binding(Binding_EqLow{EqBindingOption::instant}) << true;
    QTest::newRow("high band averaged") << Binding(Binding_EqHigh{EqBindingOption::average2}) << true;
}

void TstCurvesFilter::background() {
    QFETCH(Binding, binding);
    QFETCH(bool, band);
    Window window; // the band needs no OpenGL
    const QSize size = kEditorSize;
    // Starts from a transparent image each time, so an alpha of 0 afterwards proves that nothing
    // was painted there.
    auto paint = [&] {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        FilterBackground::paint(p, QSizeF(size), window.history, binding);
        return image;
    };
    // Before the first frame: nothing at all.
    const QImage before = paint();
    QCOMPARE(before.pixelColor(5, 5).alpha(), 0);
    QCOMPARE(before.pixelColor(300, 200).alpha(), 0);
    for (uint64_t n = 1; n <= 600; ++n) window.stream.state()->add(frame(n, 90));
    // Lets the events queued by the new frames run before the history is asked whether it is
    // ready.
    QCoreApplication::processEvents();
    QVERIFY(window.history->ready());
    const QImage image = paint();
    const QRect plot = plotRect(QSizeF(size)).toRect();
    // Outside the plot always black; inside, the band's history for an EQ binding only.
    for (QPoint outside : {QPoint(5, 5), QPoint(20, 300), QPoint(570, 150), QPoint(300, 10)})
        QCOMPARE(image.pixelColor(outside), QColor(Qt::black));
    // Looks at every eighth pixel both ways, 64 by 32 places, which is enough to find a graph
    // without reading the whole plot.
    int coloured = 0;
    for (int x = plot.left(); x < plot.right(); x += 8)
        for (int y = plot.top(); y < plot.bottom(); y += 8)
            if (image.pixelColor(x, y) != QColor(Qt::black)) ++coloured;
    // One comparison covers both cases: some colour for an EQ band, none at all for beat and
    // downbeat.
    QCOMPARE(coloured > 0, band);
}

void TstCurvesFilter::backgroundFollowsTheHistory() {
    Window window;
    auto *band = new FilterBackground(*window.history, Binding_EqLow{}, window.page);
    auto *beat = new FilterBackground(*window.history, Binding_Beat{}, window.page);
    for (auto *b : {band, beat}) {
        b->setFixedSize(kEditorSize);
        window.column->addWidget(b);
    }
    // Declared after the window, so the logs go before the widgets they watch. Qt removes a
    // destroyed event filter by itself.
    PaintLog bandPaints, beatPaints;
    band->installEventFilter(&bandPaints);
    beat->installEventFilter(&beatPaints);
    // Two backgrounds of 317 pixels stand one above the other and need 634 in height to be fully
    // visible.
    window.root.resize(700, 700);
    QVERIFY(window.show());
    window.feed(1, 50); // the first frame: both show their black
    QTRY_VERIFY(!beatPaints.regions.empty() && !bandPaints.regions.empty());
    // Cleared once both have painted, so that what is logged from here belongs to the second
    // frame.
    bandPaints.regions.clear();
    beatPaints.regions.clear();
    window.feed(2, 60);
    // Each frame repaints the band's plot area only, and the beat's black not at all.
    QTRY_VERIFY(!bandPaints.regions.empty());
    // The rectangle is rounded outwards, so pixels the plot covers in part are repainted too.
    QCOMPARE(bandPaints.regions.back(), plotRect(QSizeF(kEditorSize)).toAlignedRect());
    // Gives a wrongly requested repaint of the beat's background the chance to arrive before its
    // absence is checked.
    QCoreApplication::processEvents();
    QVERIFY(beatPaints.regions.empty());
}

namespace {

// Every band and every averaging option moving out of step, now and then silent.
SignalData livelyFrame(uint64_t n) {
    // The phase shifts the same curves in time, so the six averaging options carry different
    // values in one frame. Mixing up two options would then show in the picture.
    auto bands = [n](double phase) {
        // The bands swing over 5..95, 5..75, 30..90 and 0..110. The last one touches silence and
        // also goes above the 100 passed at the end of the frame data, so both extremes get drawn.
        const double t = double(n) + phase;
        return FourBandEq(50 + 45 * std::sin(t * 0.21), 40 + 35 * std::sin(t * 0.13 + 1),
                          60 + 30 * std::cos(t * 0.07), 110 * std::abs(std::sin(t * 0.05)));
    };
    return SignalData(n, makeSharedList<uint64_t>(), makeSharedList<uint64_t>(), bands(0), bands(3), bands(7),
                      bands(11), bands(17), bands(23), FourBandEq(100, 100, 100, 100));
}

int maxChannelDifference(const QImage &a, const QImage &b) {
    // Channels differ by 255 at most, so 256 for unequal sizes fails any limit a caller sets.
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Keeps the largest difference of a single channel: (10, 20, 30) against (10, 25, 28)
            // gives 5.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// The shader's picture over black, for comparison with the raster's.
QImage shadedOverBlack(SignalHistoryState &history, const Binding &binding, QSize size, qreal ratio) {
    // The option is dereferenced unchecked, so the binding must be an EQ band; beat and downbeat
    // have none.
    FragmentShader *shader = history.getEqGraphShader(binding, *eqBindingOption(binding), QSizeF(size));
    QImage shaded = shader ? shader->render(size, ratio) : QImage();
    // A missing shader or a failed render comes back as a null image, which the caller has to
    // check.
    if (shaded.isNull()) return {};
    shaded.setDevicePixelRatio(1); // compared pixel for pixel
    QImage out(shaded.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    // The painter is a temporary that ends with the statement, so out is finished before it is
    // returned.
    QPainter(&out).drawImage(0, 0, shaded.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return out;
}

} // namespace

void TstCurvesFilter::bandDrawnFrameByFrame_data() {
    QTest::addColumn<Binding>("binding");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("framesPerStep");
    QTest::addColumn<int>("columnsDrawn"); // per step, after the first
    const QSize plot = plotRect(QSizeF(500, 265)).size().toSize();
    // Besides the columns of the new frames, this many at the newest end are drawn again in each
    // step, so it is part of most of the expected counts.
    const int fresh = BandGraphRaster::kFreshColumns;
    QTest::newRow("low band, one frame a step")
        << Binding(Binding_EqLow{EqBindingOption::instant}) << plot << 1.0 << 1 << 1 + fresh;
    QTest::newRow("high band averaged, three frames a step")
        << Binding(Binding_EqHigh{EqBindingOption::average2}) << plot << 1.0 << 3 << 3 + fresh;
    // At pixel ratio 2 a frame is two pixels wide, so both the new and the redrawn columns count
    // double.
    QTest::newRow("mid-high at pixel ratio 2")
        << Binding(Binding_EqMidHigh{EqBindingOption::average4}) << QSize(150, 60) << 2.0 << 1 << 2 * (1 + fresh);
    // Two frames of 1.5 pixels shift the picture by 3 whole pixels, so the old one can still be
    // moved over.
    QTest::newRow("pixel ratio 1.5, two frames a step")
        << Binding(Binding_EqMidLow{EqBindingOption::average5}) << QSize(151, 41) << 1.5 << 2 << 12;
    // One frame is 1.5 pixels, and a picture cannot be moved by half a pixel without changing. The
    // full width is drawn instead: 151 * 1.5 = 226.5, rounded up to 227.
    QTest::newRow("pixel ratio 1.5, half pixels drawn whole")
        << Binding(Binding_EqMidLow{EqBindingOption::average1}) << QSize(151, 41) << 1.5 << 1 << 227;
    // After 50 new frames nothing of the old 40 columns is left to move, so the count is limited
    // by the width.
    QTest::newRow("more frames a step than the plot is wide")
        << Binding(Binding_EqLow{EqBindingOption::average3}) << QSize(40, 30) << 1.0 << 50 << 40;
    // The widest plot that is still moved. One frame and the redrawn columns have to fit into the
    // history next to it.
    QTest::newRow("as wide as moving allows")
        << Binding(Binding_EqLow{EqBindingOption::instant}) << QSize(SignalHistoryState::kHistoryLength - 1 - fresh, 3)
        << 1.0 << 1 << 1 + fresh;
    // Wider than the history is long, so the picture is drawn whole in every step and the count is
    // the full width.
    QTest::newRow("wider than the history")
        << Binding(Binding_EqLow{EqBindingOption::instant}) << QSize(SignalHistoryState::kHistoryLength + 3, 4)
        << 1.0 << 1 << SignalHistoryState::kHistoryLength + 3;
}

// Moved over and drawn at the newest end only, the band is exactly the band drawn whole,
// and that is the shader's picture within rounding.
void TstCurvesFilter::bandDrawnFrameByFrame() {
    QFETCH(Binding, binding);
    QFETCH(QSize, size);
    QFETCH(double, ratio);
    QFETCH(int, framesPerStep);
    QFETCH(int, columnsDrawn);
    Window window(shaderRenderingAvailable());
    SignalHistoryState &history = *window.history;
    // Lives through all steps and keeps its last picture to move. The raster named whole is new in
    // each step and has nothing to reuse, which makes it the reference.
    BandGraphRaster stepwise;
    QVERIFY(stepwise.render(history, binding, size, ratio).isNull()); // before the first frame
    uint64_t n = 0;
    // Gives the band a past to show, so the steps below move a real graph and not an empty one.
    for (int i = 0; i < 300; ++i) history.addFrame(livelyFrame(++n));
    for (int step = 0; step < 40; ++step) {
        for (int i = 0; i < framesPerStep; ++i) history.addFrame(livelyFrame(++n));
        // The deep copy keeps this picture apart from the raster, which goes on drawing.
        const QImage drawn = stepwise.render(history, binding, size, ratio).copy();
        // The first step has no earlier picture to move and draws everything, so it is left out.
        if (step > 0) QCOMPARE(stepwise.columnsDrawn(), columnsDrawn);
        BandGraphRaster whole;
        const QImage drawnWhole = whole.render(history, binding, size, ratio);
        QCOMPARE(drawn.devicePixelRatio(), ratio);
        // Part pixels are rounded up: 151 x 41 at ratio 1.5 gives 227 x 62.
        QCOMPARE(drawn.size(), QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
        QVERIFY2(drawn == drawnWhole, qPrintable(QStringLiteral("after step %1: worst channel difference %2")
                                                     .arg(step).arg(maxChannelDifference(drawn, drawnWhole))));
    }
    // Asked again without a new frame, nothing is drawn.
    (void)stepwise.render(history, binding, size, ratio);
    // editorOnScreenMatchesAFullRepaint builds on this: repaints caused by the pointer must reuse
    // the picture.
    QCOMPARE(stepwise.columnsDrawn(), 0);
    // Skips just the comparison with the shader. The steps above have already been checked without
    // OpenGL.
    if (!shaderRenderingAvailable()) QSKIP("no OpenGL here to compare with the shader");
    const QImage shaded = shadedOverBlack(history, binding, size, ratio);
    QVERIFY(!shaded.isNull());
    QImage drawn = stepwise.render(history, binding, size, ratio).copy();
    drawn.setDevicePixelRatio(1);
    const int worst = maxChannelDifference(drawn, shaded);
    // Two ways of computing the same colour may round differently, so one level is allowed. The
    // two rasters above had to be identical.
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("worst channel difference from the shader %1").arg(worst)));
}

namespace {
// What the X server shows of a widget's area, read back from the server.
QImage onScreen(QWidget *window, const QWidget *widget) {
    // The grab takes coordinates relative to the window, so the widget's corner is mapped there
    // first.
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->screen()->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height()).toImage();
}
} // namespace

// A curve editor over the live band, fed frame by frame while the pointer moves over it and
// the binding changes halfway: the window shows what a full repaint of background and plot
// paints, and the pointer's repaints draw no band columns.
void TstCurvesFilter::editorOnScreenMatchesAFullRepaint() {
    CurveScript engine;
    Window window;
    CurveEditorConfig config{"Opacity", "High", customCurve(), {}, std::nullopt, false, kPlotInsets,
                             Binding_EqHigh{EqBindingOption::average1}};
    auto *editor = new CurveEditor(config, *window.history, window.page);
    editor->setFixedSize(QSize(500, 265));
    window.column->addWidget(editor, 0, Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(window.show());
    // Kept across setConfig below, so the background and its raster must stay the same objects
    // when the binding changes.
    const BandGraphRaster &raster = editor->background()->raster();
    uint64_t n = 0;
    // Fills the history first, so that each later step adds one frame to an existing picture.
    for (int i = 0; i < 200; ++i) window.stream.state()->add(livelyFrame(++n));
    QCoreApplication::processEvents();
    QTRY_VERIFY(raster.columnsDrawn() > 0);
    for (int step = 0; step < 60; ++step) {
        if (step == 30) {
            config.binding = Binding_EqLow{EqBindingOption::average3};
            editor->setConfig(config);
            // A picture of the old band cannot be moved over, so the whole plot width has to be
            // drawn again.
            QTRY_COMPARE(raster.columnsDrawn(), plotRect(QSizeF(editor->size())).toRect().width());
        }
        window.stream.state()->add(livelyFrame(++n));
        // One new frame draws one column plus those redrawn at the newest end, and no more.
        QTRY_COMPARE(raster.columnsDrawn(), 1 + BandGraphRaster::kFreshColumns);
        // At 0.3 the line stands at 0.2 + 0.3 * 0.6 = 0.38, so the even steps are on it. At 0.7 it
        // stands at 0.62, far from 0.35. Each move therefore turns the "+" on or off and forces a
        // repaint of the plot.
        const QPointF plot = step % 2 ? QPointF(0.7, 0.35) : QPointF(0.3, 0.38); // on the line, then off it
        hover(editor, at(editor, plot.x(), plot.y()));
        QCoreApplication::processEvents();
        // The repaint passes through the background without a new frame, so it has to use the
        // finished picture.
        QTRY_COMPARE(raster.columnsDrawn(), 0);
    }
    // The last step, 59, is odd and leaves the pointer off the line, so the reference below is
    // painted in the same state.
    QVERIFY(!editor->newAnchor());

    QImage full(editor->size(), QImage::Format_RGB32);
    full.fill(Qt::magenta); // nothing of it may be left
    {
        QPainter p(&full);
        FilterBackground::paint(p, QSizeF(editor->size()), window.history, config.binding);
        // The plot is painted on its own transparent image and then laid over the background, as
        // two separate layers.
        QImage layer(editor->size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter lp(&layer);
        editor->plotLayer()->painter()->paint(lp, QSizeF(editor->size()));
        // Painting on the layer must be over before the image is read below.
        lp.end();
        p.drawImage(0, 0, layer);
    }
    const QImage shown = onScreen(&window.root, editor);
    const int worst = maxChannelDifference(shown, full);
    // No tolerance here: both pictures come from the same drawing code, so any difference is a
    // part that was not repainted.
    QVERIFY2(worst == 0, qPrintable(QStringLiteral("worst channel difference %1").arg(worst)));
}

void TstCurvesFilter::bindingChoice_data() {
    QTest::addColumn<Binding>("from");
    QTest::addColumn<int>("entry");
    QTest::addColumn<Binding>("binding");
    QTest::addColumn<QStringList>("ticks");
    // Choosing a band sets the averaging back to instant, here from 3/5s. The next row shows that
    // this holds for the same band again. An empty tick list stands for no labels.
    QTest::newRow("low 3/5s to high") << Binding(Binding_EqLow{EqBindingOption::average3}) << 2
                                      << Binding(Binding_EqHigh{EqBindingOption::instant}) << QStringList();
    QTest::newRow("low 3/5s to low again") << Binding(Binding_EqLow{EqBindingOption::average3}) << 5
                                           << Binding(Binding_EqLow{EqBindingOption::instant}) << QStringList();
    QTest::newRow("band to beat") << Binding(Binding_EqMidLow{EqBindingOption::average1}) << 0
                                  << Binding(Binding_Beat{}) << QStringList{"Half", "Beat", "Half"};
    QTest::newRow("beat to downbeat") << Binding(Binding_Beat{}) << 1 << Binding(Binding_Downbeat{})
                                      << QStringList{"Half", "Downbeat", "Half"};
    // Choosing the current binding is still reported, unlike choosing the current curve type in
    // curveTypeChoice.
    QTest::newRow("beat again is reported") << Binding(Binding_Beat{}) << 0 << Binding(Binding_Beat{})
                                            << QStringList{"Half", "Beat", "Half"};
}

void TstCurvesFilter::bindingChoice() {
    QFETCH(Binding, from);
    QFETCH(int, entry);
    QFETCH(Binding, binding);
    QFETCH(QStringList, ticks);
    PanelFixture f(customTransform(from));
    QVERIFY(f.window.show());
    FilterEditorPane *pane = f.open();
    QVERIFY(pane);
    choose(pane->bindingDropDown(), entry);
    // Checked without waiting, since a choice from a drop-down does not go through the delay for
    // curve edits.
    QCOMPARE(f.reports.size(), size_t(1)); // at once
    const LayerTransform &t = f.reports.back();
    QVERIFY(t.binding() == binding);
    // Curve, parameters and target have to come through a change of binding untouched.
    QCOMPARE(t.curve(), customCurve());
    QVERIFY(t.curveParameters() == CurveParameters(CurveParameters_Custom{}));
    QVERIFY(t.target() == Target::opacity);
    // One flag drives the checks below: an EQ band has the averaging drop-down and free end keys,
    // beat and downbeat have neither but lock the ends together.
    const bool eq = eqBindingOption(binding).has_value();
    QCOMPARE(pane->averagingDropDown()->isVisible(), eq);
    QVERIFY(pane->curveEditor());
    QCOMPARE(pane->curveEditor()->config().xAxisTickLabels.value_or(QStringList()), ticks);
    QCOMPARE(pane->curveEditor()->config().lockFirstAndLastKeys, !eq);
    QVERIFY(pane->curveEditor()->background()->binding() == binding);
}

void TstCurvesFilter::averagingChoice() {
    PanelFixture f(customTransform(Binding_EqMidHigh{EqBindingOption::instant}));
    QVERIFY(f.window.show());
    FilterEditorPane *pane = f.open();
    AppDropDown *averaging = pane->averagingDropDown();
    QCOMPARE(averaging->shownLabel(), QStringLiteral("1/60s"));
    // Entry 3 is average3, shown as 3/5s. Entry 0 is the instant value, so the option number and
    // the entry agree.
    choose(averaging, 3);
    QCOMPARE(f.reports.size(), size_t(1));
    QVERIFY(f.reports.back().binding() == Binding(Binding_EqMidHigh{EqBindingOption::average3}));
    QCOMPARE(averaging->shownLabel(), QStringLiteral("3/5s"));
    QStringList labels;
    for (QAction *a : averaging->menu()->actions()) labels << a->text();
    QCOMPARE(labels, QStringList({"1/60s", "1/5s", "2/5s", "3/5s", "4/5s", "1s"}));
}

void TstCurvesFilter::curveTypeChoice() {
    const CurveParameters low = CurveParameters_LowPass{0.5, 0.4, 0, 1};
    PanelFixture f(LayerTransform(shapeCurve(low), low, Binding_EqLow{}, Target::brightness));
    QVERIFY(f.window.show());
    FilterEditorPane *pane = f.open();
    QVERIFY(pane->filterEditor());
    // The type in use is chosen again. A report here would change nothing, so none may come.
    choose(pane->curveTypeDropDown(), 0); // low pass again: nothing
    QVERIFY(f.reports.empty());
    choose(pane->curveTypeDropDown(), 3); // custom
    QCOMPARE(f.reports.size(), size_t(1));
    QVERIFY(f.reports.back().curveParameters() == CurveParameters(CurveParameters_Custom{}));
    QCOMPARE(f.reports.back().curve(), shapeCurve(CurveParameters_Custom{}));
    QVERIFY(f.reports.back().target() == Target::brightness);
    // The pane exchanges its editor with the type, so the editor has to be asked for again after
    // each choice.
    QVERIFY(pane->curveEditor());
    QVERIFY(!pane->filterEditor());
    choose(pane->curveTypeDropDown(), 2); // band pass: the engine's defaults
    // The curve type brings its own start parameters and does not take over those of the low pass
    // used before.
    QVERIFY(f.reports.back().curveParameters() == CurveParameters(CurveParameters_BandPass{0.3, 0.3, 0.7, 0.3, 0, 1}));
    QVERIFY(pane->filterEditor());
}

void TstCurvesFilter::curveReportedOnceAfterThePause() {
    PanelFixture f(customTransform());
    QVERIFY(f.window.show());
    FilterEditorPane *pane = f.open();
    CurveEditor *editor = pane->curveEditor();
    QVERIFY(editor);
    const QPointF from = at(editor, 0.5, 0.5);
    hover(editor, from);
    sendMouse(editor, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // A slow drag: each move comes while the report still waits, some time after the one before, and
    // starts the delay again; nothing travels up meanwhile.
    const test::DelayWatch delay([&] { return pane->reportRemainingMs(); });
    for (int i = 1; i <= 10; ++i) {
        // Before the first move no report is waiting, so there is nothing to run down and 0 is
        // used.
        const qint64 before = i > 1 ? delay.runDown(FilterEditorPane::kReportDelayMs) : 0;
        QVERIFY(before >= 0);
        // Goes up by 0.03 a move, which ends at 0.5 + 10 * 0.03 = 0.8.
        sendMouse(editor, QEvent::MouseMove, at(editor, 0.5, 0.5 + i * 0.03), Qt::LeftButton);
        // A restart puts the deadline later than it was before the move. If it stayed, a slow drag
        // would send reports from its middle.
        if (i > 1) QVERIFY2(delay.deadline() > before, qPrintable(QStringLiteral("move %1 did not start the delay again").arg(i)));
        QVERIFY(f.reports.empty());
    }
    sendMouse(editor, QEvent::MouseButtonRelease, at(editor, 0.5, 0.8), Qt::NoButton);
    QTRY_COMPARE(f.reports.size(), size_t(1));
    // The single report carries the last position, not the one that first started the delay.
    QVERIFY(std::abs(f.reports.back().curve().field0()[1].value - 0.8) < 1e-9);
    QVERIFY(!pane->hasPendingReport());
}

void TstCurvesFilter::pendingReportFlushed_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("button hidden") << "hide";
    QTest::newRow("navigation request") << "navigate";
}

void TstCurvesFilter::pendingReportFlushed() {
    QFETCH(QString, how);
    PanelFixture f(customTransform());
    QVERIFY(f.window.show());
    // Closing may delete the pane, and the QPointer then turns null instead of pointing at freed
    // memory.
    QPointer<FilterEditorPane> pane = f.open();
    CurveEditor *editor = pane->curveEditor();
    drag(editor, at(editor, 0.5, 0.5), at(editor, 0.5, 0.9));
    // Makes sure the report is still waiting, or the flush below would have nothing to show.
    QVERIFY(pane->hasPendingReport());
    QVERIFY(f.reports.empty());
    bool reportedBeforeTheGuard = false;
    if (how == "close") {
        QTest::mouseClick(f.panel->builder()->panel()->closeButton(), Qt::LeftButton);
    } else if (how == "hide") {
        f.panel->hide(); // the layer's tile collapses
    } else {
        f.window.navigation->onNavigationRequest = [&]() -> QCoro::Task<std::optional<bool>> {
            // Noted when the guard itself runs, because the holder has to know the newest curve
            // before it decides about leaving.
            reportedBeforeTheGuard = !f.reports.empty();
            co_return true;
        };
        // Returns after the guard has finished, so the locals it captures by reference are still
        // alive throughout.
        QVERIFY(blockOn(f.window.navigation->requestNavigation()));
        QVERIFY(reportedBeforeTheGuard);
    }
    // No waiting here: the report must be there already, sent by the flush and not by the timer.
    QCOMPARE(f.reports.size(), size_t(1));
    QVERIFY(std::abs(f.reports.back().curve().field0()[1].value - 0.9) < 1e-9);
    QVERIFY(!pane || !pane->hasPendingReport()); // and not once more later
    QCOMPARE(f.reports.size(), size_t(1));
}

void TstCurvesFilter::choiceWhileReportPending() {
    PanelFixture f(customTransform());
    QVERIFY(f.window.show());
    FilterEditorPane *pane = f.open();
    CurveEditor *editor = pane->curveEditor();
    drag(editor, at(editor, 0.5, 0.5), at(editor, 0.5, 0.7));
    // Chosen while the dragged curve is still waiting. The choice is reported without the delay.
    choose(pane->targetDropDown(), 2);
    QVERIFY(f.reports.back().target() == Target::saturation); // at once
    QTRY_COMPARE(f.reports.size(), size_t(2)); // the timer still runs and reports again
    // The later report is made from the current working copy, so it must not bring back the target
    // from before the choice.
    QVERIFY(f.reports.back().target() == Target::saturation);
}

void TstCurvesFilter::holderHandsTheTransformBack() {
    PanelFixture f(customTransform());
    QVERIFY(f.window.show());
    FilterEditorPane *pane = f.open();
    // Counts the requests so far, so that an equal transform can be shown to cause no new
    // sampling.
    const size_t sampled = f.engine.requests.size();
    pane->setTransform(customTransform()); // equal: nothing happens
    QCOMPARE(f.engine.requests.size(), sampled);
    // The holder's undo: another transform replaces the working copy.
    const Curve older(ReadOnlyList<Key>({Key{0, 1, Interpolation_Linear{}}, Key{1, 0, Interpolation_Linear{}}}));
    f.panel->setTransform(LayerTransform(older, CurveParameters_Custom{}, Binding_Beat{}, Target::hue));
    QCOMPARE(pane->transform().curve(), older);
    QCOMPARE(pane->curveEditor()->curve(), older);
    QCOMPARE(pane->targetDropDown()->value().toInt(), int(Target::hue));
    QCOMPARE(f.panel->targetIcon()->glyph(), FilterPanel::iconFor(Target::hue));
    // The small curve on the button may follow a little later, so this one is waited for.
    QTRY_COMPARE(f.panel->miniCurve()->curve(), older);
    // Being handed a transform is no edit. If it were reported, holder and panel would answer each
    // other without end.
    QVERIFY(f.reports.empty());
}

void TstCurvesFilter::badParametersNeverReported() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Covers NaN, a value below 0, one above 1, an infinity and a max of 3, so each kind of limit
    // is needed.
    const CurveParameters bad = CurveParameters_BandPass{nan, -0.5, 1.7, 0, -std::numeric_limits<double>::infinity(), 3};
    const double inf = std::numeric_limits<double>::infinity();
    const Curve badCurve(ReadOnlyList<Key>({Key{0.5, nan, Interpolation_Linear{}}, Key{inf, 0.3, Interpolation_Linear{}},
                                            Key{1, 0.2, Interpolation_Linear{}}, Key{0, 0.9, Interpolation_Linear{}}}));
    PanelFixture f(LayerTransform(badCurve, bad, Binding_EqLow{}, Target::opacity));
    // Curves built during the drag come from this function as well, so cleaning the first curve
    // alone would not be enough.
    f.engine.shape = [badCurve](const CurveParameters &) { return badCurve; }; // an engine that builds nonsense
    QVERIFY(f.window.show());
    QVERIFY(!f.panel->grab().isNull());
    FilterEditorPane *pane = f.open();
    QVERIFY(pane && pane->filterEditor());
    QVERIFY(!pane->grab().isNull());
    FilterEditor *editor = pane->filterEditor();
    // Point 1 is shown at the edge it was clamped to: (1, 0).
    drag(editor, at(editor, 1, 0), at(editor, 0.8, 0.3));
    // Reported at once, so there is something to check without waiting for the delay.
    choose(pane->targetDropDown(), 1);
    QVERIFY(!f.reports.empty());
    for (const LayerTransform &t : f.reports) {
        const auto *p = std::get_if<CurveParameters_BandPass>(&t.curveParameters());
        QVERIFY(p);
        // NaN needs no check of its own here, since both comparisons are false for it.
        for (double v : {p->frequencyA, p->widthA, p->frequencyB, p->widthB, p->min, p->max})
            QVERIFY2(v >= 0 && v <= 1, qPrintable(toString(t.curveParameters())));
        double last = -1;
        for (const Key &k : t.curve().field0()) {
            // Times may be equal but must not go down, as wellFormed demands in
            // tst_curves_editor.cpp.
            QVERIFY(std::isfinite(k.t) && std::isfinite(k.value) && k.t >= last && k.value >= 0 && k.value <= 1);
            last = k.t;
        }
    }
}

void TstCurvesFilter::panelTitle_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("French") << "fr";
}

void TstCurvesFilter::panelTitle() {
    QFETCH(QString, language);
    // Set before the panel is built, so its texts come from the chosen language.
    AppLocalizations::setCurrent(language);
    PanelFixture f(customTransform(), 2);
    QVERIFY(f.window.show());
    // The index counts from 0 and the title from 1.
    QCOMPARE(FilterPanel::titleFor(2), QStringLiteral("Filter 3"));
    f.open();
    QVERIFY(f.panel->builder()->isPanelShown());
    QStringList texts;
    for (QLabel *l : f.panel->builder()->panel()->titleBar()->findChildren<QLabel *>()) texts << l->text();
    QVERIFY2(texts.contains("Filter 3"), qPrintable(texts.join(',')));
    // Put back because the language is shared by the whole program and other tests compare English
    // labels.
    AppLocalizations::setCurrent("en");
}

void TstCurvesFilter::targetIcon_data() {
    // Target and glyph go through the table as plain integers and are converted back in the test.
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("glyph");
    QTest::newRow("opacity: gradient") << int(Target::opacity) << 0xe3e9;
    QTest::newRow("brightness: half sun") << int(Target::brightness) << 0xe1ae;
    QTest::newRow("saturation: water drop") << int(Target::saturation) << 0xe798;
    QTest::newRow("hue: palette") << int(Target::hue) << int(icons::palette);
}

void TstCurvesFilter::targetIcon() {
    QFETCH(int, target);
    QFETCH(int, glyph);
    PanelFixture f(LayerTransform(customCurve(), CurveParameters_Custom{}, Binding_Beat{}, Target(target)));
    QVERIFY(f.window.show());
    QCOMPARE(int(f.panel->targetIcon()->glyph()), glyph);
    QCOMPARE(f.panel->miniCurve()->size(), QSize(90, 35));
    // The samples may arrive after the window is shown, so they are waited for.
    QTRY_VERIFY(!f.panel->miniCurve()->samples().empty());
}

QTEST_MAIN(TstCurvesFilter)
#include "tst_curves_filter.moc"
