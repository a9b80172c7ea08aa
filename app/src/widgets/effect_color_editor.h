// One colour value of an effect parameter: a fixed RGB colour or a reference to a
// scheme role. EffectColorEditor is the role drop-down with a button that opens the
// picker ("Color") or the reference panel ("Modified Color"); ColorReferencePanel
// offers the role's colour and 24 modified versions of it and marks the closest one.
#pragma once

#include "engine/api/effect_color.h"
#include "widgets/color_controls.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

namespace gl {

class AppDropDown;
class ToolPanelBuilder;
class ToolPanelController;

enum class ModifierSwatch { none, saturation, complementary, triad1, triad2 };

struct HsvColor {
    double h = 0; // degrees, 0 to 360
    double s = 0; // 0 to 1
    double v = 0; // 0 to 1
};
HsvColor toHsv(const RgbColor &color);

// The distance of two colours for the closest-swatch rule: hue in degrees, taken the short
// way round the circle (350° and 10° are 20 apart), saturation and value in 0 to 1.
double swatchDistance(const HsvColor &a, const HsvColor &b);

class ColorReferencePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwatchesPerRow = 6;
    using Row = std::array<ColorReference, kSwatchesPerRow>;

    ColorReferencePanel(const EffectColorScheme &scheme, const ColorReference &reference,
                        std::function<void(const ColorReference &)> onChanged, QWidget *parent = nullptr);
    // A reference that differs from the last configured one starts afresh; an equal one
    // keeps rows and selection (the swatches are resolved under the new scheme).
    void setConfiguration(const EffectColorScheme &scheme, const ColorReference &reference);

    // The saturation targets 0.2, 0.36, ..., 1.0.
    static std::array<double, kSwatchesPerRow> saturationTargets();
    // The six candidates of one hue shift for this reference.
    static Row generateSwatch(const EffectColorScheme &scheme, const ColorReference &reference, double hueShift);
    struct Selection {
        ModifierSwatch swatch = ModifierSwatch::none;
        int index = 0;
        friend bool operator==(const Selection &, const Selection &) = default;
    };
    // The candidate whose resolved colour lies closest to the reference's (ties keep the
    // first visited: triad2, triad1, complementary, saturation, each in index order).
    static Selection selectClosest(const EffectColorScheme &scheme, const ColorReference &reference,
                                   const Row &saturation, const Row &complementary, const Row &triad1,
                                   const Row &triad2);

    Selection selection() const { return selection_; }
    const ColorReference &colorReference() const { return reference_; }
    const Row &row(ModifierSwatch swatch) const;
    SelectableColorBox *swatchBox(ModifierSwatch swatch, int index) const;

private:
    void init(const ColorReference &reference);
    void tap(ModifierSwatch swatch, int index);
    void showSwatches();

    EffectColorScheme scheme_;
    ColorReference config_;
    ColorReference reference_;
    std::function<void(const ColorReference &)> onChanged_;
    Row saturation_, complementary_, triad1_, triad2_;
    Selection selection_;
    SelectableColorBox *noneBox_ = nullptr;
    std::array<std::array<SelectableColorBox *, kSwatchesPerRow>, 4> boxes_{};
};

class EffectColorEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReportDelayMs = 200;
    static inline const RgbColor kCustomGrey{158, 158, 158};

    EffectColorEditor(const EffectColorScheme &scheme, const EffectColor &color,
                      std::function<void(const EffectColor &)> onChanged, ToolPanelController *toolPanelController,
                      QWidget *toolPanelArea, QWidget *parent = nullptr);
    // Only a value that differs from the last configured one replaces the working copy,
    // so a change still waiting for its report survives the parent's rebuilds.
    void setConfiguration(const EffectColorScheme &scheme, const EffectColor &color);

    const EffectColor &color() const { return color_; }
    bool isReportPending() const { return pending_.isPending(); }
    // Reports a pending change now (typed hex text of the open picker included); also done
    // when a navigation is asked for (AppNavigation::navigationRequested).
    void flush();
    AppDropDown *roleDropDown() const { return roles_; }
    QWidget *panelButton() const { return button_; }
    ToolPanelBuilder *toolPanelBuilder() const { return builder_; }
    ColorReferencePanel *referencePanel() const { return referencePanel_; }
    ColorPanel *colorPanel() const { return colorPanel_; }
    void openPanel();

    // The role the drop-down shows: the reference's, custom for a fixed colour.
    static ColorRole shownRole(const EffectColor &color);
    // Whether the value edits through the picker (fixed colour or custom reference).
    static bool usesPicker(const EffectColor &color);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void roleChosen(ColorRole role);
    void colorPicked(const QColor &color);
    void swatchTapped(const ColorReference &reference);
    void setWorkingColor(const EffectColor &color);
    void refresh(bool kindChanged);
    QWidget *preview() const;
    QList<struct AppDropDownItem> roleItems() const;

    EffectColorScheme scheme_;
    EffectColor config_;
    EffectColor color_;
    std::function<void(const EffectColor &)> onChanged_;
    ToolPanelController *controller_;
    AppDropDown *roles_;
    ToolPanelBuilder *builder_;
    QWidget *button_ = nullptr;
    QPointer<ColorReferencePanel> referencePanel_;
    QPointer<ColorPanel> colorPanel_;
    DelayedReport pending_;
};

// Hands on what every colour editor below `root` holds back (RgbColorEditor,
// EffectColorEditor): before the holder switches what its rows show.
void flushColorEditors(QWidget *root);

} // namespace gl
