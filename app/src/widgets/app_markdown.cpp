#include "widgets/app_markdown.h"

#include "theme/app_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cmath>

namespace gl {

namespace {

constexpr char16_t kTokenStart = 0xE000;
constexpr char16_t kTokenEnd = 0xE001;

bool isFence(const QString &line, QString *marker) {
    const QString t = line.trimmed();
    for (const QString &m : {QStringLiteral("```"), QStringLiteral("~~~")}) {
        if (t.startsWith(m)) {
            *marker = m;
            return true;
        }
    }
    return false;
}

// One line outside code blocks: code spans stay as they are; "**x**" becomes a token;
// a lone "**" is escaped so that it shows as typed.
QString prepareLine(const QString &line, QStringList &runs) {
    QString out;
    int i = 0;
    const int n = line.size();
    while (i < n) {
        if (line[i] == QLatin1Char('`')) {
            int run = 0;
            while (i + run < n && line[i + run] == QLatin1Char('`')) ++run;
            const QString ticks(run, QLatin1Char('`'));
            const int close = line.indexOf(ticks, i + run);
            if (close >= 0) {
                out += line.mid(i, close + run - i);
                i = close + run;
                continue;
            }
            out += ticks;
            i += run;
            continue;
        }
        if (line[i] == QLatin1Char('\\') && i + 1 < n) {
            out += line.mid(i, 2);
            i += 2;
            continue;
        }
        if (line.mid(i, 2) == QLatin1String("**")) {
            const int close = line.indexOf(QLatin1String("**"), i + 2);
            if (close >= 0) {
                out += AppMarkdown::token(static_cast<int>(runs.size()));
                runs << line.mid(i + 2, close - i - 2);
                i = close + 2;
                continue;
            }
            out += QLatin1String("\\*\\*");
            i += 2;
            continue;
        }
        out += line[i];
        ++i;
    }
    return out;
}

// Set on the blocks that held a horizontal rule, which the view draws itself.
constexpr int kRuleProperty = QTextFormat::UserProperty + 1;
// Set on the first block of each bulleted list item, with the bullet's style: Qt draws a
// bullet one blank from its text, so the view draws bullets itself, further off.
constexpr int kBulletProperty = QTextFormat::UserProperty + 2;

} // namespace

AppMarkdownStyle AppMarkdownStyle::standard() {
    return {AppTheme::font(TextStyle::headlineLarge), AppTheme::font(TextStyle::headlineMedium),
            AppTheme::font(TextStyle::headlineSmall), AppTheme::font(TextStyle::bodyMedium), 1, QColor(255, 255, 255, 51)};
}

bool AppMarkdown::isCodeBlock(const QTextBlock &block) {
    if (!block.isValid()) return false;
    const QTextBlockFormat bf = block.blockFormat();
    return bf.hasProperty(QTextFormat::BlockCodeFence) || bf.hasProperty(QTextFormat::BlockCodeLanguage) ||
           bf.nonBreakableLines();
}

QList<QRectF> AppMarkdown::codeBoxes() const {
    QList<QRectF> boxes;
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const qreal margin = document()->documentMargin();
    const qreal width = document()->size().width();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (!isCodeBlock(b) || isCodeBlock(b.previous())) continue;
        QTextBlock last = b;
        while (isCodeBlock(last.next())) last = last.next();
        // A block's bounding rectangle holds its lines only, without its margins.
        const qreal top = layout->blockBoundingRect(b).top() - kCodePadding;
        const qreal bottom = layout->blockBoundingRect(last).bottom() + kCodePadding;
        boxes << QRectF(margin, top, width - 2 * margin, bottom - top);
        b = last;
    }
    return boxes;
}

QList<QLineF> AppMarkdown::linesAcross(const std::function<bool(const QTextBlock &)> &marked,
                                       const std::function<qreal(const QRectF &bounds)> &yOf) const {
    QList<QLineF> lines;
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const qreal margin = document()->documentMargin();
    const qreal width = document()->size().width();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (!marked(b)) continue;
        const qreal y = yOf(layout->blockBoundingRect(b));
        lines << QLineF(margin, y, width - margin, y);
    }
    return lines;
}

QList<QLineF> AppMarkdown::headingDividers() const {
    // Headings of the first three levels are underlined across the view, in their bottom margin.
    return linesAcross(
        [](const QTextBlock &b) {
            const int level = b.blockFormat().headingLevel();
            return level >= 1 && level <= 3;
        },
        [](const QRectF &bounds) { return bounds.bottom() + kDividerGap + 0.5; });
}

