// The code editor in a real window: colours of each grammar's token classes, error marks
// (also on wrapped and folded lines), folding by the gutter, find, the save shortcut, the
// undo of typing and the report 500 ms after typing pauses.
#include "l10n/app_localizations.h"
#include "pages/effect_editor/code_editor.h"

#include "../waits.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

using namespace gl;

namespace {

// Drives a live CodeEditor through its public calls and through simulated keys and clicks, then
// reads back what it shows, marks, folds and reports. Nearly every test builds an EditorWindow,
// which wires the editor's change and save handlers to a list and a counter that the test can
// inspect. Colours are read from the text layout through colourAt, and error marks through
// markedBlocks. Text blocks are numbered from 0, while error lines are numbered from 1. Loading
// text also queues a change report, so a test that counts reports must flush and clear that one
// first.
const QString kJavaScript = QStringLiteral(
    "// Called once per frame.\n"
    "function render(frame) {\n"
    "  const lights = [];\n"
    "  for (let i = 0; i < frame.count; i++) {\n"
    "    lights.push([255, 0x10, 1.5e3]);\n"
    "  }\n"
    "  const label = `n=${frame.count}`;\n"
    "  if (frame.beat === true) return null;\n"
    "  /** @param x */\n"
    "  return lights.filter(x => /a+/g.test('s'));\n"
    "}\n");

// The tests address both samples by zero-based line number, so a line inserted above a tested one
// shifts what the table rows and the read-only test look at.
const QString kWgsl = QStringLiteral(
    "// One colour per light.\n"
    "@fragment\n"
    "fn main(@location(0) uv: vec2<f32>) -> vec4<f32> {\n"
    "  let x: f32 = 0.5f;\n"
    "  var on = true;\n"
    "  return vec4<f32>(x, 1.0, clamp(x, 0.0, 1.0), 1.0);\n"
    "}\n");

// The colour the editor shows at (line, column); the base colour outside every token.
QColor colourAt(CodeEditor *editor, int line, int column, bool *italic = nullptr) {
    // The highlighter's colours live in the layout's additional formats, not in the characters'
    // own format, so reading the cursor's character format would miss them. Each range is
    // half-open: start 2 and length 3 cover columns 2, 3 and 4.
    const QTextBlock block = editor->document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (column >= range.start && column < range.start + range.length) {
            if (italic) *italic = range.format.fontItalic();
            return range.format.foreground().color();
        }
    // No range covers this column, so italic is written here too and the caller never reads a
    // value left from an earlier column.
    if (italic) *italic = false;
    return QColor::fromRgba(kCodeForeground);
}

// One editor in its own active window, with everything the editor sends out gathered beside it.
// The handlers capture this, so the object has to stay where it was built; the QWidget member
// already rules out copying. The window owns the editor through Qt parenting, which is why nothing
// here deletes it.
struct EditorWindow {
    QWidget window;
    CodeErrorLines errors;
    CodeEditor *editor;
    QStringList reports;
    int saves = 0;

    explicit EditorWindow(bool readOnly = false) {
        CodeEditorOptions options;
        options.readOnly = readOnly;
        options.showIndicators = !readOnly;
        // A read-only pane gets no error source, no indicators and, below, no handlers, so reports
        // and saves stay empty for it.
        options.errorLines = readOnly ? nullptr : &errors;
        if (!readOnly) {
            options.onChanged = [this](const QString &text) { reports << text; };
            options.onSave = [this] { ++saves; };
        }
        editor = new CodeEditor(options, &window);
        editor->setGeometry(0, 0, 600, 400);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window, not just a visible one; the find test's hasFocus
        // check would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    std::vector<int> markedBlocks() const {
        std::vector<int> blocks;
        for (const auto &mark : editor->visibleMarks()) blocks.push_back(mark.block);
        return blocks;
    }
};

QString numberedLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines << QStringLiteral("let v%1 = %1;").arg(i);
    return lines.join(u'\n');
}

} // namespace

