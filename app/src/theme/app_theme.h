// The application's one look: a dark theme on the base colour 0xFF282828 with its
// shades, Space Grotesk at 13 px for nearly all text and a fixed-width style for code.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QWidget>

class QApplication;

namespace gl {

// The text styles of the theme, by the names the pages use for them.
enum class TextStyle {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

class AppTheme {
public:
    static constexpr QRgb baseRgb = 0xFF282828;
    static QColor baseColor() { return QColor::fromRgba(baseRgb); }

    // The base colour with its HSV value moved by `delta` (not clamped for the dark shades).
    static QColor backgroundColorD1(); // 0xFF1B1B1B
    static QColor backgroundColorD2(); // 0xFF0E0E0E
    static QColor backgroundColorL1(); // 0xFF353535
    static QColor backgroundColorL2(); // 0xFF424242
    static QColor disabledTextColor(); // 0xFF666666

    // Moves the HSV value of a grey-or-colour by delta, rounding each channel of
    // value × 255 half away from zero; `clamp` keeps the value within 0..1.
    static QColor shiftValue(QColor color, double delta, bool clamp);

    // Colour scheme (dark).
    static QColor primary() { return QColor::fromRgba(0xFFBB86FC); }
    static QColor secondary() { return QColor::fromRgba(0xFF03DAC6); }
    static QColor error() { return QColor::fromRgba(0xFFCF6679); }
    static QColor surface() { return QColor::fromRgba(0xFF121212); }
    static QColor scaffoldBackground() { return baseColor(); }
    static QColor canvasColor() { return backgroundColorD2(); }
    static QColor linkColor() { return QColor::fromRgba(0xFF40C4FF); }
    static QColor accentOrange() { return QColor::fromRgba(0xFFFFAB40); }
    static QColor dividerColor() { return QColor::fromRgba(0x1FFFFFFF); } // white at 12 %
    static QColor sliderTrack() { return QColor::fromRgba(0xFF282828); }
    static QColor sliderThumb() { return QColor::fromRgba(0xFF9E9E9E); }
    static QColor hintColor() { return QColor(255, 255, 255, 127); }
    static QColor iconButtonHover() { return QColor::fromRgba(0x0DFFFFFF); }
    static QColor disabledIconText() { return QColor::fromRgba(0x7FFFFFFF); }

    static QString fontFamily() { return QStringLiteral("Space Grotesk"); }
    static QString iconFontFamily() { return QStringLiteral("Material Icons"); }

    // Body large: 13 px, regular, Space Grotesk.
    static QFont textStyle();
    static QFont font(TextStyle style);
    // The body-medium style in the fixed-width family ("Consolas", with the
    // platform's monospace font where it is missing).
    static QFont fixedWidthFontStyle();
    // A font in the fixed-width family at a pixel size.
    static QFont fixedWidthFont(int pixelSize);

    static constexpr int iconSize = 14;
    // Menus: a 1-px edge of this colour around their face, and this corner radius.
    static constexpr QRgb menuEdgeRgb = 0xFF4A4A4A;
    static constexpr int menuRadius = 6;
    static constexpr int animationMs = 200;
};

// The application theme (the toolkit's theme data): loads the bundled fonts, sets
// the dark palette, the default font and the kit's style sheet on the application.
class AppMaterial {
public:
    // Registers the bundled fonts once; true when Space Grotesk and the icon font loaded.
    static bool loadFonts();
    // Leaves the system's copies of the bundled families out of the process's font list, so the
    // bundled faces are drawn. Before the QApplication (the font list is read once).
    static void preferBundledFonts();
    static QPalette palette();
    static QString styleSheet();
    static void install(QApplication &app);
};

// A surface in `color` whose children get the theme's default text style.
class AppMaterialSurface : public QWidget {
    Q_OBJECT
public:
    explicit AppMaterialSurface(QWidget *child, QColor color = Qt::transparent, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};

// Paints `box` of `widget` in `color`, its corners rounded by `radius`, smoothed and without
// an edge: the face of the kit's dialogs, containers, tab bar and buttons.
void paintRoundedFace(QWidget *widget, const QRectF &box, double radius, const QColor &color);

} // namespace gl