QList<QLineF> AppMarkdown::horizontalRules() const {
    return linesAcross([](const QTextBlock &b) { return b.blockFormat().hasProperty(kRuleProperty); },
                       [](const QRectF &bounds) { return bounds.center().y(); });
}

QList<AppMarkdown::Bullet> AppMarkdown::bullets() const {
    QList<Bullet> out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (!b.blockFormat().hasProperty(kBulletProperty) || !b.layout() || b.layout()->lineCount() == 0) continue;
        const QTextLine line = b.layout()->lineAt(0);
        const QFontMetricsF metrics(b.charFormat().font());
        const qreal size = std::round(metrics.lineSpacing() / 3);
        const QPointF origin = b.layout()->position() + QPointF(line.naturalTextRect().left(), line.y());
        const QRectF box(origin.x() - kBulletGap - size, origin.y() + (line.height() - size) / 2, size, size);
        out.append({box, static_cast<QTextListFormat::Style>(b.blockFormat().intProperty(kBulletProperty))});
    }
    return out;
}

void AppMarkdown::paintDivider(QPainter &p, const QLineF &line) const {
    // A band of the divider's height whose top is the line.
    p.fillRect(QRectF(line.p1().x(), std::floor(line.p1().y()), line.length(), style_.dividerHeight), style_.dividerColor);
}

