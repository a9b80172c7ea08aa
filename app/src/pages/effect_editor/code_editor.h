// The application's field for program text: a QPlainTextEdit with our own syntax
// colouring (JavaScript and WGSL), a gutter of error marks, line numbers and fold
// markers, folding of {} blocks, a find bar, and a change report that waits until
// typing pauses for 500 ms.
#pragma once

#include "widgets/delayed_report.h"

#include <QObject>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCharFormat>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLineEdit;

namespace gl {

// The lines that carry an error (1-based) and their messages; every replacement is told.
class CodeErrorLines : public QObject {
    Q_OBJECT
public:
    using Map = std::map<int, QString>;
    explicit CodeErrorLines(QObject *parent = nullptr) : QObject(parent) {}
    const Map &errors() const { return errors_; }
    void setErrors(Map errors);
    void clear() { setErrors({}); }

signals:
    void changed();

private:
    Map errors_;
};

// The token classes the colour map knows.
enum class TokenClass { comment, doctag, keyword, literal, string, regexp, subst, number, type, meta, builtIn };

struct CodeToken {
    int start = 0;
    int length = 0;
    TokenClass cls = TokenClass::keyword;
};

enum class CodeGrammar { javascript, wgsl };

// The grammar that fits a text best: WGSL when its marks (fn, @attributes, typed lets,
// vecN<f32>) outnumber JavaScript's (function, =>, ===, const).
CodeGrammar detectGrammar(const QString &text);

// What one line leaves open for the next: nothing, a block comment, a template string.
enum class LineState { normal = 0, blockComment = 1, templateString = 2 };

struct LineScan {
    std::vector<CodeToken> tokens;
    LineState endState = LineState::normal;
    int unclosedOpens = 0; // '{' of this line not closed on it (outside strings and comments)
    int closesBefore = 0;  // '}' of this line that close blocks of earlier lines
};

// Splits one line into tokens; pure, for the highlighter, the folds and the tests.
LineScan scanLine(const QString &line, LineState start, CodeGrammar grammar);

// The colour and style of a token class ("root": 0xFFABB2BF on 0xFF282C34).
QTextCharFormat tokenFormat(TokenClass cls);
inline constexpr QRgb kCodeBackground = 0xFF282C34;
inline constexpr QRgb kCodeForeground = 0xFFABB2BF;

// The editor's document layout. Setting a line's colours marks the whole line changed,
// and the document merges that into the typed change, which then reaches into the next
// line and repaints the whole view at every keystroke (so it does with
// QSyntaxHighlighter). The highlighter hands the typed change over; the layout lays out
// and repaints just that.
class CodeDocumentLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    struct Change {
        int from, removed, added;
    };
    // The typed change, when only its own lines were coloured.
    void narrowNextChange(Change change) { narrowed_ = change; }

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    std::optional<Change> narrowed_;
};

// Colours the document's lines by the grammar, a changed line before the layout lays
// it out again (the document tells of a change first).
class CodeHighlighter : public QObject {
    Q_OBJECT
public:
    explicit CodeHighlighter(QTextDocument *document);
    CodeGrammar grammar() const { return grammar_; }
    // Detects the grammar again; recolours only when it changed.
    void redetect();
    void setGrammar(CodeGrammar grammar, bool recolour);
    // Colours every line again.
    void rehighlight();

signals:
    // A line's braces changed (its fold marker may come or go).
    void bracesChanged();

private:
    void contentsChanged(int from, int removed, int added);
    // Colours one line; answers whether what it leaves open for the next line changed.
    bool highlight(QTextBlock block);

    QTextDocument *document_;
    CodeGrammar grammar_ = CodeGrammar::javascript;
    std::array<QTextCharFormat, 11> formats_;
    bool recolouring_ = false;
};

class CodeEditorGutter;

struct CodeEditorOptions {
    bool readOnly = false;
    bool showIndicators = true;
    bool showCaretWhenReadOnly = true;
    CodeErrorLines *errorLines = nullptr; // not owned; absent: no marks
    std::function<void(const QString &)> onChanged;
    std::function<void()> onSave; // Ctrl+S while the editor has the focus
};

class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kReportDelayMs = 500;
    static constexpr int kErrorColumnWidth = 5;
    static constexpr int kFoldColumnWidth = 20;

    explicit CodeEditor(CodeEditorOptions options = {}, QWidget *parent = nullptr);

    // Replaces the whole text as the owner's (not an edit of typing; it is still reported).
    void setText(const QString &text);
    QString text() const { return toPlainText(); }
    CodeHighlighter *highlighter() const { return highlighter_; }
    CodeEditorGutter *gutter() const { return gutter_; }
    CodeErrorLines *errorLines() const { return errorLines_; }
    void setErrorLines(CodeErrorLines *errorLines);

    bool isReportPending() const { return pending_.isPending(); }
    int reportRemainingMs() const { return pending_.remainingMs(); }
    // Reports a pending change now (save, close, navigation); false when none was pending.
    bool flushPendingReport();

    // Folding of {} blocks, by 0-based block numbers.
    bool isFoldable(int block) const;
    bool isFolded(int block) const;
    void toggleFold(int block);
    // The last block inside the fold that starts at `block`; -1 when it closes on its own line.
    int foldEnd(int block) const;

    // The find bar (Ctrl+F): finds the next match from the cursor, wrapping around.
    QLineEdit *findBox() const { return findBox_; }
    void showFind();
    bool findNext(const QString &needle, bool backwards = false);

    // The painted rows of the error column: (0-based block, y-range) of each mark drawn.
    struct Mark {
        int block;
        int top;
        int bottom;
    };
    std::vector<Mark> visibleMarks() const;
    // The gutter's rectangle of a block's line-number row (for tests).
    QRect blockRect(int block) const;

signals:
    void reportPendingChanged(bool pending);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CodeEditorGutter;
    int gutterWidth() const;
    int lineNumberWidth() const;
    void updateGutterWidth();
    void textEdited();
    void report();
    void paintGutter(QPaintEvent *event);
    void gutterClicked(QPoint position);

    CodeEditorOptions options_;
    CodeHighlighter *highlighter_;
    CodeEditorGutter *gutter_ = nullptr;
    CodeErrorLines *errorLines_ = nullptr;
    QMetaObject::Connection errorsConnection_;
    QWidget *findBar_ = nullptr;
    QLineEdit *findBox_ = nullptr;
    DelayedReport pending_;
    int digits_ = 1;
    int caretBlock_ = -1;
    int folds_ = 0; // folded blocks; none: edits skip the fold check
};

class CodeEditorGutter : public QWidget {
    Q_OBJECT
public:
    explicit CodeEditorGutter(CodeEditor *editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *event) override { editor_->paintGutter(event); }
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    CodeEditor *editor_;
};

} // namespace gl
