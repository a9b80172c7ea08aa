// Material icon glyphs drawn from the bundled icon font.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace gl {

// Code points of the glyphs the application uses, by their Material names.
namespace icons {
// These values lie in Unicode's private use area, so they have a meaning only in the icon font.
// Each fits in one char16_t, which is why a glyph is passed around as a single unit and not as a
// string.
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t arrow_back = 0xe5c4;
inline constexpr char16_t arrow_downward = 0xe5db;
inline constexpr char16_t arrow_upward = 0xe5d8;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t check_circle = 0xe86c;
inline constexpr char16_t chevron_left = 0xe5cb;
inline constexpr char16_t chevron_right = 0xe5cc;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t cloud = 0xe2bd;
inline constexpr char16_t content_copy = 0xe14d;
inline constexpr char16_t crop_square = 0xe3c6;
// The underscore is there because delete is a C++ keyword.
inline constexpr char16_t delete_ = 0xe872;
inline constexpr char16_t drag_handle = 0xe25d;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t file_download = 0xe2c4;
inline constexpr char16_t file_upload = 0xe2c6;
inline constexpr char16_t folder = 0xe2c7;
inline constexpr char16_t help = 0xe887;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t keyboard_arrow_down = 0xe313;
inline constexpr char16_t keyboard_arrow_up = 0xe316;
inline constexpr char16_t library_books = 0xe02f;
inline constexpr char16_t lightbulb = 0xe0f0;
inline constexpr char16_t link = 0xe157;
inline constexpr char16_t minimize = 0xe931;
inline constexpr char16_t more_horiz = 0xe5d3;
inline constexpr char16_t more_vert = 0xe5d4;
inline constexpr char16_t music_note = 0xe405;
inline constexpr char16_t palette = 0xe40a;
inline constexpr char16_t pause = 0xe034;
inline constexpr char16_t play_arrow = 0xe037;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t remove = 0xe15b;
inline constexpr char16_t save = 0xe161;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t stop = 0xe047;
inline constexpr char16_t tune = 0xe429;
inline constexpr char16_t undo = 0xe166;
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibility_off = 0xe8f5;
inline constexpr char16_t warning = 0xe002;
} // namespace icons

// The glyph `icon` at `size` in `color`; absent values come from the theme (14, white).
class AppIcon : public QWidget {
    Q_OBJECT
public:
    // The size is fixed from here on, as there is no setter for it. The widget ignores the mouse,
    // so clicks and hover go to whatever lies beneath it.
    explicit AppIcon(char16_t icon, std::optional<double> size = std::nullopt,
                     std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

    char16_t glyph() const { return glyph_; }
    double iconSize() const { return size_; }
    QColor color() const { return color_; }
    // A repaint is enough: the size hint depends on size_ alone, so a new glyph does not disturb
    // the layout.
    void setGlyph(char16_t icon) { glyph_ = icon; update(); }
    void setColor(QColor color) { color_ = color; update(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The glyph as a pixmap (device-pixel-ratio aware) or as an icon for standard controls.
    static QPixmap pixmap(char16_t icon, double size, QColor color, qreal dpr = 1.0);
    // Holds the glyph at ratios 1 and 2, so size 14 gives pictures of 14 × 14 and 28 × 28 pixels.
    // The colour is painted in; another colour needs a new icon.
    static QIcon qicon(char16_t icon, double size = 14, QColor color = Qt::white);
    static QFont font(double size);
    // Centres the glyph in rect and restores the painter's font and pen afterwards. It neither
    // loads the fonts nor sets a render hint, so callers see to both first, as pixmap does.
    static void paint(QPainter &painter, const QRectF &rect, char16_t icon, double size, QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char16_t glyph_;
    // In pixels, and may be fractional: the widget's side is rounded up and the font to the
    // nearest whole pixel, so 14.4 gives a 14 pixel glyph in a square of 15.
    double size_;
    QColor color_;
};

} // namespace gl