void AppMarkdown::paintEvent(QPaintEvent *event) {
    {
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::surface());
        for (const QRectF &box : codeBoxes()) p.drawRoundedRect(box, 4, 4);
        for (const QLineF &line : headingDividers()) paintDivider(p, line);
        for (const QLineF &line : horizontalRules()) paintDivider(p, line);
        for (const Bullet &bullet : bullets()) {
            p.setPen(bullet.style == QTextListFormat::ListCircle ? QPen(Qt::white, 1) : Qt::NoPen);
            p.setBrush(bullet.style == QTextListFormat::ListCircle ? QBrush() : QBrush(Qt::white));
            if (bullet.style == QTextListFormat::ListSquare)
                p.drawRect(bullet.box);
            else
                p.drawEllipse(bullet.box.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    QTextBrowser::paintEvent(event);
}

void AppMarkdown::markInlineCode(QTextCursor &c, const QTextBlock &block) {
    // Code spans in the fixed-width family on a faint shade, so that they stand out.
    QList<QPair<int, int>> spans;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().fontFixedPitch()) spans.append({it.fragment().position(), it.fragment().length()});
    QTextCharFormat code;
    code.setFontFamilies(AppTheme::fixedWidthFont(13).families());
    code.setBackground(QColor(255, 255, 255, 26));
    for (const auto &[position, length] : spans) {
        c.setPosition(position);
        c.setPosition(position + length, QTextCursor::KeepAnchor);
        c.mergeCharFormat(code);
    }
}

QString AppMarkdown::token(int index) {
    return QString(QChar(kTokenStart)) + QString::number(index) + QChar(kTokenEnd);
}

AppMarkdown::Prepared AppMarkdown::prepare(const QString &markdown) {
    Prepared p;
    QStringList lines = markdown.split(QLatin1Char('\n'));
    QString fence;
    for (QString &line : lines) {
        QString marker;
        if (fence.isEmpty() && isFence(line, &marker)) {
            fence = marker;
            continue;
        }
        if (!fence.isEmpty()) {
            if (line.trimmed().startsWith(fence)) fence.clear();
            continue;
        }
        if (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t'))) continue; // indented code
        line = prepareLine(line, p.runs);
    }
    p.markdown = lines.join(QLatin1Char('\n'));
    return p;
}

AppMarkdown::AppMarkdown(const QString &data, QWidget *parent, AppMarkdownStyle style)
    : QTextBrowser(parent), style_(std::move(style)) {
    setReadOnly(true);
    setOpenExternalLinks(true);
    setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: white; }"));
    document()->setDocumentMargin(8);
    document()->setDefaultFont(style_.paragraph);
    setData(data);
}

void AppMarkdown::setData(const QString &data) {
    data_ = data;
    const Prepared prepared = prepare(data);
    document()->setMarkdown(prepared.markdown, QTextDocument::MarkdownDialectGitHub);
    applyStyles();

    // Put the runs back as plain text in the accent orange at medium weight, over the
    // style of where they stand (a run in a heading keeps the heading's size).
    for (int i = 0; i < prepared.runs.size(); ++i) {
        QTextCursor c = document()->find(token(i));
        if (c.isNull()) continue;
        QTextCharFormat f = c.charFormat();
        f.setForeground(AppTheme::accentOrange());
        f.setFontWeight(QFont::Medium);
        f.setFontFamilies({AppTheme::fontFamily()});
        f.setFontFixedPitch(false);
        c.insertText(prepared.runs[i], f);
    }
    // The import leaves the view's own cursor after the text it inserted, and the view would
    // scroll to it: a text opens at its top.
    moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(0);
}

void AppMarkdown::applyStyles() {
    QTextCursor c(document());
    // Bulleted lists: the view draws their bullets (further from the text than Qt would) and
    // numbered ones keep a wider blank after their number; both stand in by the list's indent.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        QTextList *list = b.textList();
        if (!list) continue;
        QTextListFormat lf = list->format();
        const QTextListFormat::Style style = lf.hasProperty(kBulletProperty)
                                                 ? static_cast<QTextListFormat::Style>(lf.intProperty(kBulletProperty))
                                                 : lf.style();
        if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
            style == QTextListFormat::ListSquare) {
            QTextBlockFormat bf = b.blockFormat();
            bf.setProperty(kBulletProperty, int(style));
            c.setPosition(b.position());
            c.setBlockFormat(bf);
            if (!lf.hasProperty(kBulletProperty)) {
                lf.setProperty(kBulletProperty, int(style));
                lf.setStyle(QTextListFormat::ListStyleUndefined);
                list->setFormat(lf);
            }
        } else if (style == QTextListFormat::ListDecimal && lf.numberSuffix() == QLatin1String(".")) {
            lf.setNumberSuffix(QStringLiteral(".\u2002"));
            list->setFormat(lf);
        }
    }
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat bf = b.blockFormat();
        bf.setTopMargin(kBlockSpacing);
        bf.setBottomMargin(kBlockSpacing);
        const bool code = isCodeBlock(b);
        // Qt's own rule is a thin line in the text colour: the view draws the rule itself.
        if (bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            bf.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
            bf.setProperty(kRuleProperty, true);
            bf.setTopMargin(kBlockSpacing);
            bf.setBottomMargin(kBlockSpacing);
        }
        QTextCharFormat cf;
        bool setChars = true;
        // Room for the divider below the first three heading levels.
        if (bf.headingLevel() >= 1 && bf.headingLevel() <= 3) bf.setBottomMargin(kBlockSpacing + kDividerGap);
        switch (bf.headingLevel()) {
        case 1: cf.setFont(style_.heading1); break;
        case 2: cf.setFont(style_.heading2); break;
        case 3: cf.setFont(style_.heading3); break;
        case 4:
        case 5:
        case 6: {
            QFont f = AppTheme::textStyle();
            f.setPixelSize(16);
            f.setWeight(QFont::Bold);
            cf.setFont(f);
            break;
        }
        default:
            if (code) {
                // The box (rounded, so painted by paintEvent) pads the code by 16 and keeps
                // a margin of 8 above and below the whole block of lines.
                const bool first = !isCodeBlock(b.previous());
                const bool last = !isCodeBlock(b.next());
                bf.clearBackground();
                bf.setLeftMargin(kCodePadding);
                bf.setRightMargin(kCodePadding);
                bf.setTopMargin(first ? kBlockSpacing + kCodePadding : 0);
                bf.setBottomMargin(last ? kBlockSpacing + kCodePadding : 0);
                cf.setFont(AppTheme::fixedWidthFont(12));
            } else {
                setChars = false;
            }
        }
        c.setPosition(b.position());
        c.setBlockFormat(bf);
        if (!setChars) markInlineCode(c, b);
        if (setChars) {
            cf.setForeground(Qt::white);
            // The importer's point size and relative heading size would win over the pixel size.
            QList<QPair<QPair<int, int>, QTextCharFormat>> fragments;
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                QTextCharFormat merged = f.charFormat();
                merged.clearProperty(QTextFormat::FontPointSize);
                merged.clearProperty(QTextFormat::FontSizeAdjustment);
                merged.merge(cf);
                fragments.append({{f.position(), f.length()}, merged});
            }
            for (const auto &[range, format] : fragments) {
                c.setPosition(range.first);
                c.setPosition(range.first + range.second, QTextCursor::KeepAnchor);
                c.setCharFormat(format);
            }
        }
    }
}

} // namespace gl
