/*
 * Turns a plain text edit into a code editor for JavaScript and WGSL, with colouring, brace
 * folding, a gutter and a find bar. An edit first reaches the highlighter, which rescans the
 * changed lines with scanLine, storing colours in the block layout, the end state in the block's
 * user state and the brace counts in its user data. Folding and the gutter read those brace counts
 * and the visibility of the blocks; there is no separate list of folds. The editor's textEdited
 * runs after that, opens folds whose braces moved and restarts a delay, at whose end the grammar
 * is detected again and the text reported.
 */
#include "pages/effect_editor/code_editor.h"

#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <array>

namespace gl {

// Replaces the whole map and emits changed even when the new one is equal; a connected gutter
// repaints on it. Keys are line numbers counted from 1, while Qt's block numbers start at 0, so
// lookups add 1.
void CodeErrorLines::setErrors(Map errors) {
    errors_ = std::move(errors);
    emit changed();
}

// ------------------------------------------------------------------ grammars

namespace {

// The dollar sign is allowed because JavaScript names may hold it; the same test serves WGSL,
// where it merely makes the scanner a little more lenient.
bool isIdentStart(QChar c) { return c.isLetter() || c == u'_' || c == u'$'; }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Words that are keywords only in some places, such as "of", "get" and "from", are listed too. The
// scanner looks at the word alone, so a variable called "from" takes the keyword colour as well.
const QSet<QString> &jsKeywords() {
    static const QSet<QString> words = {
        "break",  "case",   "catch",  "class",    "const",   "continue", "debugger", "default",    "delete",
        "do",     "else",   "export", "extends",  "finally", "for",      "function", "if",         "import",
        "in",     "instanceof", "let", "new",     "return",  "super",    "switch",   "this",       "throw",
        "try",    "typeof", "var",    "void",     "while",   "with",     "yield",    "async",      "await",
        "of",     "static", "get",    "set",      "from",    "as"};
    return words;
}
const QSet<QString> &jsLiterals() {
    static const QSet<QString> words = {"true", "false", "null", "undefined", "NaN", "Infinity"};
    return words;
}
const QSet<QString> &jsBuiltIns() {
    static const QSet<QString> words = {"Math",   "console", "Array", "Object", "Number", "String", "JSON",
                                        "Date",   "Boolean", "Map",   "Set",    "Symbol", "Error",  "parseInt",
                                        "parseFloat", "isNaN", "isFinite", "globalThis"};
    return words;
}
// Address spaces and access modes, such as "storage" and "read_write", share the keyword colour.
const QSet<QString> &wgslKeywords() {
    static const QSet<QString> words = {"fn",     "let",     "var",         "const",    "return",   "if",
                                        "else",   "for",     "while",       "loop",     "break",    "continue",
                                        "switch", "case",    "default",     "struct",   "discard",  "alias",
                                        "override", "enable", "requires",   "diagnostic", "continuing",
                                        "const_assert", "uniform", "storage", "private", "function", "workgroup",
                                        "read",   "write",   "read_write"};
    return words;
}
const QSet<QString> &wgslLiterals() {
    static const QSet<QString> words = {"true", "false"};
    return words;
}
bool isWgslType(const QString &w) {
    static const QSet<QString> words = {
        "bool",   "f16",    "f32",    "i32",    "u32",    "vec2",   "vec3",   "vec4",   "vec2f",  "vec3f",
        "vec4f",  "vec2i",  "vec3i",  "vec4i",  "vec2u",  "vec3u",  "vec4u",  "vec2h",  "vec3h",  "vec4h",
        "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4", "mat4x2", "mat4x3", "mat4x4", "mat2x2f",
        "mat3x3f", "mat4x4f", "array", "ptr",   "atomic", "sampler", "sampler_comparison", "texture_1d",
        "texture_2d", "texture_2d_array", "texture_3d", "texture_cube", "texture_storage_2d"};
    return words.contains(w);
}
const QSet<QString> &wgslBuiltIns() {
    static const QSet<QString> words = {"abs",   "acos",  "asin",   "atan",  "atan2", "ceil",   "clamp", "cos",
                                        "cross", "distance", "dot", "exp",   "exp2",  "floor",  "fract", "length",
                                        "log",   "log2",  "max",    "min",   "mix",   "normalize", "pow", "round",
                                        "select", "sign", "sin",    "smoothstep", "sqrt", "step", "tan", "trunc"};
    return words;
}

// A '/' starts a regular expression after these (or at the start of a line).
bool regexMayFollow(QChar c) { return QStringLiteral("(,=:[!&|?{};+-*%<>~^").contains(c); }

// Returns the index just past the number that starts at i, which must be a valid index. In WGSL
// "1.5e-3f" the first loop takes "1.5", the exponent branch takes "e-3" and the suffix test takes
// "f", giving i + 7. It measures for colouring and does not validate: "1.2.3" is one number.
int scanNumber(const QString &s, int i, CodeGrammar grammar) {
    const int n = s.size();
    int j = i;
    // Hex comes first because its digits include e and f, which the decimal path would read as an
    // exponent or a suffix. Letters and digits are taken together, so the suffix in "0x1Fu" needs
    // no further test.
    if (s[j] == u'0' && j + 1 < n && (s[j + 1] == u'x' || s[j + 1] == u'X')) {
        j += 2;
        while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_')) ++j;
        return j;
    }
    while (j < n && (s[j].isDigit() || s[j] == u'_' || s[j] == u'.')) ++j;
    if (j < n && (s[j] == u'e' || s[j] == u'E')) {
        // k looks ahead and j moves only once a digit is found, so in "1e+" the number ends after
        // "1" and the rest is scanned as ordinary text.
        int k = j + 1;
        if (k < n && (s[k] == u'+' || s[k] == u'-')) ++k;
        if (k < n && s[k].isDigit()) {
            j = k;
            while (j < n && s[j].isDigit()) ++j;
        }
    }
    if (j < n) {
        const QChar suffix = s[j];
        if (grammar == CodeGrammar::javascript ? suffix == u'n'
                                               : (suffix == u'f' || suffix == u'u' || suffix == u'i' || suffix == u'h'))
            ++j;
    }
    return j;
}

} // namespace

// Scores both languages by counting telling fragments, the more distinctive ones weighing more.
// "fn main() -> f32" scores 2 for "fn " and 1 for "-> ", so 3 against 0 picks WGSL. A tie, and so
// an empty text, gives JavaScript.
CodeGrammar detectGrammar(const QString &text) {
    const QStringView view(text);
    int wgsl = 0, js = 0;
    wgsl += view.count(u"fn ") * 2 + view.count(u"@fragment") * 4 + view.count(u"@vertex") * 4 + view.count(u"@compute") * 4;
    wgsl += view.count(u"<f32>") * 2 + view.count(u": f32") * 2 + view.count(u"vec3f") + view.count(u"vec4f") +
            view.count(u"-> ") + view.count(u"@group") * 2 + view.count(u"@binding") * 2;
    js += view.count(u"function") * 2 + view.count(u"=>") * 2 + view.count(u"===") + view.count(u"const ") +
          view.count(u"console.") * 2 + view.count(u"Math.") + view.count(u".push(") + view.count(u"return [");
    return wgsl > js ? CodeGrammar::wgsl : CodeGrammar::javascript;
}

// Scans one line from left to right, given the state the line before ended in. Tokens come out in
// order and without overlap; text without a token keeps the default colour. Strings, comments,
// regular expressions and template strings are stepped over whole, so a brace inside them does not
// reach the brace counts used for folding.
LineScan scanLine(const QString &s, LineState start, CodeGrammar grammar) {
    LineScan out;
    const int n = s.size();
    int i = 0;
    int depth = 0; // opens of this line still open
    // Empty spans are dropped, which lets callers add without checking. A continued template line
    // that begins with "${a}" would otherwise yield a string token of length 0 before the
    // substitution.
    auto add = [&](int from, int to, TokenClass cls) {
        if (to > from) out.tokens.push_back({from, to - from, cls});
    };
    // Inside a run of `kind` that began at runFrom: until `closing` finds its end mark (its length, or 0),
    // with the spans `insetEnd` finds (where one ends, or where it would begin) as `inset`; `escapes` skips
    // the character after a backslash. A line that ends inside the run ends in `open`.
    auto enclosed = [&](int runFrom, int from, TokenClass kind, TokenClass inset, LineState open, bool escapes,
                        auto closing, auto insetEnd) -> int {
        int j = from;
        int runStart = runFrom;
        while (j < n) {
            // With a backslash as the last character j becomes n + 1; the loop test ends the run
            // and the final token is cut at n, so nothing is read past the line.
            if (escapes && s[j] == u'\\') {
                j += 2;
                continue;
            }
            // The end mark is tested before an inset, and the token includes the mark. The scan
            // then resumes just behind it.
            if (const int mark = closing(j)) {
                add(runStart, j + mark, kind);
                return j + mark;
            }
            if (const int end = insetEnd(j); end > j) {
                add(runStart, j, kind);
                add(j, end, inset);
                runStart = end;
                j = end;
                continue;
            }
            ++j;
        }
        // Reached when the line runs out before an end mark. This is where endState is set, so
        // callers can compare it to learn whether the run goes on into the next line.
        add(runStart, n, kind);
        out.endState = open;
        return n;
    };
    // Inside a block comment: until "*/", with @tags as doctags.
    auto blockComment = [&](int runFrom, int from) -> int {
        return enclosed(
            runFrom, from, TokenClass::comment, TokenClass::doctag, LineState::blockComment, false,
            [&](int j) { return s[j] == u'*' && j + 1 < n && s[j + 1] == u'/' ? 2 : 0; },
            [&](int j) {
                // A tag needs a letter after the @ and a space, a star or the line start before
                // it, so "@param" is marked but the @ in "name@host" is not.
                if (!(s[j] == u'@' && j + 1 < n && s[j + 1].isLetter() &&
                      (j == 0 || s[j - 1].isSpace() || s[j - 1] == u'*')))
                    return j;
                int k = j + 1;
                while (k < n && s[k].isLetter()) ++k;
                return k;
            });
    };
    // Inside a template string: until the closing backtick, ${...} as substitutions.
    auto templateString = [&](int runFrom, int from) -> int {
        return enclosed(
            runFrom, from, TokenClass::string, TokenClass::subst, LineState::templateString, true,
            [&](int j) { return s[j] == u'`' ? 1 : 0; },
            [&](int j) {
                if (!(s[j] == u'$' && j + 1 < n && s[j + 1] == u'{')) return j;
                // Levels are counted so that braces inside the substitution do not end it early.
                // In "${{b:1}.b}" the level goes 1, 2, 1, 0 and the whole text is one span. If the
                // line ends first, the span reaches to its end.
                int k = j + 2, level = 1;
                while (k < n && level > 0) {
                    if (s[k] == u'{') ++level;
                    else if (s[k] == u'}') --level;
                    ++k;
                }
                return k;
            });
    };

    // A line that starts inside a run has no opening mark to step over, so both offsets are 0. If
    // the run does not end here either, the line has no code: the scan returns at once and leaves
    // the brace counts as they were initialised.
    if (start == LineState::blockComment) {
        i = blockComment(0, 0);
        if (out.endState == LineState::blockComment) return out;
    } else if (start == LineState::templateString) {
        i = templateString(0, 0);
        if (out.endState == LineState::templateString) return out;
    }
    QChar lastSignificant = u'(';
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && s[i + 1] == u'/') {
            add(i, n, TokenClass::comment);
            break;
        }
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            i = blockComment(i, i + 2);
            continue;
        }
        if (c == u'"' || c == u'\'') {
            int j = i + 1;
            while (j < n && s[j] != c) j += (s[j] == u'\\') ? 2 : 1;
            // Includes the closing quote and clamps, since an unclosed string, or a backslash at
            // the end, can carry j beyond the line. Such a string ends with the line and sets no
            // state for the next one.
            j = std::min(j + 1, n);
            add(i, j, TokenClass::string);
            i = j;
            lastSignificant = u'a';
            continue;
        }
        if (c == u'`' && grammar == CodeGrammar::javascript) {
            i = templateString(i, i + 1);
            if (out.endState == LineState::templateString) break;
            lastSignificant = u'a';
            continue;
        }
        if (c == u'/' && grammar == CodeGrammar::javascript && regexMayFollow(lastSignificant)) {
            int j = i + 1;
            // A slash inside square brackets does not end the expression. For "/[/]/g" the slash
            // at index 2 is passed over, the one at 4 closes it, and the flag "g" brings the token
            // to length 6.
            bool inClass = false;
            while (j < n) {
                if (s[j] == u'\\') {
                    j += 2;
                    continue;
                }
                if (s[j] == u'[') inClass = true;
                else if (s[j] == u']') inClass = false;
                else if (s[j] == u'/' && !inClass) break;
                ++j;
            }
            // Without a closing slash on this line it was no regular expression. The code falls
            // through and the slash is taken as a plain operator.
            if (j < n) {
                ++j;
                while (j < n && s[j].isLetter()) ++j;
                add(i, j, TokenClass::regexp);
                i = j;
                lastSignificant = u'a';
                continue;
            }
        }
        // A leading dot counts as a number only before a digit, so ".5" is a number but the dot in
        // "a.b" is not.
        if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            const int j = scanNumber(s, i, grammar);
            add(i, j, TokenClass::number);
            i = j;
            lastSignificant = u'0';
            continue;
        }
        // A WGSL attribute such as "@fragment" is one token with its @. lastSignificant is left
        // alone, as only the JavaScript regular expression test reads it.
        if (c == u'@' && grammar == CodeGrammar::wgsl) {
            int j = i + 1;
            while (j < n && isIdentPart(s[j])) ++j;
            add(i, j, TokenClass::meta);
            i = j;
            continue;
        }
        if (isIdentStart(c)) {
            int j = i + 1;
            while (j < n && isIdentPart(s[j])) ++j;
            // A view of the line's characters: no copy per identifier.
            const QString word = QString::fromRawData(s.constData() + i, j - i);
            if (grammar == CodeGrammar::javascript) {
                if (jsKeywords().contains(word)) add(i, j, TokenClass::keyword);
                else if (jsLiterals().contains(word)) add(i, j, TokenClass::literal);
                else if (jsBuiltIns().contains(word)) add(i, j, TokenClass::builtIn);
            } else {
                if (wgslKeywords().contains(word)) add(i, j, TokenClass::keyword);
                else if (wgslLiterals().contains(word)) add(i, j, TokenClass::literal);
                else if (isWgslType(word)) add(i, j, TokenClass::type);
                else if (wgslBuiltIns().contains(word)) add(i, j, TokenClass::builtIn);
            }
            i = j;
            // "return" and "typeof" are followed by an expression, so they count like an opening
            // bracket: in "return /x/" the slash opens a regular expression, in "total / 2" it
            // divides.
            lastSignificant = (word == u"return" || word == u"typeof") ? u'(' : u'a';
            continue;
        }
        // Closing braces first cancel opens of the same line; the rest close blocks from earlier
        // lines. "} else {" gives closesBefore 1 and unclosedOpens 1, while "{ a }" gives 0 and 0.
        // Keeping the two apart matters to foldEnd, since their plain difference would be 0 for
        // both.
        if (c == u'{') ++depth;
        else if (c == u'}') {
            if (depth > 0) --depth;
            else ++out.closesBefore;
        }
        lastSignificant = c;
        ++i;
    }
    out.unclosedOpens = depth;
    return out;
}

