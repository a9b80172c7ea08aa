// The curve views over the running engine and its demo signal, to try by hand and for
// the pictures in docs/screenshots:
//   gl_curves_demo                      a window with a curve editor, a filter editor and
//                                       three filter buttons (click one to open its panel)
//   gl_curves_demo --screenshots <dir>  saves curves-editor.png, curves-filter-editor.png
//                                       and curves-filter-panel.png there, then ends
// GLIMMERLOOM_DATA_DIR should name a scratch directory. Needs OpenGL (Xvfb's llvmpipe
// will do) for the band history behind the plots.
#include "data/app_nav.h"
#include "core/async.h"
#include "data/signal_data.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "theme/app_theme.h"
#include "widgets/curve_editor.h"
#include "widgets/filter_editor.h"
#include "pages/effect_mix_editor/filter_panel.h"
#include "widgets/overlay_host.h"
#include "widgets/tool_panel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cstdio>

using namespace gl;

namespace {

// Starts the engine, then builds a window whose curve editor, filter editor and filter panels sit
// on one overlay page, with both editors reading the same signal history. Without the screenshot
// option main() simply enters the event loop. With it, main() lets the history fill, plays pointer
// events on the editors, saves three pictures, shuts the engine down and reports success through
// the exit code. wait() processes events while time passes, so the views go on receiving signals
// and painting although app.exec() is not running.
void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Prints the outcome and also returns it, so that main() can combine the results into its exit
// code.
bool save(QWidget *w, const QDir &dir, const QString &name) {
    const QString path = dir.filePath(name);
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Only a press counts the left button as held. Moves are therefore sent as hovering, never as
// dragging, and a release reports no button left down.
void pointer(QWidget *to, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, to->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

Curve customCurve() {
    return Curve(ReadOnlyList<Key>({Key{0, 0.1, Interpolation_Bezier{0.1}}, Key{0.35, 0.8, Interpolation_Cosine{}},
                                    Key{0.6, 0.45, Interpolation_CatmullRom{}}, Key{0.8, 0.9, Interpolation_Linear{}},
                                    Key{1, 0.3, Interpolation_Linear{}}}));
}

QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet("color: rgba(255, 255, 255, 170);");
    return label;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // The option counts only with a directory after it, which is what makes reading argv[2]
    // further down valid. Given alone, it opens the normal window.
    const bool screenshots = argc > 2 && QByteArray(argv[1]) == "--screenshots";
    try {
        // The library has to be ready before initializeEngine() can call into it. A standard
        // exception from any step in this block ends the program with code 1 before a window is
        // built.
        blockOn(EngineLib::instance().init());
        AppMaterial::install(app);
        blockOn(initializeEngine());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot start the engine: %s\n", e.what());
        return 1;
    }

    // Declared after the application object, so it is destroyed first, together with its child
    // widgets, as Qt requires of widgets.
    QWidget window;
    window.setWindowTitle("Curves");
    window.resize(1100, 720);
    new AppNavigation(&window);
    auto *history = new SignalHistoryState(&window);
    auto *outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost(&window);
    outer->addWidget(host);
    auto *page = new QWidget;
    page->setObjectName("demo");
    page->setStyleSheet("#demo { background: #121212; }");
    host->pushPage(page);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 20);
    auto *editors = new QHBoxLayout;
    column->addLayout(editors);

    const AppLocalizations &t = AppLocalizations::current();
    auto *left = new QVBoxLayout;
    left->addWidget(caption("Curve editor: Low (1/5s) drives opacity", page));
    CurveEditorConfig curveConfig{t.targetOpacity(), t.bindingEqLow(), customCurve(), {}, std::nullopt, false,
                                  kPlotInsets, Binding_EqLow{EqBindingOption::average1}};
    auto *curveEditor = new CurveEditor(curveConfig, *history, page);
    curveConfig.onChanged = [curveEditor, curveConfig](const Curve &curve) mutable {
        curveConfig.curve = curve;
        curveEditor->setConfig(curveConfig);
    };
    curveEditor->setConfig(curveConfig);
    curveEditor->setFixedSize(500, 265);
    left->addWidget(curveEditor);
    editors->addLayout(left);

    auto *right = new QVBoxLayout;
    right->addWidget(caption("Filter editor: band pass on High Mid (instant) drives brightness", page));
    FilterEditorConfig filterConfig{CurveParameters_BandPass{0.3, 0.25, 0.7, 0.2, 0.1, 0.9}, t.targetBrightness(),
                                    t.bindingEqMidHigh(), {}, std::nullopt, kPlotInsets,
                                    Binding_EqMidHigh{EqBindingOption::instant}};
    auto *filterEditor = new FilterEditor(filterConfig, *history, page);
    filterConfig.onChanged = [filterEditor, filterConfig](const CurveParameters &p) mutable {
        filterConfig.parameters = p;
        filterEditor->setConfig(filterConfig);
    };
    filterEditor->setConfig(filterConfig);
    filterEditor->setFixedSize(500, 265);
    right->addWidget(filterEditor);
    editors->addLayout(right);

    column->addSpacing(16);
    column->addWidget(caption("Filters of a layer (click one to open its panel)", page));
    auto *filters = new QHBoxLayout;
    column->addLayout(filters);
    // The low pass and high pass entries state their parameters twice, once to build the curve and
    // once to store beside it, and both copies must agree. The custom entry has no parameters to
    // derive a curve from, so it brings its own.
    std::vector<LayerTransform> transforms = {
        LayerTransform(Curve::fromParameters(CurveParameters_LowPass{0.5, 0.3, 0, 1}),
                       CurveParameters_LowPass{0.5, 0.3, 0, 1}, Binding_EqLow{EqBindingOption::average2},
                       Target::saturation),
        LayerTransform(customCurve(), CurveParameters_Custom{}, Binding_Beat{}, Target::hue),
        LayerTransform(Curve::fromParameters(CurveParameters_HighPass{0.6, 0.2, 0.2, 1}),
                       CurveParameters_HighPass{0.6, 0.2, 0.2, 1}, Binding_EqHigh{EqBindingOption::instant},
                       Target::opacity)};
    // The holder passes every report back, as the layer editor does.
    std::vector<FilterPanel *> panels(transforms.size());
    for (size_t i = 0; i < transforms.size(); ++i) {
        // The callback takes the index by value and the vector by reference, so it looks up
        // panels[i] when a report arrives. That slot is null until the constructor has returned.
        // The vector got its full size beforehand and does not grow.
        panels[i] = new FilterPanel(transforms[i], int(i), page,
                                    [&panels, i](const LayerTransform &changed) { panels[i]->setTransform(changed); },
                                    page);
        filters->addWidget(panels[i]);
    }
    filters->addStretch(1);
    column->addStretch(1);
    window.show();

    // Everything below belongs to the screenshot run; an interactive session ends here with the
    // event loop's result.
    if (!screenshots) return app.exec();

    const QDir dir(QString::fromLocal8Bit(argv[2]));
    // Waits in steps of 10 ms for at most 300 rounds, about 3 seconds, and carries on even if the
    // history is still not ready.
    for (int i = 0; i < 300 && !history->ready(); ++i) wait(10);
    wait(8000); // enough history to fill the plots (one frame per pixel)
    // A selected key (yellow), and the "+" where a click would add one.
    pointer(curveEditor, QEvent::MouseMove, plotToWidget({0.8, 0.9}, QSizeF(curveEditor->size())));
    // This position is a key of customCurve(). The conversion uses the editor's current size, so
    // plot coordinates can be used here without knowing the pixel layout.
    pointer(curveEditor, QEvent::MouseButtonPress, plotToWidget({0.8, 0.9}, QSizeF(curveEditor->size())));
    pointer(curveEditor, QEvent::MouseButtonRelease, plotToWidget({0.8, 0.9}, QSizeF(curveEditor->size())));
    if (!curveEditor->samples().empty()) {
        const Sample s = curveEditor->samples()[20];
        pointer(curveEditor, QEvent::MouseMove, plotToWidget({s.t, s.value}, QSizeF(curveEditor->size())));
    }
    // The hovered max bar of the filter editor.
    pointer(filterEditor, QEvent::MouseMove, plotToWidget({0.1, 0.9}, QSizeF(filterEditor->size())));
    // Leaves time for the views to react to the pointer events before they are grabbed.
    wait(200);
    bool ok = save(curveEditor, dir, "curves-editor.png");
    // &= does not short-circuit, so the remaining pictures are still attempted after one has
    // failed.
    ok &= save(filterEditor, dir, "curves-filter-editor.png");
    // Opens the panel of the third filter, the high pass on opacity, directly and without a
    // simulated click.
    panels[2]->builder()->toolPanel()->show();
    wait(800);
    // The whole window is grabbed here because the open panel lies on the overlay host, not inside
    // the filter button.
    ok &= save(&window, dir, "curves-filter-panel.png");
    blockOn(shutdownEngine());
    // Exit code 0 means that all three pictures were written.
    return ok ? 0 : 1;
}
