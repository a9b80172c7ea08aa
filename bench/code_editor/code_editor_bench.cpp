// Keystroke to repaint: one key typed in the middle of a 5,000-line JavaScript source,
// the posted work delivered and the visible area painted, in the code editor (our
// highlighter, 50 error marks, gutter) and in a plain QPlainTextEdit of the same size,
// font and text in the same run. Then the time from a code edit (the report that makes
// it the working copy) to the preview strip showing the new colours.
#include "core/async.h"
#include "engine/api/effect.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "pages/effect_editor/effect_editor.h"
#include "theme/app_theme.h"
#include "pages/effect_editor/code_editor.h"
#include "widgets/overlay_host.h"
#include "widgets/preview_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace gl;

namespace {

QString bigSource(int lines) {
    QStringList out;
    out << QStringLiteral("// A long effect: helpers, tables and the render function.");
    for (int i = 1; out.size() < lines; ++i) {
        out << QStringLiteral("function helper%1(frame, x) {").arg(i);
        out << QStringLiteral("  const k = Math.sin(frame.time * %1.5 + x) * 0x%2; // wave").arg(i).arg(i % 255, 2, 16, QChar(u'0'));
        out << QStringLiteral("  if (frame.beat === true && k > 0.25) { return [255, %1, 0]; }").arg(i % 255);
        out << QStringLiteral("  const label = `helper ${x} of %1`;").arg(i);
        out << QStringLiteral("  return [k * 255, 'abc'.length, null ?? 0];");
        out << QStringLiteral("}");
    }
    while (out.size() > lines) out.removeLast();
    return out.join(u'\n');
}

struct Stats {
    double median, p95;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))]};
}

void key(QWidget *target, int k, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Microseconds from each key to the end of the repaint Qt makes of what it changed (the
// event loop runs until the text's viewport has been painted).
std::vector<double> typeAndPaint(QPlainTextEdit *editor, int keys) {
    QTextCursor cursor(editor->document()->findBlockByNumber(2500));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    editor->centerCursor();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    PaintCounter counter;
    editor->viewport()->installEventFilter(&counter);
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < keys; ++i) {
        const bool erase = i % 4 == 3;
        const int before = counter.paints;
        clock.start();
        if (erase) key(editor, Qt::Key_Backspace, QString());
        else key(editor, Qt::Key_A + (i % 26), QString(QChar(u'a' + i % 26)));
        while (counter.paints == before && clock.elapsed() < 1000) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
        // The paint handler has run once the loop sees the count change; what it
        // queued (the gutter's update) is delivered with it.
        QCoreApplication::sendPostedEvents();
        times.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    editor->viewport()->removeEventFilter(&counter);
    return times;
}

bool previewShows(PreviewFixture *preview, QColor colour) {
    if (!preview->fixed() || preview->fixed()->image().isNull()) return false;
    const QImage &image = preview->fixed()->image();
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 5) != colour) return false;
    return true;
}

QString solid(int r, int g, int b) {
    return QStringLiteral("function render(frame) {\n  const lights = [];\n"
                          "  for (let i = 0; i < frame.count; i++) lights.push([%1, %2, %3]);\n"
                          "  return lights;\n}\n")
        .arg(r)
        .arg(g)
        .arg(b);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    AppLocalizations::setCurrent(QStringLiteral("en"));
    const QString source = bigSource(5000);
    const QSize size(1000, 700);
    constexpr int kKeys = 1200;

    CodeErrorLines errors;
    CodeErrorLines::Map marks;
    for (int i = 0; i < 50; ++i) marks[2400 + i * 4] = QStringLiteral("error"); // 50 marks, most on screen
    errors.setErrors(marks);
    CodeEditorOptions options;
    options.errorLines = &errors;
    options.onChanged = [](const QString &) {};
    CodeEditor editor(options);
    editor.setText(source);
    editor.resize(size);
    editor.show();

    QPlainTextEdit plain;
    plain.setFont(AppTheme::fixedWidthFontStyle());
    plain.setPlainText(source);
    plain.resize(size);
    plain.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();

    // Warm up both, then interleave rounds so both see the same machine load.
    typeAndPaint(&editor, 40);
    typeAndPaint(&plain, 40);
    std::vector<double> ours, theirs;
    for (int round = 0; round < 12; ++round) {
        auto a = typeAndPaint(&editor, kKeys / 12);
        auto b = typeAndPaint(&plain, kKeys / 12);
        ours.insert(ours.end(), a.begin(), a.end());
        theirs.insert(theirs.end(), b.begin(), b.end());
    }
    const Stats s1 = stats(ours), s2 = stats(theirs);
    std::printf("keystroke to repaint, 5000 lines, %d keys, %dx%d:\n", kKeys, size.width(), size.height());
    std::printf("  CodeEditor (highlighting, 50 marks, gutter): median %.0f us, p95 %.0f us\n", s1.median, s1.p95);
    std::printf("  plain QPlainTextEdit:                         median %.0f us, p95 %.0f us\n", s2.median, s2.p95);
    std::printf("  ratio: median %.2fx, p95 %.2fx\n", s1.median / s2.median, s1.p95 / s2.p95);
    // Opening the source: the whole text set at once (an effect opened, an Undo).
    std::vector<double> opens, plainOpens;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer clock;
        clock.start();
        editor.setText(source);
        QApplication::processEvents();
        opens.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.start();
        plain.setPlainText(source);
        QApplication::processEvents();
        plainOpens.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("setting the 5000-line text: CodeEditor median %.1f ms, plain median %.1f ms\n", stats(opens).median,
                stats(plainOpens).median);
    editor.hide();
    plain.hide();

    // Code edit to preview colours, against the real engine library.
    QTemporaryDir dataDir;
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    try {
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
    } catch (const std::exception &e) {
        std::printf("engine not available (%s): set GLIMMERLOOM_ENGINE_DIR\n", e.what());
        return 0;
    }
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *host = new OverlayHost(&window);
    layout->addWidget(host);
    const Effect effect = Effect::create().copyWith(std::nullopt, std::nullopt, QStringLiteral("Bench"),
                                                    EffectRuntime::javascript, solid(0, 0, 0));
    auto *page = new EffectEditor(EffectEditorConfig{EffectColorScheme::create(), effect, {}, {}}, host);
    host->pushPage(page);
    window.resize(1200, 800);
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (!previewShows(page->preview(), QColor(0, 0, 0)) && wait.elapsed() < 10000) QApplication::processEvents();
    std::vector<double> edits;
    for (int i = 1; i <= 30; ++i) {
        const QColor colour(i * 8, 255 - i * 8, i % 2 ? 255 : 0);
        // The 100 ms preview throttle: space the edits as typing pauses would.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 150) QApplication::processEvents();
        page->codePane()->setText(solid(colour.red(), colour.green(), colour.blue()));
        QElapsedTimer clock;
        clock.start();
        page->flushCode(); // the moment the 500 ms report fires
        while (!previewShows(page->preview(), colour) && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        edits.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const Stats s3 = stats(edits);
    std::printf("code edit (report) to preview colours, 30 edits: median %.1f ms, p95 %.1f ms"
                " (plus the 500 ms pause after typing)\n",
                s3.median, s3.p95);
    return 0;
}