QTextCharFormat tokenFormat(TokenClass cls) {
    QTextCharFormat f;
    auto colour = [&](QRgb rgb) { f.setForeground(QColor::fromRgba(rgb)); };
    switch (cls) {
    case TokenClass::comment:
        colour(0xFF5C6370);
        f.setFontItalic(true);
        break;
    case TokenClass::doctag:
    case TokenClass::keyword: colour(0xFFC678DD); break;
    case TokenClass::subst: colour(0xFFE06C75); break;
    case TokenClass::literal: colour(0xFF56B6C2); break;
    case TokenClass::string:
    case TokenClass::regexp: colour(0xFF98C379); break;
    case TokenClass::type:
    case TokenClass::number: colour(0xFFD19A66); break;
    case TokenClass::meta: colour(0xFF61AEEE); break;
    case TokenClass::builtIn: colour(0xFFE6C07B); break;
    }
    return f;
}

// ---------------------------------------------------------------- highlighter

namespace {

// What the folds read of a line.
struct BraceData : QTextBlockUserData {
    int unclosedOpens = 0;
    int closesBefore = 0;
};

// Null for a block that has not been highlighted yet. The cast is unchecked, so no other kind of
// user data may be put on the blocks of this document.
BraceData *braces(const QTextBlock &block) { return static_cast<BraceData *>(block.userData()); }

} // namespace

