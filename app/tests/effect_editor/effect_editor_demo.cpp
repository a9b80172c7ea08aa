// Screenshots of the effect editor against the real engine library in a scratch data
// directory: the Code tab with an error mark, the Data tab, and the add-parameter dialog.
//   GLIMMERLOOM_ENGINE_DIR=build/release/lib gl_effect_editor_demo --lang fr --show data --screenshot out.png
#include "data/app_nav.h"
#include "core/async.h"
#include "engine/api/effect.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "pages/effect_editor/effect_editor.h"
#include "pages/effect_editor/effect_parameters_section.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/app_tabs.h"
#include "pages/effect_editor/code_editor.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace gl;

namespace {

// Starts the engine on a temporary data directory, stores a sample effect there and opens it in
// the effect editor inside a plain window. It then waits for the engine to report the sample's
// error, brings up the view chosen with --show, and either saves a picture and quits or stays open
// for use by hand. The order matters: the data directory is set before the engine starts, and the
// effect is written before the editor opens on it.
const QString kSource = QStringLiteral(
    "// A band of colour that moves with the music.\n"
    "function render(frame) {\n"
    "  const width = frame.params.size * ;\n"
    "  const lights = [];\n"
    "  for (let i = 0; i < frame.count; i++) {\n"
    "    const x = (i / frame.count + frame.time * frame.params.speed) % 1;\n"
    "    const on = x < width || frame.beat === true;\n"
    "    lights.push(on ? frame.params.tint : [0, 0, 0]);\n"
    "  }\n"
    "  return lights;\n"
    "}\n");

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption lang("lang", "en or fr", "lang", QStringLiteral("en"));
    QCommandLineOption show("show", "code, data, dialog or drag", "show", QStringLiteral("code"));
    QCommandLineOption shot("screenshot", "save the window to this PNG file and quit", "file");
    parser.addOptions({lang, show, shot});
    parser.process(app);
    AppLocalizations::setCurrent(parser.value(lang));
    AppMaterial::install(app);

    // The directory and everything the engine stored in it are deleted when main returns, so no
    // run sees the effects of an earlier one.
    QTemporaryDir dataDir;
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    try {
        // The library has to be loaded before the engine in it can be initialised. A failure in
        // either step is printed and ends the program with code 1 before a window appears.
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "engine: %s\n", e.what());
        return 1;
    }
    // The names speed, size and tint are the ones the sample reads from frame.params. The script
    // does not use strobe; it adds a Boolean row to the Data tab.
    const ReadOnlyList<EffectParameter> parameters{
        EffectParameter_Float{QStringLiteral("speed"), 0.25, 0.0, 2.0},
        EffectParameter_Integer{QStringLiteral("size"), 3, 1, 10},
        EffectParameter_Color{QStringLiteral("tint"), EffectColor_ColorReference{ColorReference(ColorRole::primary)}},
        EffectParameter_Boolean{QStringLiteral("strobe"), true},
    };
    const Effect effect = Effect::create().copyWith(std::nullopt, std::nullopt, QStringLiteral("Moving Band"),
                                                    EffectRuntime::javascript, kSource, parameters);
    blockOn(effect.write());

    QWidget window;
    window.resize(1280, 800);
    new AppNavigation(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost(&window);
    layout->addWidget(host);
    auto *editor = new EffectEditor(EffectEditorConfig{EffectColorScheme::create(), effect, {}, {}});
    host->pushPage(new PageContainer(editor, {QMargins(16, 16, 16, 16), std::nullopt, std::nullopt, {}}));
    window.show();

    // The engine's compile error marks line 3; the cursor goes to the mark.
    QElapsedTimer wait;
    // The sample's third line lacks the operand after the multiplication sign, so it cannot
    // compile and an error arrives. The loop keeps handling events, because the editor could not
    // receive the result otherwise, and gives up after 10 seconds so that a missing error cannot
    // hang the program.
    wait.start();
    while (editor->errorLines()->errors().empty() && wait.elapsed() < 10000) QApplication::processEvents();
    QTextCursor cursor(editor->codePane()->document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->codePane()->setTextCursor(cursor);

    const QString which = parser.value(show);
    // The value code matches none of these tests and leaves the editor on the tab it opened with;
    // so does an unknown value.
    if (which == QLatin1String("data")) detach(editor->tabBar()->tapTab(1));
    if (which == QLatin1String("dialog")) editor->addParameter();
    if (which == QLatin1String("drag")) {
        // The first parameter's row dragged below the third, not dropped yet.
        QTimer::singleShot(600, &window, [editor] {
            EffectParametersSection *section = editor->parametersSection();
            QWidget *row = section->rowWidget(0);
            QWidget *third = section->rowWidget(2);
            const QPoint from = row->mapToGlobal(QPoint(4, row->height() / 2));
            // Keeps the pointer's x and aims 4 pixels above the lower edge of the third row, which
            // puts it in that row's lower half.
            const QPoint to(from.x(), third->mapToGlobal(QPoint(0, third->height() - 4)).y());
            // Qt expects a move to name no button of its own while the held button stays in the
            // button state, so only press events pass LeftButton twice.
            auto send = [row](QEvent::Type type, QPoint global) {
                QMouseEvent e(type, row->mapFromGlobal(QPointF(global)), QPointF(global),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(row, &e);
            };
            send(QEvent::MouseButtonPress, from);
            // A short step of 12 pixels comes before the long move, as in a real drag. No release
            // follows, so the row is still held when the picture is taken.
            send(QEvent::MouseMove, from + QPoint(0, 12));
            send(QEvent::MouseMove, to);
        });
    }

    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        // At 1200 ms this comes after the drag that starts at 600 ms. The grab draws the window
        // with its child widgets, so overlays inside it are in the picture.
        QTimer::singleShot(1200, &window, [&window, file] {
            window.grab().save(file);
            QApplication::quit();
        });
    }
    return app.exec();
}
