/*
 * Builds a small form that asks for a new effect parameter's name and type and hands the finished
 * parameter to a callback. Typing goes through nameChanged() to updateAdd(), which shows the
 * name's problem and decides whether Add can be pressed. Add starts submit(), a coroutine because
 * the colour types wait for the engine to make a colour. The adding_ flag ties the two together:
 * while it is set the button is disabled and a further submit() returns at once.
 */
#include "pages/effect_editor/add_parameter_dialog.h"

#include "core/async.h"
#include "engine/api/effect_color.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace gl {

QString toString(EffectParameterType type) {
    switch (type) {
    case EffectParameterType::color: return QStringLiteral("EffectParameterType.color");
    case EffectParameterType::palette: return QStringLiteral("EffectParameterType.palette");
    case EffectParameterType::integer: return QStringLiteral("EffectParameterType.integer");
    case EffectParameterType::float_: return QStringLiteral("EffectParameterType.float");
    case EffectParameterType::boolean: return QStringLiteral("EffectParameterType.boolean");
    }
    // Reached just for a value outside the enumerators, since each case returns.
    return {};
}

// An empty name gives no message, so an untouched form shows no error; updateAdd() and submit()
// test for emptiness themselves. A name of spaces alone does get the blank message. Taken names
// are compared exactly, including case.
QString AddParameterDialog::nameProblem(const QString &name, const QStringList &takenNames) {
    const AppLocalizations &texts = AppLocalizations::current();
    // The effect's code reads parameters by name: a blank or repeated one could not be told apart.
    if (name.trimmed().isEmpty()) return name.isEmpty() ? QString() : texts.effectParameterNameBlank();
    if (takenNames.contains(name)) return texts.effectParameterNameTaken();
    return {};
}

AddParameterDialog::AddParameterDialog(QStringList takenNames, std::function<void(const EffectParameter &)> onAdd,
                                       QWidget *parent)
    : QWidget(parent), taken_(std::move(takenNames)), onAdd_(std::move(onAdd)) {
    const AppLocalizations &texts = AppLocalizations::current();
    auto *column = columnLayout(this, 6, {16, 12, 16, 12});
    column->addWidget(dialogTitle(texts.effectParameterAddTitle(), this));
    column->addStretch();

    auto labelled = [&](const QString &label, QWidget *field) {
        auto *row = new QHBoxLayout;
        row->addStretch();
        auto *text = new AppLabel(label, AppLabelStyle::normal, this);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(text);
        row->addSpacing(8);
        row->addWidget(field);
        row->addStretch();
        column->addLayout(row);
    };
    AppTextBoxOptions options;
    options.autofocus = true;
    // nameChanged() leads to updateAdd(), which uses problem_ and add_. Both are created further
    // down, so the box must not report a change before the constructor is done.
    options.onChanged = [this](const QString &text) { nameChanged(text); };
    name_ = new AppTextBox(options, this);
    name_->setFixedWidth(150);
    labelled(texts.effectParameterName(), name_);

    // Each item carries its enumerator as an int, which the drop-down's callback casts back to the
    // type.
    const QList<AppDropDownItem> items = {
        {texts.effectParameterTypeColor(), int(EffectParameterType::color), {}, {}},
        {texts.effectParameterTypePalette(), int(EffectParameterType::palette), {}, {}},
        {texts.effectParameterTypeInteger(), int(EffectParameterType::integer), {}, {}},
        {texts.effectParameterTypeFloat(), int(EffectParameterType::float_), {}, {}},
        {texts.effectParameterTypeBoolean(), int(EffectParameterType::boolean), {}, {}},
    };
    AppDropDownOptions dropOptions;
    dropOptions.width = 150;
    type_ = new AppDropDown(
        items, int(chosen_),
        [this](const QVariant &value) {
            chosen_ = static_cast<EffectParameterType>(value.toInt());
            type_->setValue(value);
        },
        dropOptions, this);
    labelled(texts.effectParameterType(), type_);

    problem_ = new PlainLabel(this);
    problem_->setAlignment(Qt::AlignCenter);
    problem_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::error().name()));
    problem_->setFont(AppTheme::font(TextStyle::bodySmall));
    column->addWidget(problem_);
    column->addStretch();

    cancel_ = new AppButton(texts.cancelLabel(), [this] {
        // With no dialog frame around the form there is nothing to close, and the press has no
        // effect.
        if (auto *frame = AppDialogFrame::of(this)) frame->close();
    });
    add_ = new AppButton(texts.addVerb(), [this] { detach(submit(), QStringLiteral("adding a parameter")); });
    column->addWidget(new DialogButtons({cancel_, add_}, this), 0, Qt::AlignHCenter);
    // Sets the first state: with no name typed, Add starts disabled and no problem is shown.
    updateAdd();
}