// Lays out just the lines the highlighter named, when it left such a hint, instead of the wider
// range the document may report.
void CodeDocumentLayout::documentChanged(int from, int removed, int added) {
    // Taking the hint out here makes it serve one change at most, whether or not it fits. For a
    // reported change (0, 50, 51), the hint (10, 0, 1) fits: 10 is not before 0, 11 is within 51
    // and 10 is within 50.
    std::optional<Change> narrowed = std::exchange(narrowed_, std::nullopt);
    // Only a change inside what the document reports (a stale one is dropped).
    if (narrowed && narrowed->from >= from && narrowed->from + narrowed->added <= from + added &&
        narrowed->from + narrowed->removed <= from + removed) {
        QPlainTextDocumentLayout::documentChanged(narrowed->from, narrowed->removed, narrowed->added);
        return;
    }
    QPlainTextDocumentLayout::documentChanged(from, removed, added);
}

// The formats are built once and looked up by the numeric value of TokenClass, so its values must
// run from 0 without gaps and formats_ must have a place for each. The highlighter is a child of
// the document and is destroyed with it.
CodeHighlighter::CodeHighlighter(QTextDocument *document) : QObject(document), document_(document) {
    for (size_t i = 0; i < formats_.size(); ++i) formats_[i] = tokenFormat(static_cast<TokenClass>(i));
    connect(document_, &QTextDocument::contentsChange, this, &CodeHighlighter::contentsChanged);
}

