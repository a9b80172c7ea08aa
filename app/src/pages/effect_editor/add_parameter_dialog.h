// The add-parameter dialog: a name and a type; "Add" builds the parameter with its
// type's defaults (a colour or palette waits for the engine's black) and hands it over.
#pragma once

#include "engine/api/effect_parameter.h"

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;

namespace gl {

class AppButton;
class AppDropDown;
class AppTextBox;

enum class EffectParameterType { color, palette, integer, float_, boolean };
QString toString(EffectParameterType type);

class AddParameterDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWidth = 300;
    static constexpr double kHeight = 190;

    // `takenNames` are the names of the effect's parameters: a name among them, or a
    // blank one, is refused with a text saying why.
    AddParameterDialog(QStringList takenNames, std::function<void(const EffectParameter &)> onAdd,
                       QWidget *parent = nullptr);

    AppTextBox *nameBox() const { return name_; }
    AppDropDown *typeDropDown() const { return type_; }
    AppButton *addButton() const { return add_; }
    AppButton *cancelButton() const { return cancel_; }
    QLabel *problemLabel() const { return problem_; }
    EffectParameterType chosenType() const { return chosen_; }

    // The refusal text of a name, empty when the name may be added.
    static QString nameProblem(const QString &name, const QStringList &takenNames);

private:
    void nameChanged(const QString &name);
    QCoro::Task<void> submit();
    void updateAdd();

    QStringList taken_;
    std::function<void(const EffectParameter &)> onAdd_;
    QString typed_;
    EffectParameterType chosen_ = EffectParameterType::color;
    bool adding_ = false;
    AppTextBox *name_;
    AppDropDown *type_;
    QLabel *problem_;
    AppButton *add_;
    AppButton *cancel_;
};

// Opens the dialog (300 × 190) and returns without waiting for it.
AddParameterDialog *showAddParameterDialog(QWidget *context, QStringList takenNames,
                                           std::function<void(const EffectParameter &)> onAdd);

} // namespace gl