// Qt Test runs each private slot as a test, with initTestCase once before them. A slot whose name
// ends in _data fills the table for the slot it is named after, which then runs once per row.
class CodeEditorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppLocalizations::setCurrent(QStringLiteral("en")); }

    // Each row names a zero-based line and a token, which is looked up by its first occurrence on
    // that line, so a token must not also appear earlier in the same line. Plain identifiers
    // expect the base colour, which shows that the grammar leaves them alone.
    void tokenColours_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<bool>("italic");
        QTest::newRow("js comment") << kJavaScript << 0 << "Called" << QRgb(0xFF5C6370) << true;
        QTest::newRow("js keyword") << kJavaScript << 1 << "function" << QRgb(0xFFC678DD) << false;
        QTest::newRow("js plain identifier") << kJavaScript << 1 << "render" << QRgb(kCodeForeground) << false;
        QTest::newRow("js const") << kJavaScript << 2 << "const" << QRgb(0xFFC678DD) << false;
        QTest::newRow("js integer") << kJavaScript << 4 << "255" << QRgb(0xFFD19A66) << false;
        QTest::newRow("js hex") << kJavaScript << 4 << "0x10" << QRgb(0xFFD19A66) << false;
        QTest::newRow("js exponent") << kJavaScript << 4 << "1.5e3" << QRgb(0xFFD19A66) << false;
        // The template string changes colour in the middle: the backtick and "n=" are string,
        // while the next row expects "${frame" to have the substitution colour.
        QTest::newRow("js template string") << kJavaScript << 6 << "`n=" << QRgb(0xFF98C379) << false;
        QTest::newRow("js substitution") << kJavaScript << 6 << "${frame" << QRgb(0xFFE06C75) << false;
        QTest::newRow("js literal") << kJavaScript << 7 << "true" << QRgb(0xFF56B6C2) << false;
        QTest::newRow("js null") << kJavaScript << 7 << "null" << QRgb(0xFF56B6C2) << false;
        QTest::newRow("js doctag") << kJavaScript << 8 << "@param" << QRgb(0xFFC678DD) << false;
        QTest::newRow("js regexp") << kJavaScript << 9 << "/a+/g" << QRgb(0xFF98C379) << false;
        QTest::newRow("js string") << kJavaScript << 9 << "'s'" << QRgb(0xFF98C379) << false;
        QTest::newRow("wgsl attribute") << kWgsl << 1 << "@fragment" << QRgb(0xFF61AEEE) << false;
        QTest::newRow("wgsl fn") << kWgsl << 2 << "fn" << QRgb(0xFFC678DD) << false;
        QTest::newRow("wgsl type") << kWgsl << 2 << "vec2" << QRgb(0xFFD19A66) << false;
        QTest::newRow("wgsl f32") << kWgsl << 3 << "f32" << QRgb(0xFFD19A66) << false;
        QTest::newRow("wgsl suffixed number") << kWgsl << 3 << "0.5f" << QRgb(0xFFD19A66) << false;
        QTest::newRow("wgsl let") << kWgsl << 3 << "let" << QRgb(0xFFC678DD) << false;
        QTest::newRow("wgsl literal") << kWgsl << 4 << "true" << QRgb(0xFF56B6C2) << false;
        QTest::newRow("wgsl comment") << kWgsl << 0 << "colour" << QRgb(0xFF5C6370) << true;
    }
    void tokenColours() {
        QFETCH(QString, source);
        QFETCH(int, line);
        QFETCH(QString, token);
        QFETCH(QRgb, colour);
        QFETCH(bool, italic);
        EditorWindow w;
        w.editor->setText(source);
        const QString text = w.editor->document()->findBlockByNumber(line).text();
        // indexOf gives -1 for a token missing from the line. The check below stops there and
        // prints the token, rather than comparing colours from column -1.
        const int column = int(text.indexOf(token));
        QVERIFY2(column >= 0, qPrintable(token));
        // Checks every character, so a token coloured only in part fails. For "1.5e3" this catches
        // a number rule that stops at the dot or at the exponent.
        for (int c = column; c < column + token.size(); ++c) {
            bool isItalic = false;
            QCOMPARE(colourAt(w.editor, line, c, &isItalic).rgba(), colour);
            QCOMPARE(isItalic, italic);
        }
    }

    void theGrammarFollowsTheText() {
        QCOMPARE(detectGrammar(kJavaScript), CodeGrammar::javascript);
        QCOMPARE(detectGrammar(kWgsl), CodeGrammar::wgsl);
        // The same editor takes both texts in turn, so the second check proves that the grammar is
        // chosen again on each setText and not kept from the first.
        EditorWindow w;
        w.editor->setText(kWgsl);
        QCOMPARE(w.editor->highlighter()->grammar(), CodeGrammar::wgsl);
        w.editor->setText(kJavaScript);
        QCOMPARE(w.editor->highlighter()->grammar(), CodeGrammar::javascript);
    }

    void aBlockCommentSpansLines() {
        EditorWindow w;
        // The comment opens in block 0 and closes in block 2, so the highlighter has to carry its
        // state across block ends. Block 1 has no comment sign of its own and shows that the state
        // arrives.
        w.editor->setText(QStringLiteral("a = 1; /* one\ntwo\nthree */ let b = 2;"));
        QCOMPARE(colourAt(w.editor, 1, 0).rgba(), QRgb(0xFF5C6370));
        QCOMPARE(colourAt(w.editor, 2, 0).rgba(), QRgb(0xFF5C6370));
        QCOMPARE(colourAt(w.editor, 2, 9).rgba(), QRgb(0xFFC678DD)); // let
        QCOMPARE(colourAt(w.editor, 0, 0).rgba(), QRgb(kCodeForeground));
    }

    void errorMarks_data() {
        QTest::addColumn<QList<int>>("errorLines");
        QTest::addColumn<QList<int>>("markedBlocks");
        QTest::newRow("lines 3 and 7") << QList<int>{3, 7} << QList<int>{2, 6};
        QTest::newRow("none") << QList<int>{} << QList<int>{};
        QTest::newRow("not lines of the text") << QList<int>{0, 11, -2} << QList<int>{};
        QTest::newRow("first and last") << QList<int>{1, 10} << QList<int>{0, 9};
    }
    void errorMarks() {
        QFETCH(QList<int>, errorLines);
        QFETCH(QList<int>, markedBlocks);
        EditorWindow w;
        w.editor->setText(numberedLines(10));
        CodeErrorLines::Map map;
        for (int line : errorLines) map[line] = QStringLiteral("bad");
        w.errors.setErrors(map);
        const std::vector<int> marked = w.markedBlocks();
        QCOMPARE(QList<int>(marked.begin(), marked.end()), markedBlocks);
        // The mark is painted in red in the error column, beside its line.
        w.editor->gutter()->repaint();
        // Reads the painted pixels as well as the mark list, since a mark could be listed and
        // still not be drawn. Column 2 lies within the error column, and the row's vertical centre
        // lies within the mark.
        const QImage gutter = w.editor->gutter()->grab().toImage();
        for (int block : markedBlocks) {
            const QRect row = w.editor->blockRect(block);
            QCOMPARE(gutter.pixelColor(2, row.center().y()), QColor(Qt::red));
        }
        // With no marks expected the loop above checks nothing, so this scans the column from the
        // top down to the tenth line for stray red.
        if (markedBlocks.isEmpty())
            for (int y = 0; y < w.editor->blockRect(9).bottom(); ++y) QVERIFY(gutter.pixelColor(2, y) != QColor(Qt::red));
    }

    void aWrappedLineCarriesOneMarkOverAllItsRows() {
        EditorWindow w;
        // 400 characters without a space cannot fit in a 600-pixel editor, so the line has to
        // break inside the word and take several rows.
        w.editor->setText(QStringLiteral("short\n") + QString(400, u'x') + QStringLiteral("\nafter"));
        w.errors.setErrors({{2, QStringLiteral("long")}});
        const auto marks = w.editor->visibleMarks();
        QCOMPARE(marks.size(), size_t(1));
        QCOMPARE(marks[0].block, 1);
        const int rowHeight = w.editor->fontMetrics().height();
        // Makes sure that the line really wraps to three rows or more; without that the height
        // check below would fail for the wrong reason.
        QVERIFY(w.editor->document()->findBlockByNumber(1).layout()->lineCount() > 2);
        QVERIFY(marks[0].bottom - marks[0].top > 2 * rowHeight);
        // The mark starts on the line's first row.
        QCOMPARE(marks[0].top, w.editor->blockRect(1).top() + 6);
    }

    void foldingHidesTheBlockAndItsMarks() {
        EditorWindow w;
        w.editor->setText(QStringLiteral("let a = 1;\nfunction f() {\n  let b = 2;\n  let c = 3;\n}\nlet d = 4;"));
        QVERIFY(w.editor->isFoldable(1));
        QVERIFY(!w.editor->isFoldable(0));
        // The fold ends on block 4, the line of the closing brace, so that line is hidden with the
        // body and only the head stays visible.
        QCOMPARE(w.editor->foldEnd(1), 4);
        // A click on the fold marker of line 2 folds lines 3 to 5 into it.
        const QRect row = w.editor->blockRect(1);
        // The fold column is the rightmost strip of the gutter, so half its width in from the
        // right edge hits its middle. The same point serves for the second click, because the head
        // line lies above the hidden lines and does not move.
        const int foldX = w.editor->gutter()->width() - CodeEditor::kFoldColumnWidth / 2;
        QTest::mouseClick(w.editor->gutter(), Qt::LeftButton, {}, QPoint(foldX, row.center().y()));
        QVERIFY(w.editor->isFolded(1));
        for (int b = 2; b <= 4; ++b) QVERIFY(!w.editor->document()->findBlockByNumber(b).isVisible());
        QVERIFY(w.editor->document()->findBlockByNumber(5).isVisible());
        w.errors.setErrors({{4, QStringLiteral("inside")}});
        QVERIFY(w.markedBlocks().empty());
        w.errors.setErrors({{2, QStringLiteral("head")}, {6, QStringLiteral("after")}});
        QCOMPARE(w.markedBlocks(), (std::vector<int>{1, 5}));
        // The report still carries the folded lines.
        w.editor->moveCursor(QTextCursor::End);
        // The cursor is at the end of the last line, outside the fold, so typing there leaves the
        // fold closed and the report is made while lines are hidden.
        QTest::keyClick(w.editor, Qt::Key_Space);
        QVERIFY(w.editor->flushPendingReport());
        QVERIFY(w.reports.last().contains(QStringLiteral("let c = 3;")));
        // A second click opens the block again.
        QTest::mouseClick(w.editor->gutter(), Qt::LeftButton, {}, QPoint(foldX, row.center().y()));
        QVERIFY(!w.editor->isFolded(1));
        QVERIFY(w.editor->document()->findBlockByNumber(3).isVisible());
    }

    void nestedAndElseBlocksFold() {
        EditorWindow w;
        w.editor->setText(QStringLiteral("if (a) {\n  if (b) {\n    x();\n  }\n} else {\n  y();\n}\nconst s = '{';"));
        // Block 4 closes one brace and opens another. Ending the first fold at block 3 keeps "}
        // else {" visible, so that it can head its own fold from 4 to 6.
        QCOMPARE(w.editor->foldEnd(0), 3); // stops before "} else {"
        QCOMPARE(w.editor->foldEnd(1), 3);
        QCOMPARE(w.editor->foldEnd(4), 6);
        QVERIFY(!w.editor->isFoldable(7)); // a brace in a string opens nothing
    }

    void typingReportsOnce500msAfterThePause() {
        EditorWindow w;
        w.editor->setText(QStringLiteral("ab"));
        // Loading "ab" queued a report of its own. It is sent and cleared here, so that the count
        // below covers typing only.
        QVERIFY(w.editor->flushPendingReport()); // the owner's text is reported too
        w.reports.clear();
        w.editor->setFocus();
        w.editor->moveCursor(QTextCursor::End);
        // Each key comes after a pause shorter than the delay, and starts it again.
        const test::DelayWatch delay([&] { return w.editor->reportRemainingMs(); });
        QTest::keyClick(w.editor, Qt::Key_X);
        for (const auto key : {Qt::Key_Y, Qt::Key_Z}) {
            // Lets part of the delay pass before the next key. A restarted delay has a later
            // deadline than the one noted here; a delay that merely kept running would leave it
            // unchanged.
            const qint64 before = delay.runDown(CodeEditor::kReportDelayMs);
            QVERIFY(before >= 0);
            QTest::keyClick(w.editor, key);
            QVERIFY2(delay.deadline() > before, "the delay did not start again");
        }
        QVERIFY(w.reports.isEmpty());
        // Runs the event loop until the report arrives. The three keys give one report with the
        // whole text, not one for each key.
        QTRY_COMPARE(w.reports.size(), 1);
        QCOMPARE(w.reports.first(), QStringLiteral("abxyz"));
        QVERIFY(!w.editor->isReportPending()); // nothing more to report
        QCOMPARE(w.reports.size(), 1);
    }

    void flushReportsPendingTypingAtOnce() {
        EditorWindow w;
        w.editor->setFocus();
        QTest::keyClicks(w.editor, QStringLiteral("q"));
        QVERIFY(w.editor->isReportPending());
        // The result tells whether anything was pending: true here, and false for the second call
        // below, which must not report the same text again.
        QVERIFY(w.editor->flushPendingReport());
        QCOMPARE(w.reports, QStringList{QStringLiteral("q")});
        QVERIFY(!w.editor->isReportPending()); // nothing is left to report later
        QVERIFY(!w.editor->flushPendingReport());
        QCOMPARE(w.reports.size(), 1);
    }

    void aPendingReportIsDroppedWhenTheEditorCloses() {
        // Built without EditorWindow, because the editor has to go while its window stays. The
        // handler holds its own share of the counter, so the count can still be read after the
        // editor is deleted.
        auto reports = std::make_shared<int>(0);
        QWidget window;
        CodeEditorOptions options;
        options.onChanged = [reports](const QString &) { ++*reports; };
        auto *editor = new CodeEditor(options, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("q"));
        QVERIFY(editor->isReportPending());
        delete editor; // the timer goes with the editor
        // Another editor's typing, after the delete: its report comes after the deleted one's would have.
        int later = 0;
        CodeEditorOptions nextOptions;
        nextOptions.onChanged = [&later](const QString &) { ++later; };
        auto *next = new CodeEditor(nextOptions, &window);
        // A child added to a window that is already visible stays hidden until it is shown, and a
        // hidden widget cannot take focus.
        next->show();
        next->setFocus();
        QTest::keyClicks(next, QStringLiteral("r"));
        QTRY_COMPARE(later, 1);
        QCOMPARE(*reports, 0);
    }

    void ctrlSAndUndoOfTyping() {
        EditorWindow w;
        w.editor->setText(QStringLiteral("one"));
        w.editor->setFocus();
        w.editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.editor, QStringLiteral(" two"));
        QTest::keyClick(w.editor, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(w.saves, 1);
        QCOMPARE(w.editor->text(), QStringLiteral("one two")); // Ctrl+S typed nothing
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier);
        // Asks only for a shorter text, since how many typed characters one undo step takes back
        // is not fixed here.
        QVERIFY(w.editor->text().size() < QStringLiteral("one two").size());
    }

    void findSelectsTheNextMatchAndWraps() {
        EditorWindow w;
        w.editor->setText(QStringLiteral("alpha\nbeta\nalpha gamma\n"));
        w.editor->setFocus();
        QTest::keyClick(w.editor, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.editor->findBox()->isVisible());
        QVERIFY(w.editor->findBox()->hasFocus());
        QTest::keyClicks(w.editor->findBox(), QStringLiteral("alpha"));
        // The search runs while the word is typed, yet after five letters the first match is still
        // selected. Typing therefore extends the current match, and only Return moves on to the
        // next one.
        QCOMPARE(w.editor->textCursor().blockNumber(), 0);
        QCOMPARE(w.editor->textCursor().selectedText(), QStringLiteral("alpha"));
        QTest::keyClick(w.editor->findBox(), Qt::Key_Return);
        QCOMPARE(w.editor->textCursor().blockNumber(), 2);
        QTest::keyClick(w.editor->findBox(), Qt::Key_Return);
        QCOMPARE(w.editor->textCursor().blockNumber(), 0); // wrapped around
        QTest::keyClick(w.editor->findBox(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(w.editor->textCursor().blockNumber(), 2); // backwards, wrapped
        // Return was pressed while a match was selected in the editor. The unchanged text shows
        // that the key stayed in the find box and did not replace the selection.
        QCOMPARE(w.editor->text(), QStringLiteral("alpha\nbeta\nalpha gamma\n"));
        QTest::keyClick(w.editor->findBox(), Qt::Key_Escape);
        QVERIFY(!w.editor->findBox()->isVisible());
    }

    void findOpensAFoldAroundTheMatch() {
        EditorWindow w;
        w.editor->setText(QStringLiteral("function f() {\n  hidden();\n}\n"));
        w.editor->toggleFold(0);
        QVERIFY(w.editor->isFolded(0));
        // The match is in block 1, which the fold hides. The fold must open, or the cursor would
        // stand on a line that nobody can see.
        QVERIFY(w.editor->findNext(QStringLiteral("hidden")));
        QVERIFY(!w.editor->isFolded(0));
        QCOMPARE(w.editor->textCursor().blockNumber(), 1);
    }

    void aReadOnlyPaneColoursButReportsAndMarksNothing() {
        EditorWindow w(true);
        w.editor->setText(kJavaScript);
        QCOMPARE(colourAt(w.editor, 1, 0).rgba(), QRgb(0xFFC678DD));
        QVERIFY(!w.editor->gutter());
        QVERIFY(w.editor->visibleMarks().empty());
        // setText still works on a read-only pane, so colouring can be tested; only input from the
        // user is refused, as the typed "zz" shows.
        QVERIFY(!(w.editor->textInteractionFlags() & Qt::TextSelectableByKeyboard)); // no caret
        w.editor->setFocus();
        QTest::keyClicks(w.editor, QStringLiteral("zz"));
        QCOMPARE(w.editor->text(), kJavaScript);
    }
};

// Supplies main with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(CodeEditorTest)
#include "code_editor_test.moc"