void CodeHighlighter::redetect() { setGrammar(detectGrammar(document_->toPlainText()), true); }

// Does nothing when the grammar stays the same, which keeps the repeated detection cheap. Passing
// false for recolour is for a caller about to replace the text, as the old colours would be thrown
// away.
void CodeHighlighter::setGrammar(CodeGrammar grammar, bool recolour) {
    if (grammar == grammar_) return;
    grammar_ = grammar;
    if (recolour) rehighlight();
}

void CodeHighlighter::rehighlight() {
    // The order matters: highlight takes its start state from the block before, which must already
    // have been scanned with the new grammar.
    for (QTextBlock b = document_->begin(); b.isValid(); b = b.next()) highlight(b);
    // Every line has just been scanned, so a change reported while the document is marked dirty
    // must not start the scan again in contentsChanged.
    recolouring_ = true;
    document_->markContentsDirty(0, document_->characterCount());
    recolouring_ = false;
}

// Scans one block and stores its results on it. Returns whether its end state changed, which tells
// the caller that the next block now starts differently and must be scanned too. A block never
// scanned has user state -1, so its first scan returns true.
bool CodeHighlighter::highlight(QTextBlock block) {
    const QTextBlock previous = block.previous();
    // No block before, or one not scanned yet (-1), means starting in normal code.
    const int previousState = previous.isValid() ? previous.userState() : -1;
    const LineState start = previousState < 0 ? LineState::normal : static_cast<LineState>(previousState);
    const LineScan scan = scanLine(block.text(), start, grammar_);
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(qsizetype(scan.tokens.size()));
    for (const CodeToken &t : scan.tokens) ranges.append({t.start, t.length, formats_[static_cast<size_t>(t.cls)]});
    block.layout()->setFormats(ranges);
    auto *data = static_cast<BraceData *>(block.userData());
    if (!data) {
        // The block takes ownership of the data and deletes it.
        data = new BraceData;
        block.setUserData(data);
    }
    // The signal is sent only when the counts differ, so typing ordinary text within a line does
    // not repaint the gutter through it.
    if (data->unclosedOpens != scan.unclosedOpens || data->closesBefore != scan.closesBefore) {
        data->unclosedOpens = scan.unclosedOpens;
        data->closesBefore = scan.closesBefore;
        emit bracesChanged();
    }
    const int state = static_cast<int>(scan.endState);
    const bool changed = block.userState() != state;
    block.setUserState(state);
    return changed;
}

