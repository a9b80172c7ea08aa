// Helpers of the effect-mix tests: records made through the real engine library, a
// window holding the pane as a page would, and the name dialog on top.
#pragma once

#include "../effect_editor/effect_editor_test_support.h"
#include "../scenes/scenes_test_support.h"
#include "core/async.h"
#include "engine/api/effect.h"
#include "engine/api/effect_mix.h"
#include "engine/api/transform.h"
#include "pages/effect_mix_editor/effect_mix_pane.h"
#include "pages/effect_mix_editor/layer_editor.h"
#include "widgets/tool_panel.h"

#include <QLineEdit>
#include <QSignalSpy>
#include "../waits.h"

#include <memory>
#include <vector>

namespace gl::test {

// A task run on in the background; done() turns true once it has ended, failed or not,
// so a test can wait for an engine reply the widget drops.
class Settling {
public:
    explicit Settling(QCoro::Task<void> task) : done_(std::make_shared<bool>(false)) {
        detach([](QCoro::Task<void> t, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            struct Mark {
                std::shared_ptr<bool> done;
                ~Mark() { *done = true; }
            } mark{std::move(done)};
            co_await std::move(t);
        }(std::move(task), done_));
    }
    bool done() const { return *done_; }

private:
    std::shared_ptr<bool> done_;
};

// Every light in one colour; `level` (0..1) scales it.
inline QString solidSource(int r, int g, int b) {
    return QStringLiteral("function render(frame) {\n"
                          "  const k = frame.params.level === undefined ? 1 : frame.params.level;\n"
                          "  const lights = [];\n"
                          "  for (let i = 0; i < frame.count; i++) lights.push([%1 * k, %2 * k, %3 * k]);\n"
                          "  return lights;\n"
                          "}\n")
        .arg(r)
        .arg(g)
        .arg(b);
}

// A library effect, stored; with a float parameter "level" at `level`.
inline Effect storedEffect(const QString &name, QColor colour = Qt::white, double level = 1.0) {
    const Effect effect = Effect::create().copyWith(
        std::nullopt, std::nullopt, name, EffectRuntime::javascript,
        solidSource(colour.red(), colour.green(), colour.blue()),
        ReadOnlyList<EffectParameter>({EffectParameter(EffectParameter_Float{QStringLiteral("level"), level, 0, 1})}));
    blockOn(effect.write());
    return effect;
}

inline Effect embedded(const Effect &library) { return blockOn(library.embed()); }

// A filter from `from` to `to` over the curve's input, bound to `binding`, driving `target`.
inline LayerTransform filterOf(Binding binding, Target target, double from = 0, double to = 1) {
    const Curve curve(ReadOnlyList<Key>({Key{0, from, Interpolation_Linear{}}, Key{1, to, Interpolation_Linear{}}}));
    return LayerTransform(curve, CurveParameters_Custom{}, binding, target);
}

inline Layer layerOf(const QString &name, std::optional<Effect> effect = std::nullopt,
                     std::vector<LayerTransform> transforms = {}, Blend blend = Blend::normal) {
    return Layer(name, std::move(effect), ReadOnlyList<LayerTransform>(std::move(transforms)), blend);
}

inline EffectMix mixOf(std::vector<Layer> layers, const QString &name = QStringLiteral("Mix"),
                       std::optional<int64_t> sceneId = std::nullopt, std::optional<QString> fixtureId = std::nullopt) {
    return EffectMix(EffectMix::create().id(), name, ReadOnlyList<Layer>(std::move(layers)), sceneId,
                     std::move(fixtureId));
}

inline QStringList layerNames(const EffectMix &mix) {
    QStringList names;
    for (const Layer &layer : mix.layers()) names << layer.name();
    return names;
}

// The text dialog on top: types `text` and submits it.
inline bool submitText(const HostWindow &w, const QString &text) {
    AppDialogFrame *frame = w.dialog();
    auto *input = frame ? frame->findChild<TextInputDialog *>() : nullptr;
    if (!input) return false;
    QTest::keyClicks(input->textBox()->lineEdit(), text);
    click(input->submitButton());
    return true;
}

// The pane in a window, held as the effect-mix editor page holds it: every report is
// kept and handed back (unless `handBack` is off, as a holder that answers later).
struct PaneWindow : HostWindow {
    QWidget *area;
    ToolPanelController controller;
    EffectMixPane *pane;
    std::vector<EffectMix> reported;
    bool handBack = true;

    explicit PaneWindow(const EffectMix &mix, bool showHeader = true)
        : HostWindow(QSize(1000, 800)) {
        auto *page = new QWidget;
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        area = new QWidget(page);
        row->addWidget(area, 1);
        pane = new EffectMixPane(EffectMixPaneConfig{EffectColorScheme::create(), mix,
                                                     [this](const EffectMix &m) {
                                                         reported.push_back(m);
                                                         if (handBack) handBackMix(m);
                                                     },
                                                     &controller, area, showHeader, QMargins(8, 8, 8, 8)},
                                 page);
        pane->setFixedWidth(300);
        row->addWidget(pane);
        host->pushPage(page);
        showActive(*this);
    }
    void handBackMix(const EffectMix &mix) {
        EffectMixPaneConfig config = pane->config();
        config.effectMix = mix;
        pane->setConfig(std::move(config));
    }
    // Expands tile i with a click on its header and waits for the library's effects.
    LayerEditor *expand(int i) {
        LayerTile *tile = pane->tile(i);
        if (!tile) return nullptr;
        if (!tile->isExpanded()) {
            click(tile->header());
            if (!QTest::qWaitFor([&] { return pane->tile(i) && pane->tile(i)->isExpanded(); }, gl::test::kHangGuardMs)) return nullptr;
        }
        LayerEditor *editor = pane->tile(i)->editor();
        QSignalSpy loaded(editor, &LayerEditor::effectsLoaded);
        if (!editor->effectChooser() && editor->libraryEffects().empty()) loaded.wait(test::kHangGuardMs);
        return editor;
    }
    // Drags tile `from` by its name onto the middle of the gap at drop position `to`.
    void dragTile(int from, int to) {
        QLabel *name = pane->tile(from)->nameLabel();
        const QPoint start = name->rect().center();
        int y;
        if (to < pane->tileCount()) y = pane->tile(to)->geometry().top() + 2;
        else y = pane->tile(pane->tileCount() - 1)->geometry().bottom() + 6;
        const QPoint target = name->mapFrom(pane->tile(from)->parentWidget(), QPoint(start.x(), y));
        dragRow(name, start, target);
    }
};

} // namespace gl::test
