// What the curve view tests share: a scripted engine for the curve calls (answers at once,
// or held until the test lets each answer go, in any order), a window with the services
// the views need, and mouse input sent to a shown widget (a drag keeps its button held).
#pragma once

#include "data/app_nav.h"
#include "data/signal_data.h"
#include "theme/app_theme.h"
#include "widgets/curve_painter.h"
#include "widgets/curve_sources.h"
#include "widgets/overlay_host.h"
#include "../waits.h"

#include "scripted_engine_api.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace gl::test {

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Straight lines between the keys, 100 samples; enough to hover and click the line.
inline std::vector<Sample> linearSamples(const Curve &curve) {
    std::vector<Key> keys = curve.field0().toVector();
    std::vector<Sample> out;
    for (int i = 0; i < 100; ++i) {
        const double t = i / 99.0;
        double v = keys.empty() ? t : keys.front().value;
        for (size_t k = 0; k + 1 < keys.size(); ++k)
            if (t >= keys[k].t && t <= keys[k + 1].t) {
                const double span = keys[k + 1].t - keys[k].t;
                v = span > 0 ? keys[k].value + (keys[k + 1].value - keys[k].value) * (t - keys[k].t) / span
                             : keys[k + 1].value;
                break;
            }
        if (!keys.empty() && t > keys.back().t) v = keys.back().value;
        out.push_back(Sample{t, v});
    }
    return out;
}

// A fixed stand-in for the engine's shapes: the curve runs through the handles.
inline Curve shapeCurve(const CurveParameters &parameters) {
    auto k = [](double t, double v) { return Key{std::clamp(t, 0.0, 1.0), v, Interpolation_Linear{}}; };
    if (const auto *p = std::get_if<CurveParameters_LowPass>(&parameters))
        return Curve(ReadOnlyList<Key>({k(0, p->max), k(p->frequency, p->width), k(1, p->min)}));
    if (const auto *p = std::get_if<CurveParameters_HighPass>(&parameters))
        return Curve(ReadOnlyList<Key>({k(0, p->min), k(p->frequency, p->width), k(1, p->max)}));
    if (const auto *p = std::get_if<CurveParameters_BandPass>(&parameters))
        return Curve(ReadOnlyList<Key>({k(0, p->min), k(std::min(p->frequencyA, p->frequencyB), p->max),
                                        k(std::max(p->frequencyA, p->frequencyB), p->max), k(1, p->min)}));
    return Curve(ReadOnlyList<Key>({k(0, 0), k(1, 1)}));
}

// The engine's curve calls answered from the fields: a slow engine that can hold its
// samples back and answer them out of order, or build nonsense.
struct CurveScript {
    struct Request {
        Curve curve;
        std::shared_ptr<Gate> gate;
        std::vector<Sample> answer;
    };
    test::ScriptedEngineApi engine;
    bool hold = false; // when set, answers wait for release()
    std::vector<std::shared_ptr<Request>> requests;
    std::function<std::vector<Sample>(const Curve &)> answer = linearSamples;
    std::function<Curve(const CurveParameters &)> shape = shapeCurve;
    int shapeCalls = 0;

