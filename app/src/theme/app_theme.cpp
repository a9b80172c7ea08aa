/*
 * Works out the dark theme's shades and fonts and puts them on the application. Shades start from
 * the base colour: shiftValue moves its brightness, and palette hands the results to the widget
 * roles. Fonts come from the bundled resources, which install has registered before it sets the
 * default font. install does not call preferBundledFonts; the program must do that itself, before
 * it creates the QApplication. The surface widget and the rounded-face painter draw in the colour
 * they are given.
 */
#include "theme/app_theme.h"
#include "core/log.h"
#include "theme/app_layouts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QResource>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fontconfig/fontconfig.h>

namespace gl {

namespace {

// The clamp catches a shift that leaves the range: black moved by -0.1 comes to about -25.5 and is
// stored as 0.
int channel(double unit) {
    // Half away from zero; the dark shades are not clamped but stay positive for the base colour.
    return std::clamp(static_cast<int>(std::round(unit * 255.0)), 0, 255);
}

QFont makeFont(int pixelSize, QFont::Weight weight) {
    QFont f(AppTheme::fontFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace

// Converts to HSV, adds delta to the value, and converts back with the old hue and saturation. For
// the base grey, 40 of 255, a delta of -0.05 gives 40 - 12.75 = 27.25, so each channel becomes 27
// (0x1B).
QColor AppTheme::shiftValue(QColor color, double delta, bool clamp) {
    // From the 8-bit channels in double precision: float channels round 14.5 the other way.
    const double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double chroma = max - min;
    double hue = 0;
    // A grey has no chroma; its hue stays 0, which also avoids dividing by zero.
    if (chroma > 0) {
        if (max == r)
            hue = 60.0 * std::fmod((g - b) / chroma, 6.0);
        else if (max == g)
            hue = 60.0 * ((b - r) / chroma + 2.0);
        else
            hue = 60.0 * ((r - g) / chroma + 4.0);
        // fmod keeps the sign of its dividend, so a red that leans to blue comes out negative:
        // (255, 0, 128) gives about -30, which is 330 on the circle.
        if (hue < 0) hue += 360.0;
    }
    const double saturation = max == 0 ? 0 : chroma / max;
    double value = max + delta;
    if (clamp) value = std::clamp(value, 0.0, 1.0);

    const double c = value * saturation;
    const double h = hue / 60.0;
    // The middle channel: it rises from 0 to c and falls back over each pair of 60-degree sectors.
    const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
    double r1 = 0, g1 = 0, b1 = 0;
    if (h < 1) { r1 = c; g1 = x; }
    else if (h < 2) { r1 = x; g1 = c; }
    else if (h < 3) { g1 = c; b1 = x; }
    else if (h < 4) { g1 = x; b1 = c; }
    else if (h < 5) { r1 = x; b1 = c; }
    else { r1 = c; b1 = x; }
    // Raises the three channels equally, so the largest equals the new value; alpha passes through
    // unchanged.
    const double m = value - c;
    return QColor(channel(r1 + m), channel(g1 + m), channel(b1 + m), color.alpha());
}

QColor AppTheme::backgroundColorD1() { return shiftValue(baseColor(), -0.05, false); }
QColor AppTheme::backgroundColorD2() { return shiftValue(baseColor(), -0.1, false); }
QColor AppTheme::backgroundColorL1() { return shiftValue(baseColor(), 0.05, true); }
QColor AppTheme::backgroundColorL2() { return shiftValue(baseColor(), 0.1, true); }
QColor AppTheme::disabledTextColor() { return shiftValue(Qt::white, -0.6, false); }

QFont AppTheme::textStyle() { return makeFont(13, QFont::Normal); }

QFont AppTheme::font(TextStyle style) {
    // The bold styles of the theme ask for the "wght" 700 instance; Qt 6.4 has no
    // variation API, so the bundled Bold face stands for it.
    switch (style) {
    case TextStyle::displayLarge: return makeFont(32, QFont::Bold);
    case TextStyle::displayMedium: return makeFont(24, QFont::Bold);
    case TextStyle::displaySmall: return makeFont(13, QFont::Bold);
    case TextStyle::headlineLarge: return makeFont(24, QFont::Bold);
    case TextStyle::headlineMedium: return makeFont(20, QFont::Bold);
    case TextStyle::headlineSmall: return makeFont(13, QFont::Bold);
    case TextStyle::titleLarge: return makeFont(24, QFont::Bold);
    case TextStyle::titleMedium: return makeFont(20, QFont::Bold);
    case TextStyle::titleSmall: return makeFont(13, QFont::Bold);
    case TextStyle::bodyLarge:
    case TextStyle::bodyMedium:
    case TextStyle::bodySmall:
    case TextStyle::labelLarge:
    case TextStyle::labelMedium:
    case TextStyle::labelSmall: return makeFont(13, QFont::Normal);
    }
    // Reached just for a value outside the enumerators, as the switch covers each of them.
    return textStyle();
}

QFont AppTheme::fixedWidthFont(int pixelSize) {
    QFont f;
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                   QStringLiteral("monospace")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}

QFont AppTheme::fixedWidthFontStyle() { return fixedWidthFont(13); }

bool AppMaterial::loadFonts() {
    // The static's initialiser runs on the first call; later calls return that first result, so a
    // failed load is not tried again.
    static const bool loaded = [] {
        bool ok = true;
        for (const char *file : {":/fonts/SpaceGrotesk_400Regular.ttf", ":/fonts/SpaceGrotesk_500Medium.ttf",
                                 ":/fonts/SpaceGrotesk_700Bold.ttf", ":/fonts/MaterialIcons-Regular.ttf"}) {
            // Read where it lies in the executable (stored uncompressed): a font added by its
            // path is copied to the heap twice, once to register it and once for its face.
            const QResource resource(QString::fromLatin1(file));
            // fromRawData copies nothing, which works because compiled-in resource data lasts as
            // long as the program; a compressed resource is unpacked into an array of its own.
            const QByteArray data =
                resource.compressionAlgorithm() == QResource::NoCompression
                    ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size())
                    : resource.uncompressedData();
            // A missing resource gives empty data and a rejected font a negative id; either is
            // logged, and the remaining files are still tried.
            if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0) {
                logWarning(QStringLiteral("font resource %1 could not be loaded").arg(QString::fromLatin1(file)));
                ok = false;
            }
        }
        return ok;
    }();
    return loaded;
}

void AppMaterial::preferBundledFonts() {
    // Debian's icon-font package installs the icon font as .ttf, .woff and .woff2; Qt keeps the
    // last of equal faces, the WOFF2 one, and unpacks it (Brotli) at every start. A system copy
    // may also be another version than the bundled one.
    static const char kRule[] = R"(<?xml version="1.0"?><fontconfig><selectfont><rejectfont>
        <pattern><patelt name="family"><string>Material Icons</string></patelt></pattern>
        <pattern><patelt name="family"><string>Space Grotesk</string></patelt></pattern>
        </rejectfont></selectfont></fontconfig>)";
    // Loads the configuration without scanning for fonts, so the reject rule can be added before
    // the list is built.
    FcConfig *config = FcInitLoadConfig();
    if (!config) return;
    // The rule must be parsed before FcConfigBuildFonts, which applies it while collecting fonts.
    // If either step fails, the current configuration is left as it was.
    if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(kRule), FcTrue) &&
        FcConfigBuildFonts(config))
        FcConfigSetCurrent(config); // holds its own reference
    FcConfigDestroy(config);
}

