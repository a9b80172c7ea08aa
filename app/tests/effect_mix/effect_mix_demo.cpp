// The effect-mix editor over the running engine and its demo signal, to try by hand and
// for the pictures in docs/screenshots:
//   gl_effect_mix_demo [--lang en|fr]                     the editor on a mix of three layers
//                                                         whose first layer's opacity follows the beat
//   gl_effect_mix_demo [--lang en|fr] --screenshots <dir> saves effect-mix-editor-<lang>.png,
//                                                         effect-mix-pane-<lang>.png,
//                                                         effect-mix-layer-editor-<lang>.png and, for
//                                                         English, effect-mix-pulse-dim.png and
//                                                         effect-mix-pulse-beat.png, then ends
// The mix is stored in the library as "Beat Trio" (the application's Library page shows it).
// GLIMMERLOOM_DATA_DIR should name a scratch directory. Needs OpenGL (Xvfb's llvmpipe will do).
#include "data/app_nav.h"
#include "core/async.h"
#include "data/signal_data.h"
#include "engine/api/effect.h"
#include "engine/api/effect_mix.h"
#include "engine/api/initialize.h"
#include "engine/api/transform.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "pages/effect_mix_editor/effect_mix_editor.h"
#include "pages/effect_mix_editor/effect_mix_pane.h"
#include "pages/effect_mix_editor/layer_editor.h"
#include "theme/app_theme.h"
#include "widgets/curve_editor.h"
#include "widgets/filter_editor.h"
#include "pages/effect_mix_editor/filter_panel.h"
#include "widgets/overlay_host.h"
#include "widgets/preview_fixture.h"
#include "widgets/tool_panel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdio>

using namespace gl;