    CurveScript() {
        engine.answer(&EngineApi::apiTransformCurveInterpolate,
                      [this](const Curve &curve, double, double, uint32_t) -> QCoro::Task<std::vector<Sample>> {
                          auto request = std::make_shared<Request>(Request{curve, std::make_shared<Gate>(), answer(curve)});
                          requests.push_back(request);
                          if (hold) co_await qCoro(request->gate.get(), &Gate::opened);
                          co_return std::vector<Sample>(request->answer); // a copy: QCoro moves from lvalues
                      });
        engine.answer(&EngineApi::apiTransformCurveFromParameters, [this](const CurveParameters &p) {
            ++shapeCalls;
            return shape(p);
        });
        engine.answer(&EngineApi::apiTransformCurveParametersCurveType, [](const CurveParameters &p) {
            if (std::holds_alternative<CurveParameters_LowPass>(p)) return CurveType::lowPass;
            if (std::holds_alternative<CurveParameters_HighPass>(p)) return CurveType::highPass;
            if (std::holds_alternative<CurveParameters_BandPass>(p)) return CurveType::bandPass;
            return CurveType::custom;
        });
        engine.answer(&EngineApi::apiTransformCurveParametersFromType, [](CurveType type) -> CurveParameters {
            switch (type) {
            case CurveType::lowPass: return CurveParameters_LowPass{0.5, 0.4, 0, 1};
            case CurveType::highPass: return CurveParameters_HighPass{0.5, 0.4, 0, 1};
            case CurveType::bandPass: return CurveParameters_BandPass{0.3, 0.3, 0.7, 0.3, 0, 1};
            case CurveType::custom: break;
            }
            return CurveParameters_Custom{};
        });
    }
    void release(size_t index) {
        // The awaiting coroutine resumes inside the emission; keep the gate alive meanwhile.
        auto gate = requests.at(index)->gate;
        emit gate->opened();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

inline QString assetText(const QString &asset) {
    QFile file(":/" + asset);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline SignalData frame(uint64_t n, double level) {
    const FourBandEq bands(level, level, level, level);
    return SignalData(n, makeSharedList<uint64_t>(), makeSharedList<uint64_t>(), bands, bands, bands, bands, bands,
                      bands, FourBandEq(100, 100, 100, 100));
}

// A shown window holding the services of the application frame and a page on an
// OverlayHost (so tool panels open); the signal history is fed by hand.
struct Window {
    test::ScriptedEngineApi engine; // the signal stream is the test's
    QWidget root;
    EngineStream<SignalData> stream;
    SignalHistoryState *history;
    AppNavigation *navigation;
    OverlayHost *host;
    QWidget *page;
    QVBoxLayout *column;

    // With real shaders the band history is drawn (OpenGL); otherwise it stays empty.
    explicit Window(bool realShaders = false, QSize size = QSize(800, 600)) {
        SignalHistoryState::Sources sources;
        if (!realShaders)
            sources.loadProgram = [](const QString &asset) {
                return FragmentProgram::interfaceOnly(asset, assetText(asset));
            };
        else sources.loadProgram = defaultProgramLoader();
        engine.answer(&EngineApi::apiSignalDataCreateSignalStream, [this] { return stream; });
        history = new SignalHistoryState(&root, sources);
        navigation = new AppNavigation(&root);
        auto *layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(&root);
        layout->addWidget(host);
        page = new QWidget;
        column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        host->pushPage(page);
        root.resize(size);
    }
    void feed(uint64_t n, double level) {
        stream.state()->add(frame(n, level));
        QCoreApplication::processEvents();
    }
    bool show() {
        root.show();
        // Keyboard focus needs the active window; there is no window manager under Xvfb.
        if (!QTest::qWaitForWindowExposed(&root)) return false;
        root.activateWindow();
        QApplication::setActiveWindow(&root);
        return QTest::qWaitFor([this] { return QApplication::activeWindow() == &root; }, test::kHangGuardMs);
    }
};

// The areas of the paint events a widget receives.
struct PaintLog : QObject {
    std::vector<QRect> regions;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent *>(event)->rect());
        return false;
    }
};

inline void sendMouse(QWidget *to, QEvent::Type type, QPointF local, Qt::MouseButtons held) {
    const QPointF global = to->mapToGlobal(local);
    QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// The view position of a plot position in a widget laid out with the plot insets.
inline QPointF at(const QWidget *w, double x, double y) { return plotToWidget(QPointF(x, y), QSizeF(w->size())); }

inline void hover(QWidget *w, QPointF local) { sendMouse(w, QEvent::MouseMove, local, Qt::NoButton); }

inline void click(QWidget *w, QPointF local) {
    hover(w, local);
    sendMouse(w, QEvent::MouseButtonPress, local, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, local, Qt::NoButton);
}

// A pointer move to a plot position, and whether it should repaint the plot.
struct PointerMove {
    QPointF to;
    bool repaint;
};

// Hovers each position in turn over `view`; the positions whose repaint of `layer` was not
// as expected.
inline QStringList unexpectedRepaints(QWidget *view, QWidget *layer, const std::vector<PointerMove> &moves) {
    PaintLog paints;
    layer->installEventFilter(&paints);
    QStringList wrong;
    for (const PointerMove &move : moves) {
        QCoreApplication::processEvents();
        const size_t before = paints.regions.size();
        hover(view, at(view, move.to.x(), move.to.y()));
        QCoreApplication::processEvents();
        if ((paints.regions.size() > before) != move.repaint)
            wrong << QStringLiteral("(%1, %2)").arg(move.to.x()).arg(move.to.y());
    }
    return wrong;
}

// Hovers `from`, presses, moves in `steps` steps to `to` and lets go.
inline void drag(QWidget *w, QPointF from, QPointF to, int steps = 4) {
    hover(w, from);
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        sendMouse(w, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

} // namespace gl::test