void AddParameterDialog::nameChanged(const QString &name) {
    typed_ = name;
    updateAdd();
}

void AddParameterDialog::updateAdd() {
    const QString problem = nameProblem(typed_, taken_);
    problem_->setText(problem);
    // Emptiness is tested apart from the problem text, because nameProblem() returns no text for
    // an empty name.
    add_->setEnabled(!typed_.isEmpty() && problem.isEmpty() && !adding_);
}

QCoro::Task<void> AddParameterDialog::submit() {
    // Repeats the button's conditions, so a call that arrives by another way or after a state
    // change adds nothing.
    if (adding_ || typed_.isEmpty() || !nameProblem(typed_, taken_).isEmpty()) co_return;
    LifetimeGuard guard(this);
    // Name and type are copied before any wait, since the form can still be edited while the
    // engine works; what is added is what stood there at the press.
    const QString name = typed_;
    const EffectParameterType type = chosen_;
    std::optional<EffectParameter> parameter;
    switch (type) {
    case EffectParameterType::color:
    case EffectParameterType::palette: {
        // One add at a time while the engine makes the colour.
        adding_ = true;
        updateAdd();
        // Stays empty when the engine call throws, which is how the code after the wait tells
        // failure from success.
        std::optional<EffectColor> black;
        try {
            black = co_await EffectColor::fromRgb(0, 0, 0);
        } catch (...) {
            // An engine abort adds nothing; the dialog stays open.
        }
        // The dialog may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!guard) co_return;
        // Cleared so that Add works again after a failure. On success it is set again below with
        // no wait in between, so no second press can slip in.
        adding_ = false;
        updateAdd();
        if (!black) co_return;
        if (type == EffectParameterType::color) parameter = EffectParameter_Color{name, *black};
        else parameter = EffectParameter_Palette{name, ReadOnlyList<EffectColor>{*black}};
        break;
    }
    // The remaining types need nothing from the engine, so they reach the callback without
    // suspending.
    case EffectParameterType::integer: parameter = EffectParameter_Integer{name, 0, 0, 100}; break;
    case EffectParameterType::float_: parameter = EffectParameter_Float{name, 0.0, 0.0, 100.0}; break;
    case EffectParameterType::boolean: parameter = EffectParameter_Boolean{name, false}; break;
    }
    // Added once: the dialog takes no further press while it closes.
    adding_ = true;
    updateAdd();
    // parameter holds a value here: the cases above either set it or return.
    if (onAdd_) onAdd_(*parameter);
    // The callback is the caller's code and may destroy the dialog, so the guard is tested again
    // before this is used.
    if (!guard) co_return;
    if (auto *frame = AppDialogFrame::of(this)) frame->close();
}

AddParameterDialog *showAddParameterDialog(QWidget *context, QStringList takenNames,
                                           std::function<void(const EffectParameter &)> onAdd) {
    // No parent is given here; the dialog goes to openAppDialog() together with the context
    // widget. Cancel and submit() later close it through the AppDialogFrame they find from it.
    auto *dialog = new AddParameterDialog(std::move(takenNames), std::move(onAdd));
    openAppDialog(context, dialog, AppDialogSize{AddParameterDialog::kWidth, AddParameterDialog::kHeight, {}, {}});
    return dialog;
}

} // namespace gl