void CodeHighlighter::contentsChanged(int from, int removed, int added) {
    if (recolouring_) return;
    // The changed lines: the layout lays them out right after this, with these colours.
    QTextBlock block = document_->findBlock(from);
    const QTextBlock last = document_->findBlock(from + added);
    bool carried = false;
    // Only the last line's result matters after this loop, because the lines between are scanned
    // anyway. If the end of the change lies beyond the last block, the loop runs to the end of the
    // document and block becomes invalid.
    while (block.isValid()) {
        carried = highlight(block);
        if (block == last) break;
        block = block.next();
    }
    // Nothing below needs new colours, so the layout may confine itself to the edit. In the other
    // case no hint is left and the layout gets the full range the document reports.
    if (!carried || !block.isValid() || !block.next().isValid()) {
        if (auto *layout = dynamic_cast<CodeDocumentLayout *>(document_->documentLayout()))
            layout->narrowNextChange({from, removed, added});
        return;
    }
    // Lines after them whose start changed (a comment or template string opened or
    // closed): their colours are merged into the change, which lays them out as well.
    for (block = block.next(); block.isValid(); block = block.next())
        if (!highlight(block)) break;
}

// -------------------------------------------------------------------- editor

CodeEditor::CodeEditor(CodeEditorOptions options, QWidget *parent)
    : QPlainTextEdit(parent), options_(std::move(options)), pending_(this, kReportDelayMs, [this] {
          report();
          emit reportPendingChanged(false);
      }) {
    // QPlainTextEdit requires a document whose layout derives from QPlainTextDocumentLayout, so
    // the layout must be set before setDocument. The highlighter comes later because it connects
    // to the document finally in use.
    auto *text = new QTextDocument(this);
    text->setDocumentLayout(new CodeDocumentLayout(text));
    setDocument(text);
    setFont(AppTheme::fixedWidthFontStyle());
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor::fromRgba(kCodeBackground));
    pal.setColor(QPalette::Text, QColor::fromRgba(kCodeForeground));
    pal.setColor(QPalette::Highlight, QColor::fromRgba(0xFF3E4451));
    pal.setColor(QPalette::HighlightedText, QColor::fromRgba(kCodeForeground));
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    // A tab is as wide as four spaces, measured in the fixed-width font, which must therefore be
    // set before this.
    setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(u' ') * 4);
    highlighter_ = new CodeHighlighter(document());

    setReadOnly(options_.readOnly);
    // Selection by mouse alone leaves out the keyboard flags, and with them the caret.
    if (options_.readOnly && !options_.showCaretWhenReadOnly)
        setTextInteractionFlags(Qt::TextSelectableByMouse);

    connect(this, &QPlainTextEdit::textChanged, this, &CodeEditor::textEdited);

    if (options_.showIndicators) {
        gutter_ = new CodeEditorGutter(this);
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
        // The gutter follows scrolling and redraws of the whole view; typing within a line
        // changes nothing in it unless the line's braces or the caret's line changed.
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
            if (dy) gutter_->scroll(0, dy);
            else if (rect.height() >= viewport()->height() - 1) gutter_->update();
        });
        connect(highlighter_, &CodeHighlighter::bracesChanged, gutter_, qOverload<>(&QWidget::update));
        // The caret's line number is drawn brighter, so the gutter needs a repaint when the caret
        // changes lines but not when it moves within one.
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
            const int block = textCursor().blockNumber();
            if (block == caretBlock_) return;
            caretBlock_ = block;
            gutter_->update();
        });
        updateGutterWidth();
    }
    // Must follow the creation of the gutter, since setErrorLines connects the error list to it.
    setErrorLines(options_.errorLines);

    // The find bar, over the top right corner of the text.
    findBar_ = new QWidget(this);
    auto *findRow = rowLayout(findBar_, kStyleSpacing, {4, 4, 4, 4});
    findBox_ = new QLineEdit(findBar_);
    findBox_->setPlaceholderText(AppLocalizations::current().codeEditorFind());
    findBox_->setFixedWidth(200);
    findBox_->setStyleSheet(QStringLiteral("QLineEdit { background-color: #1B1B1B; color: white; border: 1px solid "
                                           "#424242; border-radius: 4px; padding: 2px 4px; }"));
    findRow->addWidget(findBox_);
    findBar_->adjustSize();
    findBar_->hide();
    findBox_->installEventFilter(this);
    // textEdited reports typing only, so the text showFind fills in starts no search. The caret
    // goes back to the start of the current match so that a longer needle can match there again:
    // in "foobar foobar", with "foo" selected, typing "b" keeps the first word, while a search
    // from the selection's end would jump to the second.
    connect(findBox_, &QLineEdit::textEdited, this, [this](const QString &needle) {
        QTextCursor from = textCursor();
        from.setPosition(from.selectionStart());
        setTextCursor(from);
        findNext(needle);
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // A caret moved into a folded block opens the fold.
        QTextBlock block = textCursor().block();
        if (block.isVisible()) return;
        // The nearest visible line above is the one that heads the fold.
        QTextBlock head = block;
        while (head.isValid() && !head.isVisible()) head = head.previous();
        if (head.isValid()) toggleFold(head.blockNumber());
    });
}