QPalette AppMaterial::palette() {
    QPalette p;
    const QColor base = AppTheme::baseColor();
    p.setColor(QPalette::Window, base);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, AppTheme::backgroundColorD1());
    p.setColor(QPalette::AlternateBase, base);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, AppTheme::backgroundColorL1());
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor::fromRgba(0xE6616161));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, AppTheme::hintColor());
    p.setColor(QPalette::Highlight, AppTheme::primary());
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, AppTheme::linkColor());
    p.setColor(QPalette::LinkVisited, AppTheme::linkColor());
    p.setColor(QPalette::Light, AppTheme::backgroundColorL2());
    p.setColor(QPalette::Midlight, AppTheme::backgroundColorL1());
    p.setColor(QPalette::Mid, AppTheme::backgroundColorD1());
    p.setColor(QPalette::Dark, AppTheme::backgroundColorD2());
    p.setColor(QPalette::Shadow, Qt::black);
    // Must follow the calls above: setColor without a group writes every group, Disabled included.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, AppTheme::disabledTextColor());
    return p;
}

// The menu's #282828 and #353535 repeat the base colour and its first lighter shade as text, so
// they do not follow a change to baseRgb. name() drops the alpha, giving #4a4a4a for the border.
QString AppMaterial::styleSheet() {
    // Only the kit's own classes are styled here, so other widgets keep the palette look.
    return QStringLiteral(R"(
QToolTip { color: white; background-color: #E6616161; border: none; padding: 4px 8px; border-radius: 4px; }
QMenu { background-color: #282828; color: white; border: 1px solid %1; border-radius: %2px; padding: 4px 0px; }
QMenu::item:selected { background-color: #353535; }
QMenu#glDropDownMenu::item { padding: 12px 10px; }
)")
        .arg(QColor::fromRgba(AppTheme::menuEdgeRgb).name())
        .arg(AppTheme::menuRadius);
}

void AppMaterial::install(QApplication &app) {
    loadFonts();
    // The style is set before the palette, since a style brings a standard palette of its own;
    // without Fusion the current style stays.
    if (auto *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(palette());
    app.setFont(AppTheme::textStyle());
    // Keeps a style sheet the application already has; a second install would append the kit's
    // rules again.
    app.setStyleSheet(app.styleSheet() + styleSheet());
}

AppMaterialSurface::AppMaterialSurface(QWidget *child, QColor color, QWidget *parent)
    : QWidget(parent), color_(color) {
    setFont(AppTheme::textStyle());
    auto *layout = columnLayout(this);
    if (child) layout->addWidget(child);
}

void AppMaterialSurface::paintEvent(QPaintEvent *) {
    if (color_.alpha() == 0) return;
    QPainter p(this);
    p.fillRect(rect(), color_);
}

void paintRoundedFace(QWidget *widget, const QRectF &box, double radius, const QColor &color) {
    // Opens its own painter on the widget, so call it from the widget's paintEvent with no other
    // painter active there.
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(box, radius, radius);
}

} // namespace gl
