// The editors of one effect parameter, chosen by its case: a toggle for a boolean, a
// slider with bounds for an integer or a float, an EffectColorEditor for a colour and a
// list of them for a palette. Given a remove function they also edit the definition
// (name box, bounds, remove button); without one they show the name as a label.
#pragma once

#include "engine/api/effect_color.h"
#include "engine/api/effect_parameter.h"
#include "widgets/app_kit.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace gl {

class AppIconButton;
class AppSlider;
class AppTextBox;
class AppToggle;
class EffectColorEditor;
class ToolPanelController;

using ParameterChanged = std::function<void(const EffectParameter &)>;
using RemoveAction = std::function<void()>;

// The number forms and bounds rules of the numeric editor, apart from the widgets.
struct ParameterNumbers {
    // A float value: exactly two decimals (3 shows as 3.00).
    static QString valueText(double value);
    // A float bound: the shortest text that reads back as the same double, whole numbers
    // with ".0", magnitudes below 1e-6 or from 1e21 on in exponent form (1e-7).
    static QString boundText(double value);
    static QString boundText(int64_t value) { return QString::number(value); }
    // A bounds box's text as a number: trimmed; a float must be finite and fit a 32-bit
    // float, an integer is limited to the 32-bit range.
    static std::optional<double> readFloat(const QString &text);
    static std::optional<int64_t> readInteger(const QString &text);
    // The bounds commits: the new parameter, with the value kept inside the bounds.
    static EffectParameter_Float withMin(const EffectParameter_Float &p, double min);
    static EffectParameter_Float withMax(const EffectParameter_Float &p, double max);
    static EffectParameter_Integer withMin(const EffectParameter_Integer &p, int64_t min);
    static EffectParameter_Integer withMax(const EffectParameter_Integer &p, int64_t max);
    // The slider's value as an integer: truncated toward zero.
    static int64_t sliderInteger(double value);
};

// What the dispatcher needs of every value editor.
class ParameterValueEditor : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // A parameter that differs from the working copy replaces it.
    virtual void setParameter(const EffectParameter &parameter) = 0;
    virtual void setColorScheme(const EffectColorScheme &) {}
    const EffectParameter &parameter() const { return parameter_; }
    AppTextBox *nameBox() const { return nameBox_; }
    QLabel *nameLabel() const { return nameLabel_; }
    AppIconButton *removeButton() const { return removeButton_; }

protected:
    // The name row: a box with the remove button (editable) or a label; extras go before
    // the remove button.
    QWidget *buildNameRow(const RemoveAction &onRemove, bool editable, QList<QWidget *> extras = {});
    void showName();
    void report(EffectParameter parameter);

    EffectParameter parameter_{EffectParameter_Boolean{}};
    ParameterChanged onChanged_;
    AppTextBox *nameBox_ = nullptr;
    ElidedLabel *nameLabel_ = nullptr;
    AppIconButton *removeButton_ = nullptr;
    bool settingText_ = false;
};

class EffectBoolean : public ParameterValueEditor {
    Q_OBJECT
public:
    EffectBoolean(const EffectParameter &parameter, ParameterChanged onChanged, RemoveAction onRemove,
                  QWidget *parent = nullptr);
    void setParameter(const EffectParameter &parameter) override;
    AppToggle *toggle() const { return toggle_; }

private:
    AppToggle *toggle_;
};

class EffectParameterNumeric : public ParameterValueEditor {
    Q_OBJECT
public:
    EffectParameterNumeric(const EffectParameter &parameter, ParameterChanged onChanged, RemoveAction onRemove,
                           QWidget *parent = nullptr);
    void setParameter(const EffectParameter &parameter) override;
    AppSlider *slider() const { return slider_; }
    QLabel *valueLabel() const { return valueLabel_; }
    AppTextBox *minBox() const { return minBox_; }
    AppTextBox *maxBox() const { return maxBox_; }
    // What losing the focus of a bounds box does.
    void commitMin() { commitBound(minBox_->text(), Bound::min); }
    void commitMax() { commitBound(maxBox_->text(), Bound::max); }
    void slide(double value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Bound { min, max };
    // Reports the parameter with `text` as its bound; text that reads as no number changes nothing.
    void commitBound(const QString &text, Bound bound);
    void showBounds();
    void showValue();
    void rebuildSlider();

    QVBoxLayout *column_;
    AppSlider *slider_ = nullptr;
    QLabel *valueLabel_;
    AppTextBox *minBox_ = nullptr;
    AppTextBox *maxBox_ = nullptr;
    QWidget *sliderRow_;
};

class EffectParameterColor : public ParameterValueEditor {
    Q_OBJECT
public:
    EffectParameterColor(const EffectColorScheme &scheme, const EffectParameter &parameter, ParameterChanged onChanged,
                         RemoveAction onRemove, ToolPanelController *toolPanelController, QWidget *toolPanelArea,
                         QWidget *parent = nullptr);
    void setParameter(const EffectParameter &parameter) override;
    void setColorScheme(const EffectColorScheme &scheme) override;
    EffectColorEditor *colorEditor() const { return editor_; }

private:
    EffectColorScheme scheme_;
    EffectColorEditor *editor_;
};

class EffectParameterPalette : public ParameterValueEditor {
    Q_OBJECT
public:
    static constexpr size_t kMaxColors = 10;

    EffectParameterPalette(const EffectColorScheme &scheme, const EffectParameter &parameter,
                           ParameterChanged onChanged, RemoveAction onRemove, bool editable,
                           ToolPanelController *toolPanelController, QWidget *toolPanelArea,
                           QWidget *parent = nullptr);
    void setParameter(const EffectParameter &parameter) override;
    void setColorScheme(const EffectColorScheme &scheme) override;
    AppIconButton *addButton() const { return addButton_; }
    const std::vector<EffectColorEditor *> &colorEditors() const { return editors_; }
    AppIconButton *removeColorButton(size_t i) const { return i < removeButtons_.size() ? removeButtons_[i] : nullptr; }
    void addColor();
    void removeColor(size_t i);

private:
    const EffectParameter_Palette &palette() const { return std::get<EffectParameter_Palette>(parameter_); }
    void rebuildRows();
    void updateColor(size_t i, const EffectColor &color);

    EffectColorScheme scheme_;
    ToolPanelController *controller_;
    QPointer<QWidget> area_;
    AppIconButton *addButton_;
    QVBoxLayout *rows_;
    std::vector<EffectColorEditor *> editors_;
    std::vector<AppIconButton *> removeButtons_;
};

// Chooses the value editor by the parameter's case; a parameter of another case than
// the one shown builds the editor of its case.
class EffectParameterEditor : public QWidget {
    Q_OBJECT
public:
    EffectParameterEditor(const EffectColorScheme &scheme, const EffectParameter &parameter,
                          ParameterChanged onChanged, ToolPanelController *toolPanelController,
                          QWidget *toolPanelArea, RemoveAction onRemove = {}, QWidget *parent = nullptr);
    void setConfiguration(const EffectColorScheme &scheme, const EffectParameter &parameter);
    ParameterValueEditor *valueEditor() const { return editor_; }

private:
    void build(const EffectParameter &parameter);

    EffectColorScheme scheme_;
    ParameterChanged onChanged_;
    ToolPanelController *controller_;
    QPointer<QWidget> area_;
    RemoveAction onRemove_;
    ParameterValueEditor *editor_ = nullptr;
};

} // namespace gl