// Loads a new text. setPlainText emits textChanged, so a text set from code also passes through
// textEdited and is reported after the delay.
void CodeEditor::setText(const QString &text) {
    // The grammar first, so the new text is coloured once.
    highlighter_->setGrammar(detectGrammar(text), false);
    setPlainText(text);
    // The new blocks are all visible, so no fold is left.
    folds_ = 0;
}

// Takes null to show no errors. The earlier connection is cut first, otherwise the gutter would go
// on repainting for a list no longer shown.
void CodeEditor::setErrorLines(CodeErrorLines *errorLines) {
    if (errorsConnection_) disconnect(errorsConnection_);
    errorLines_ = errorLines;
    if (errorLines_ && gutter_)
        errorsConnection_ = connect(errorLines_, &CodeErrorLines::changed, gutter_, qOverload<>(&QWidget::update));
    if (gutter_) gutter_->update();
}

// Restarting the delay at each edit gives one report per burst of typing. The pending signal is
// sent at the first edit of a burst only.
void CodeEditor::textEdited() {
    const bool wasPending = pending_.isPending();
    pending_.restart();
    if (!wasPending) emit reportPendingChanged(true);
    // The highlighter has already rescanned the changed lines at this point, so foldEnd works with
    // the new braces.
    if (folds_ > 0) {
        // A fold whose braces changed opens again.
        int folded = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            // Skips lines that head no fold: the last line, lines followed by a visible one, and
            // lines hidden themselves.
            if (!b.next().isValid() || b.next().isVisible() || !b.isVisible()) continue;
            const int end = foldEnd(b.blockNumber());
            QTextBlock last = b.next();
            while (last.next().isValid() && !last.next().isVisible()) last = last.next();
            // A fold stays closed only while its hidden lines are exactly those the braces call
            // for. If the opening brace was deleted, foldEnd gives -1, which matches no line, and
            // the fold opens.
            if (end != last.blockNumber()) toggleFold(b.blockNumber());
            else ++folded;
        }
        // toggleFold has been adjusting folds_ during the loop; the fresh count replaces that.
        folds_ = folded;
    }
}

// The grammar is detected here rather than at each key press because it reads the whole text and a
// change recolours it all.
void CodeEditor::report() {
    highlighter_->redetect();
    if (options_.onChanged) options_.onChanged(toPlainText());
}

bool CodeEditor::flushPendingReport() {
    return pending_.flush();
}

// ------------------------------------------------------------------ folding

bool CodeEditor::isFoldable(int block) const {
    const QTextBlock b = document()->findBlockByNumber(block);
    const BraceData *data = b.isValid() ? braces(b) : nullptr;
    return data && data->unclosedOpens > 0 && foldEnd(block) > block;
}

// A fold is recognised by visibility alone: a visible line followed by a hidden one. Hidden lines
// must therefore always sit directly below the line that heads them.
bool CodeEditor::isFolded(int block) const {
    const QTextBlock b = document()->findBlockByNumber(block);
    return b.isValid() && b.isVisible() && b.next().isValid() && !b.next().isVisible();
}

int CodeEditor::foldEnd(int block) const {
    QTextBlock b = document()->findBlockByNumber(block);
    const BraceData *data = b.isValid() ? braces(b) : nullptr;
    if (!data || data->unclosedOpens <= 0) return -1;
    int depth = data->unclosedOpens;
    for (QTextBlock n = b.next(); n.isValid(); n = n.next()) {
        const BraceData *d = braces(n);
        if (!d) continue;
        // Closes are subtracted before opens are added, following their order in the line.
        // Otherwise "} else {" would leave the depth unchanged and the first block would seem to
        // run on to the last brace.
        depth -= d->closesBefore;
        if (depth <= 0) {
            // "} else {" stays visible: the fold ends on the line before it.
            if (d->unclosedOpens > 0 && n.blockNumber() - 1 > block) return n.blockNumber() - 1;
            // A line that closes and opens again directly below the head leaves nothing to hide,
            // hence -1.
            return d->unclosedOpens > 0 ? -1 : n.blockNumber();
        }
        depth += d->unclosedOpens;
    }
    return -1;
}