namespace {

void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool waitFor(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool save(QWidget *w, const QDir &dir, const QString &name, QRect area = {}) {
    const QString path = dir.filePath(name);
    const bool ok = (area.isNull() ? w->grab() : w->grab(area)).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

std::optional<Effect> embeddedLibraryEffect(const QString &id) {
    try {
        const Effect library = blockOn(Effect::read(id));
        return blockOn(library.embed());
    } catch (...) {
        return std::nullopt;
    }
}

LayerTransform filter(Binding binding, Target target, double from, double to) {
    const Curve curve(ReadOnlyList<Key>({Key{0, from, Interpolation_Linear{}}, Key{1, to, Interpolation_Linear{}}}));
    return LayerTransform(curve, CurveParameters_Custom{}, binding, target);
}

// Three layers of the first-run library's effects; the first one's opacity follows the beat.
EffectMix beatTrio() {
    std::vector<Layer> layers;
    layers.emplace_back(QStringLiteral("Layer 1"), embeddedLibraryEffect(QStringLiteral("effect-rainbow-drift")),
                        ReadOnlyList<LayerTransform>({filter(Binding_Beat{}, Target::opacity, 0.15, 1)}),
                        Blend::normal);
    layers.emplace_back(QStringLiteral("Layer 2"), embeddedLibraryEffect(QStringLiteral("effect-bass-wave")),
                        ReadOnlyList<LayerTransform>(
                            {filter(Binding_EqLow{EqBindingOption::average1}, Target::brightness, 0.2, 0.8)}),
                        Blend::screen);
    layers.emplace_back(QStringLiteral("Layer 3"), embeddedLibraryEffect(QStringLiteral("effect-sparkle")),
                        ReadOnlyList<LayerTransform>{}, Blend::add);
    const EffectMix mix(EffectMix::create().id(), QStringLiteral("Beat Trio"), ReadOnlyList<Layer>(std::move(layers)),
                        std::nullopt, std::nullopt);
    blockOn(mix.write());
    return mix;
}

// The frame's brightness: the mean of every light's red, green and blue.
int frameLevel(PreviewFixture *preview) {
    if (!preview->fixed() || preview->fixed()->image().isNull()) return -1;
    const QImage &image = preview->fixed()->image();
    long sum = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, 5);
        sum += c.red() + c.green() + c.blue();
    }
    return int(sum / (3 * std::max(1, image.width())));
}

struct Window {
    QWidget window;
    OverlayHost *host;
    explicit Window(QSize size) {
        new AppNavigation(&window);
        new SignalHistoryState(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(&window);
        layout->addWidget(host);
        window.resize(size);
        QPalette dark = window.palette();
        dark.setColor(QPalette::Window, AppTheme::canvasColor());
        window.setPalette(dark);
        window.setAutoFillBackground(true);
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QString lang = QStringLiteral("en");
    QString shots;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--lang" && i + 1 < argc) lang = QString::fromUtf8(argv[++i]);
        else if (arg == "--screenshots" && i + 1 < argc) shots = QString::fromUtf8(argv[++i]);
    }
    AppLocalizations::setCurrent(lang);
    try {
        blockOn(EngineLib::instance().init());
        AppMaterial::install(app);
        blockOn(initializeEngine());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot start the engine: %s\n", e.what());
        return 1;
    }
    const EffectMix mix = beatTrio();
    const EffectColorScheme scheme = [] {
        for (const EffectColorScheme &s : blockOn(EffectColorScheme::readAll()))
            if (s.id() == QStringLiteral("scheme-neon")) return s;
        return EffectColorScheme::create();
    }();

    // The editor page, as the Library shows it.
    Window editorWindow(QSize(1100, 720));
    auto *editor = new EffectMixEditor(EffectMixEditorConfig{mix, scheme, {}});
    editorWindow.host->pushPage(editor);
    editorWindow.window.show();
    if (shots.isEmpty()) return app.exec();

    const QDir dir(shots);
    bool ok = true;
    wait(400);
    editor->pane()->toggleTile(0);
    wait(800);
    ok &= save(&editorWindow.window, dir, QStringLiteral("effect-mix-editor-%1.png").arg(lang));
    if (LayerEditor *layer = editor->pane()->tile(0)->editor()) {
        // The layer editor with its beat filter's panel open over the preview.
        layer->filterPanel(0)->builder()->toolPanel()->show();
        wait(800);
        ok &= save(&editorWindow.window, dir, QStringLiteral("effect-mix-layer-editor-%1.png").arg(lang));
        layer->filterPanel(0)->builder()->toolPanel()->hide();
    }
    if (lang == QStringLiteral("en")) {
        // The preview between beats and on a beat.
        PreviewFixture *preview = editor->preview();
        const QRect area = editor->previewArea()->geometry();
        const QRect strip(area.left(), area.center().y() - 40, area.width(), 80);
        // The darkest and the brightest frame of three seconds (two beats a second).
        int dimLevel = 1000, beatLevel = -1;
        bool dimSaved = false, beatSaved = false;
        QObject context;
        QObject::connect(preview->fixed()->frameNotifier(), &FrameNotifier::frameReady, &context, [&] {
            const int level = frameLevel(preview);
            if (level < 0) return;
            if (level < dimLevel) {
                dimLevel = level;
                dimSaved = save(editor, dir, QStringLiteral("effect-mix-pulse-dim.png"), strip);
            }
            if (level > beatLevel) {
                beatLevel = level;
                beatSaved = save(editor, dir, QStringLiteral("effect-mix-pulse-beat.png"), strip);
            }
        });
        wait(3000);
        std::printf("frame levels: between beats %d, on a beat %d\n", dimLevel, beatLevel);
        ok &= dimSaved && beatSaved;
    }

    // The pane with its header, as the scene editor embeds it.
    Window paneWindow(QSize(340, 620));
    ToolPanelController controller;
    auto *pane = new EffectMixPane(EffectMixPaneConfig{scheme, mix, {}, &controller, paneWindow.host, true,
                                                       QMargins(8, 8, 8, 8)});
    paneWindow.host->pushPage(pane);
    paneWindow.window.show();
    wait(300);
    pane->toggleTile(2);
    waitFor([&] { return pane->tile(2)->editor() && pane->tile(2)->editor()->effectChooser(); }, 3000);
    wait(300);
    ok &= save(&paneWindow.window, dir, QStringLiteral("effect-mix-pane-%1.png").arg(lang));
    return ok ? 0 : 1;
}
