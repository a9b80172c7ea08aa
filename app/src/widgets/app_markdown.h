// A markdown text in the application's look. Text between double asterisks on one line
// is shown as one orange run at medium weight (markdown inside it is not interpreted),
// in place of the usual bold.
#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextBrowser>
#include <QTextListFormat>

#include <functional>

class QPainter;

namespace gl {

// The text styles and dividers a markdown view draws with. Headings of levels 4 to 6
// and code keep the view's own look.
struct AppMarkdownStyle {
    QFont heading1, heading2, heading3, paragraph;
    // The lines under headings of levels 1 to 3 and the horizontal rules.
    int dividerHeight = 1;
    QColor dividerColor;

    // The look of the kit's markdown view: headlines 24, 20 and 13, body 13.
    static AppMarkdownStyle standard();
};

class AppMarkdown : public QTextBrowser {
    Q_OBJECT
public:
    explicit AppMarkdown(const QString &data = {}, QWidget *parent = nullptr,
                         AppMarkdownStyle style = AppMarkdownStyle::standard());
    const AppMarkdownStyle &markdownStyle() const { return style_; }
    void setData(const QString &data);
    QString data() const { return data_; }

    // Replaces every "**run**" outside code by a placeholder token; the runs, in order.
    struct Prepared {
        QString markdown;
        QStringList runs;
    };
    static Prepared prepare(const QString &markdown);
    static QString token(int index);
    // The rounded boxes behind the code blocks, in document coordinates.
    QList<QRectF> codeBoxes() const;
    // The divider lines under the headings of levels 1 to 3, in document coordinates.
    QList<QLineF> headingDividers() const;
    // The horizontal rules, in document coordinates.
    QList<QLineF> horizontalRules() const;
    // The bullets of the list items, in document coordinates.
    struct Bullet {
        QRectF box;
        QTextListFormat::Style style;
    };
    QList<Bullet> bullets() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kBlockSpacing = 8;
    static constexpr int kCodePadding = 16;
    static constexpr int kDividerGap = 6;
    static constexpr int kBulletGap = 8; // from a bullet to its item's text
    static bool isCodeBlock(const QTextBlock &block);
    static void markInlineCode(QTextCursor &cursor, const QTextBlock &block);
    void applyStyles();
    void paintDivider(QPainter &painter, const QLineF &line) const;
    // A line across the view for each block `marked` holds, at the height `yOf` takes from its bounds.
    QList<QLineF> linesAcross(const std::function<bool(const QTextBlock &)> &marked,
                              const std::function<qreal(const QRectF &bounds)> &yOf) const;
    QString data_;
    AppMarkdownStyle style_;
};

} // namespace gl
