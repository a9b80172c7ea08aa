/*
 * Shows one form that serves both signing in and creating an account, plus a password reset. The
 * text boxes copy their content into members, and `refresh()` derives the whole display from
 * those, the mode, the busy flag and the cloud service's sign-in state. The three actions go
 * through `request()`, which lets one call run at a time and turns its outcome into a message.
 * Code that changes any of this state must end in `refresh()`, directly or through `show()`.
 */
#include "pages/settings/sign_in.h"

#include "core/async.h"
#include "core/services.h"
#include "data/cloud.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace gl {

namespace {

constexpr int kFormWidth = 300;
constexpr int kLabelWidth = 80;
constexpr int kRowSpacing = 8;
// Alpha comes first (FF, opaque), which is why `show()` reads it with `fromRgba`.
constexpr QRgb kErrorRed = 0xFFEF5552;

// A row: the label right-aligned in its 80-wide box, then the text box filling the rest.
QWidget *formRow(const QString &label, AppTextBox *box) {
    auto *row = new QWidget;
    auto *layout = rowLayout(row, kRowSpacing);
    auto *text = new PlainLabel(label);
    text->setFixedWidth(kLabelWidth);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(text);
    layout->addWidget(box, 1);
    return row;
}

} // namespace

SignIn::SignIn(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SignIn"));
    const auto &texts = AppLocalizations::of(this);
    setFixedWidth(kFormWidth);

    // Stores each change before refreshing, so the action button is enabled or disabled as the
    // user types. Submitting from a box takes the same path as the button.
    auto box = [this](std::function<void(const QString &)> store, bool hidden) {
        AppTextBoxOptions options;
        options.obscureText = hidden;
        options.onChanged = [this, store = std::move(store)](const QString &text) {
            store(text);
            refresh();
        };
        options.onSubmitted = [this](const QString &) { runAction(); };
        return new AppTextBox(options);
    };
    nameBox_ = box([this](const QString &t) { name_ = t; }, false);
    emailBox_ = box([this](const QString &t) { email_ = t; }, false);
    passwordBox_ = box([this](const QString &t) { password_ = t; }, true);
    nameBox_->setObjectName(QStringLiteral("nameBox"));
    emailBox_->setObjectName(QStringLiteral("emailBox"));
    passwordBox_->setObjectName(QStringLiteral("passwordBox"));

    auto *outer = columnLayout(this);
    alreadySignedIn_ = new PlainLabel(texts.hubAlreadyLoggedIn());
    alreadySignedIn_->hide();
    outer->addWidget(alreadySignedIn_, 0, Qt::AlignCenter);
    form_ = new QWidget;
    outer->addWidget(form_);
    auto *column = columnLayout(form_, kRowSpacing);
    column->addStretch(1);
    title_ = new PlainLabel;
    title_->setFont(AppTheme::font(TextStyle::headlineSmall));
    column->addWidget(title_);
    nameRow_ = formRow(texts.hubName(), nameBox_);
    column->addWidget(nameRow_);
    column->addWidget(formRow(texts.hubEmail(), emailBox_));
    column->addWidget(formRow(texts.hubPassword(), passwordBox_));

    auto *actionRow = new QHBoxLayout;
    actionRow->addStretch(1);
    action_ = new AppButton(QString(), [this] { runAction(); });
    action_->setObjectName(QStringLiteral("formActionButton"));
    actionRow->addWidget(action_);
    column->addLayout(actionRow);

    errorLine_ = new PlainLabel;
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    errorLine_->setWordWrap(true);
    column->addWidget(errorLine_);

    // The links line up with the text boxes.
    auto *links = rowLayout(nullptr, kRowSpacing, {kLabelWidth + kRowSpacing, 0, 0, 0});
    forgot_ = new AppLinkButton(texts.hubForgotPassword(), [this] { resetPassword(); });
    createAccount_ = new AppLinkButton(texts.hubCreateAccount(), [this] { setMode(Mode::signUp); });
    signInLink_ = new AppLinkButton(texts.hubSignIn(), [this] { setMode(Mode::signIn); });
    for (QWidget *w : {static_cast<QWidget *>(forgot_), static_cast<QWidget *>(createAccount_),
                       static_cast<QWidget *>(signInLink_)})
        links->addWidget(w);
    links->addStretch(1);
    column->addLayout(links);
    column->addStretch(1);
    // Comes last because `refresh()` uses nearly all the widgets made above.
    refresh();
}

Cloud *SignIn::cloud() const { return lookupService<Cloud>(this); }

