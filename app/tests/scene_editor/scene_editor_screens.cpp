// Screenshots of the scene editor: three fixtures lit and one whose segment is gone, the
// fixture bar open, the colour-scheme pane expanded with a swatch's panel open, and the
// add-fixture dialog.
//   xvfb-run gl_scene_editor_screens --lang fr --out docs/screenshots
#include "data/app_nav.h"
#include "core/async.h"
#include "data/app_events.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/fixture_device.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "pages/scenes/color_scheme_pane.h"
#include "pages/scenes/scene_editor.h"
#include "pages/scenes/scene_views.h"
#include "pages/scenes/scenes.h"
#include "theme/app_theme.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"
#include "widgets/tool_panel.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

using namespace gl;

namespace {

// Runs the event loop in slices of up to 10 ms until the condition holds or the time is up. The
// condition is evaluated once more at the end, so one that turns true in the last slice still
// counts, and one that is true at the start is called twice; it should have no side effects.
bool waitUntil(const std::function<bool()> &condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// The condition never holds, so this runs events for the full 600 ms. That gives animations, late
// answers and repaints time to finish before a picture is taken.
void settle() { waitUntil([] { return false; }, 600); }

} // namespace

int main(int argc, char **argv) {
    // Declared ahead of the temporary directory and the window, so it is destroyed after both.
    QApplication app(argc, argv);
    QString lang = "en", out = ".";
    // Reads the arguments in pairs, flag then value: with "--lang fr --out shots" argc is 5 and i
    // takes 1 and 3. A flag at the end without a value is ignored, and the defaults "en" and "."
    // stay.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QString(argv[i]) == "--lang") lang = argv[i + 1];
        if (QString(argv[i]) == "--out") out = argv[i + 1];
    }
    // Set before any widget is built, so that their texts are made in this language.
    AppLocalizations::setCurrent(lang);
    QTemporaryDir data;
    // Must come before the engine is initialised, so that the run works on an empty temporary
    // directory and not on the user's own data. The directory is deleted when main returns.
    qputenv("GLIMMERLOOM_DATA_DIR", data.path().toUtf8());
    try {
        blockOn(EngineLib::instance().init());
        AppMaterial::install(app);
        blockOn(initializeEngine());
        const QList<std::pair<QString, int>> devices{
            {"Bookshelf", 120}, {"Desk Strip", 90}, {"Hallway", 60}, {"Porch", 30}, {"Window", 45}};
        // The id is the name in lower case without spaces: "Desk Strip" becomes "wled-deskstrip".
        // The ids in the list of lit fixtures below must match this form.
        for (const auto &[name, lights] : devices)
            blockOn(FixtureDevice(QStringLiteral("wled-") + name.toLower().remove(u' '), name, QStringLiteral("WLED"),
                                  lights, 30, FixtureHealth_Ok{}, QString(), {})
                        .add());
        const std::vector<EffectColorScheme> schemes = blockOn(EffectColorScheme::readAll());
        // Takes the first scheme of the library, so at least one must exist once the engine is
        // initialised.
        Scene scene = blockOn(Scene::create(QStringLiteral("Evening"), schemes.front()));
        const std::vector<EffectMixItem> mixes = blockOn(EffectMix::list());
        const QStringList lit{"wled-bookshelf", "wled-deskstrip", "wled-hallway"};
        // Each call returns the changed scene, which replaces the local one so that the next step
        // builds on it. Fixtures are paired with library mixes by index: with only two mixes, the
        // third fixture would stay without one.
        for (int i = 0; i < lit.size(); ++i) {
            scene = blockOn(scene.addFixture(lit[i]));
            if (i < int(mixes.size()))
                scene = blockOn(scene.updateFixtureEffectMix(lit[i], blockOn(EffectMix::read(mixes[size_t(i)].id)).duplicate()));
        }
        // A segment removed on the Fixtures tab after the scene took it.
        scene = blockOn(scene.addFixture(QStringLiteral("wled-porch#2")));
        // Activation is given only an id, so the scene has to be stored first.
        blockOn(scene.write());
        blockOn(Scene::activateById(scene.id()));
    } catch (const std::exception &e) {
        // An exception in the set-up ends the run with exit code 1 before any window exists.
        std::fprintf(stderr, "cannot set up the engine: %s\n", e.what());
        return 1;
    }

    QWidget window;
    window.resize(1280, 760);
    // Owned by the window, as is the events object after it. Both are made before the page so that
    // it finds them in place.
    new AppNavigation(&window);
    new AppEvents(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost(&window);
    layout->addWidget(host);
    auto *page = new Scenes(host);
    host->pushPage(page);
    window.show();
    const QDir dir(out);
    // From the screen, so an open menu (a window of its own) is in the picture.
    auto save = [&](const QString &name) {
        settle();
        const QString path = dir.filePath(QStringLiteral("scene-editor-%1-%2.png").arg(name, lang));
        // The window's top left corner in screen coordinates and its size without the frame, so
        // each picture shows 1280 by 760 units of the screen. Anything else covering that area
        // would be in the picture too.
        const QRect frame(window.mapToGlobal(QPoint()), window.size());
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path);
        std::printf("%s\n", qPrintable(path));
    };
    // The page opens its scene asynchronously, so at first there is no editor, and then perhaps
    // one without a preview. The order of the two tests keeps the second from using a null editor.
    if (!waitUntil([&] { return page->sceneEditor() && page->sceneEditor()->scenePreview(); }, 5000)) return 1;
    SceneEditor *editor = page->sceneEditor();
    save("fixtures");
    AppDropDown *bar = editor->fixturePane()->dropDown();
    bar->toggleMenu();
    save("fixture-bar");
    // A toggle on a menu that has already closed would open it again and spoil the next picture.
    if (bar->isOpen()) bar->toggleMenu();

    ColorSchemePane *pane = editor->colorSchemePane();
    pane->toggleEditPanel();
    // Shown only after the pane is expanded, since the panel belongs to a swatch in it.
    if (auto *swatch = pane->swatchButton(ColorRole::primary)) editor->toolPanelController().show(swatch);
    save("color-scheme");
    // Undone in reverse order, the panel first and then the pane, so the last picture starts from
    // the plain editor.
    editor->toolPanelController().hide();
    pane->toggleEditPanel();

    editor->fixturePane()->openAddDialog();
    // The dialog loads its list after opening, so finding it is not enough. The result is not
    // used: after 3 seconds the picture is taken whatever the dialog shows.
    waitUntil([&] {
        auto *dialog = window.findChild<AddFixtureDialog *>();
        return dialog && !dialog->items().empty();
    }, 3000);
    save("add-fixture");
    return 0;
}