// Folds or unfolds the block headed by this line; a line that cannot be folded is left as it is.
void CodeEditor::toggleFold(int block) {
    QTextBlock head = document()->findBlockByNumber(block);
    if (!head.isValid()) return;
    const bool fold = !isFolded(block);
    int last;
    if (fold) {
        last = foldEnd(block);
        if (last <= block) return;
    } else {
        // Opening follows the run of hidden lines rather than the braces, so it still works after
        // an edit has changed or removed them.
        QTextBlock b = head.next();
        while (b.next().isValid() && !b.next().isVisible()) b = b.next();
        last = b.blockNumber();
    }
    QTextBlock b = head.next();
    while (b.isValid() && b.blockNumber() <= last) {
        b.setVisible(!fold);
        // A hidden block must count 0 lines so that it takes no room when scrolling. On opening,
        // the count comes from the layout, with at least 1 because the layout may hold no lines
        // yet.
        b.setLineCount(fold ? 0 : std::max(1, b.layout()->lineCount()));
        b = b.next();
    }
    // May stay above the real number: folding an inner and then an outer block gives 2, and
    // opening the outer one shows all its lines but leaves 1. It serves to skip the work in
    // textEdited, which counts anew.
    folds_ = std::max(0, folds_ + (fold ? 1 : -1));
    const QTextBlock end = document()->findBlockByNumber(last);
    // The range reaches from the start of the head to the end of the last line, including its
    // separator, so the whole run is laid out again.
    document()->markContentsDirty(head.position(), end.position() + end.length() - head.position());
    if (fold) {
        // Keep the caret out of the hidden lines.
        const QTextCursor cursor = textCursor();
        if (cursor.blockNumber() > block && cursor.blockNumber() <= last) {
            QTextCursor c(head);
            c.movePosition(QTextCursor::EndOfBlock);
            setTextCursor(c);
        }
    }
    viewport()->update();
    if (gutter_) gutter_->update();
}

// ----------------------------------------------------------------------- find

void CodeEditor::showFind() {
    // Placed at each opening because the viewport may have changed size while the bar was hidden.
    findBar_->move(viewport()->geometry().right() - findBar_->width() - 16, 0);
    findBar_->show();
    findBar_->raise();
    const QString selected = textCursor().selectedText();
    // Qt writes line breaks in a selection as paragraph separators; a selection over several lines
    // is not taken as the needle.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) findBox_->setText(selected);
    findBox_->selectAll();
    findBox_->setFocus();
}

// Selects the next match after the caret or selection, ignoring case, and wraps around once.
// Returns false for an empty needle or when the text has no match.
bool CodeEditor::findNext(const QString &needle, bool backwards) {
    if (needle.isEmpty()) return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = document()->find(needle, textCursor(), flags);
    if (found.isNull()) {
        QTextCursor wrap(document());
        // A fresh cursor stands at the start, which suits a forward search; a backward one must
        // wrap to the end.
        if (backwards) wrap.movePosition(QTextCursor::End);
        found = document()->find(needle, wrap, flags);
    }
    if (found.isNull()) return false;
    setTextCursor(found); // opens a fold around the match
    ensureCursorVisible();
    return true;
}

// ----------------------------------------------------------------------- keys

bool CodeEditor::event(QEvent *event) {
    // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing an
    // application shortcut with the same keys. Save is claimed only with a handler, so without one
    // a shortcut outside the editor can still take it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->matches(QKeySequence::Save) && options_.onSave) || key->matches(QKeySequence::Find)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CodeEditor::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Save) && options_.onSave) {
        options_.onSave();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        showFind();
        return;
    }
    if (event->key() == Qt::Key_Escape && findBar_->isVisible()) {
        findBar_->hide();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------- gutter

int CodeEditor::lineNumberWidth() const {
    // Room for at least two digits, so the text does not shift when a tenth line is added. Of the
    // 8 extra pixels, paintGutter leaves 4 free to the right of the number.
    return 8 + fontMetrics().horizontalAdvance(u'9') * std::max(2, digits_);
}

// Three columns from left to right: error mark, line number, fold marker. paintGutter and
// gutterClicked derive their positions from the same widths and must change together with this.
int CodeEditor::gutterWidth() const {
    if (!gutter_) return 0;
    return kErrorColumnWidth + lineNumberWidth() + kFoldColumnWidth;
}

void CodeEditor::updateGutterWidth() {
    int count = std::max(1, blockCount());
    int digits = 1;
    // Counts decimal digits: 1000 becomes 100, 10, 1 in three steps, giving 4.
    while (count >= 10) {
        count /= 10;
        ++digits;
    }
    // Must be stored before gutterWidth is called, which reads it through lineNumberWidth.
    digits_ = digits;
    setViewportMargins(gutterWidth(), 0, 0, 0);
    if (gutter_) {
        const QRect r = contentsRect();
        gutter_->setGeometry(r.left(), r.top(), gutterWidth(), r.height());
        gutter_->update();
    }
}

void CodeEditor::resizeEvent(QResizeEvent *event) {
    // The base class goes first, so that the viewport has its new geometry when the find bar is
    // placed by it.
    QPlainTextEdit::resizeEvent(event);
    if (gutter_) {
        const QRect r = contentsRect();
        gutter_->setGeometry(r.left(), r.top(), gutterWidth(), r.height());
    }
    if (findBar_->isVisible()) findBar_->move(viewport()->geometry().right() - findBar_->width() - 16, 0);
}

void CodeEditor::paintEvent(QPaintEvent *event) { QPlainTextEdit::paintEvent(event); }

bool CodeEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == findBox_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            findBar_->hide();
            setFocus();
            return true;
        }
        // Enter finds (Shift+Enter backwards) and never reaches the text below.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The search continues from the selected match, so pressing Enter again moves on to
            // the next one while the focus stays in the find box.
            findNext(findBox_->text(), key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

// The error marks in view, as vertical spans in viewport coordinates. The insets are those of
// paintGutter: a line from 40 to 58 gives a mark from 46 to 56. A line too low to leave any height
// gets none.
std::vector<CodeEditor::Mark> CodeEditor::visibleMarks() const {
    std::vector<Mark> marks;
    if (!errorLines_ || errorLines_->errors().empty()) return marks;
    const auto &errors = errorLines_->errors();
    const int height = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
        if (geometry.top() > height) break;
        if (errors.count(block.blockNumber() + 1)) {
            const int top = qRound(geometry.top()) + 6;
            const int bottom = qRound(geometry.bottom()) - 2;
            if (bottom > top) marks.push_back({block.blockNumber(), top, bottom});
        }
    }
    return marks;
}