// Email and password filled in but no name: ready to sign in, not ready to sign up.
bool SignIn::formReady() const {
    // Blanks count as text; the hub checks the rest.
    const bool ready = !email_.isEmpty() && !password_.isEmpty();
    return mode_ == Mode::signUp ? ready && !name_.isEmpty() : ready;
}

// Leaves the typed texts alone, so email and password carry over between the two forms.
void SignIn::setMode(Mode mode) {
    mode_ = mode;
    refresh();
}

// The sign-in state may have changed while the widget was hidden, so it is asked for again.
void SignIn::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
}

void SignIn::refresh() {
    const auto &texts = AppLocalizations::of(this);
    const Cloud *service = cloud();
    // Without a cloud service the user counts as signed out and the form is shown.
    const bool signedIn = service && service->isSignedIn();
    alreadySignedIn_->setVisible(signedIn);
    form_->setVisible(!signedIn);
    const bool signUp = mode_ == Mode::signUp;
    title_->setText(signUp ? texts.hubSignUpTitle() : texts.hubSignInTitle());
    nameRow_->setVisible(signUp);
    action_->setText(signUp ? texts.hubSignUp() : texts.hubSignIn());
    action_->setEnabled(formReady() && !busy_);
    forgot_->setVisible(!signUp);
    forgot_->setEnabled(!busy_);
    createAccount_->setVisible(!signUp);
    signInLink_->setVisible(signUp);
    errorLine_->setText(error_);
}

void SignIn::show(const QString &message, bool isError) {
    error_ = message;
    const QColor colour = isError ? QColor::fromRgba(kErrorRed) : AppTheme::hintColor();
    // `HexArgb` keeps the alpha: the error colour becomes `#ffef5552`.
    errorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    refresh();
}

void SignIn::runAction() {
    // Submitting from a text box does not pass through the button, so its disabled state alone
    // would not stop an incomplete or second request.
    if (!formReady() || busy_) return;
    if (mode_ == Mode::signUp)
        signUp();
    else
        signIn();
}

// Runs one cloud call with the form marked busy. With no service, or while another call runs, it
// returns at once and `requestEnded` is not emitted. `failureText` is optional and wraps the
// reason in a longer sentence.
QCoro::Task<void> SignIn::request(std::function<QCoro::Task<void>(Cloud &)> call, QString success,
                                  std::function<QString(const QString &)> failureText) {
    Cloud *service = cloud();
    if (!service || busy_) co_return;
    LifetimeGuard guard(this);
    busy_ = true;
    refresh();
    QString failure;
    try {
        // Inside the `try`, so that an exception thrown while the call is being started is handled
        // like one from the awaited task.
        auto running = call(*service);
        co_await std::move(running);
    } catch (const CloudAuthException &e) {
        failure = e.message();
    } catch (...) {
        failure = AppLocalizations::current().hubServiceError();
    }
    // The widget may have been destroyed during the call; no member may be touched before this
    // check.
    if (!guard) co_return;
    // Cleared before the display is updated, or the button would stay disabled.
    busy_ = false;
    if (!failure.isEmpty() && failureText) failure = failureText(failure);
    // The error line keeps its text until the next failure (or notice) replaces it.
    if (!failure.isEmpty() || !success.isEmpty())
        show(failure.isEmpty() ? success : failure, !failure.isEmpty());
    else
        refresh();
    emit requestEnded();
}

void SignIn::signIn() {
    // Copies, so typing during the request cannot change what is sent. No success text is passed:
    // a success ends in a plain `refresh()`, which swaps the form for the notice once the service
    // reports the user as signed in.
    const QString email = email_, password = password_;
    detach(request([email, password](Cloud &c) { return c.signInWithPassword(email, password); }, {}),
           QStringLiteral("sign in"));
}

void SignIn::signUp() {
    const QString email = email_, name = name_, password = password_;
    detach(request([email, name, password](Cloud &c) { return c.signUpWithPassword(email, name, password); }, {}),
           QStringLiteral("sign up"));
}

void SignIn::resetPassword() {
    const auto &texts = AppLocalizations::current();
    // Checked before any `show()`, so a click during a running request leaves the message line
    // alone.
    if (busy_) return;
    // Stricter than `formReady()`: an email of blanks only counts as missing here.
    if (email_.trimmed().isEmpty()) {
        show(texts.hubResetNeedsEmail(), true);
        return;
    }
    const QString email = email_;
    // The line may still hold the sign-in's failure, the very text a failed reset would show:
    // it is cleared first, and the reset's failure says what failed.
    show(QString(), true);
    detach(request([email](Cloud &c) { return c.requestPasswordReset(email); }, texts.hubResetSent(),
                   [](const QString &reason) { return AppLocalizations::current().hubResetFailed(reason); }),
           QStringLiteral("password reset"));
}

} // namespace gl