// The strip of the gutter beside one line, counted from 0, with all rows of a wrapped line. An
// unknown or folded-away line gives an empty rectangle.
QRect CodeEditor::blockRect(int blockNumber) const {
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    if (!block.isValid() || !block.isVisible()) return {};
    const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
    return QRect(0, qRound(geometry.top()), gutterWidth(), qRound(geometry.height()));
}

// Draws the gutter for the lines within the area to be repainted. Block positions are used
// unchanged because the gutter and the viewport start at the same height.
void CodeEditor::paintGutter(QPaintEvent *event) {
    QPainter p(gutter_);
    p.fillRect(event->rect(), QColor::fromRgba(kCodeBackground));
    p.setFont(font());
    const int rowHeight = fontMetrics().height();
    const int numbersLeft = kErrorColumnWidth;
    const int numbersWidth = lineNumberWidth();
    const int foldLeft = numbersLeft + numbersWidth;
    const auto *errors = errorLines_ ? &errorLines_->errors() : nullptr;
    const QTextBlock current = textCursor().block();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
        if (geometry.top() > event->rect().bottom()) break;
        if (geometry.bottom() < event->rect().top()) continue;
        const int top = qRound(geometry.top());
        const int number = block.blockNumber() + 1;
        // The error mark covers every row of a wrapped line.
        if (errors && errors->count(number)) {
            const int bottom = qRound(geometry.bottom()) - 2;
            if (bottom > top + 6) p.fillRect(QRect(0, top + 6, kErrorColumnWidth, bottom - top - 6), Qt::red);
        }
        p.setPen(block == current ? QColor::fromRgba(kCodeForeground) : QColor::fromRgba(0xFF636D83));
        // Only the first row of a wrapped line carries the number, hence the height of a single
        // row.
        p.drawText(QRect(numbersLeft, top, numbersWidth - 4, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(number));
        // A marker wherever a block opens (its end is looked up only on a click).
        const BraceData *data = braces(block);
        if (data && data->unclosedOpens > 0) {
            const bool folded = isFolded(block.blockNumber());
            {
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor::fromRgba(0xFF818896));
                const QPointF c(foldLeft + kFoldColumnWidth / 2.0, top + rowHeight / 2.0);
                QPainterPath tri;
                // The triangle points right for a closed fold and down for an open one.
                if (folded) {
                    tri.moveTo(c + QPointF(-2.5, -4));
                    tri.lineTo(c + QPointF(3, 0));
                    tri.lineTo(c + QPointF(-2.5, 4));
                } else {
                    tri.moveTo(c + QPointF(-4, -2.5));
                    tri.lineTo(c + QPointF(4, -2.5));
                    tri.lineTo(c + QPointF(0, 3));
                }
                tri.closeSubpath();
                p.drawPath(tri);
                p.restore();
            }
        }
    }
}

// Takes a position in the gutter and toggles the fold of the line there. Clicks on the error and
// number columns are ignored.
void CodeEditor::gutterClicked(QPoint position) {
    if (position.x() < kErrorColumnWidth + lineNumberWidth()) return;
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
        if (geometry.top() > position.y()) break;
        if (position.y() < geometry.bottom()) {
            // A folded line may be opened without looking for its closing brace. An open one must
            // have an end to fold to, so a marker beside an unclosed brace does nothing.
            if (isFolded(block.blockNumber()) || isFoldable(block.blockNumber())) toggleFold(block.blockNumber());
            return;
        }
    }
}

void CodeEditorGutter::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) editor_->gutterClicked(event->position().toPoint());
}

} // namespace gl
