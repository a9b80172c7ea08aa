/*
 * Swaps an account page between a sign-in form and the signed-in user's details. CloudProfile
 * looks the service up, listens to its change signal and lets rebuild() choose what stands in the
 * panel. The details widget reads the name, e-mail and verification state once, in its
 * constructor, so it is replaced rather than updated. Its buttons call the service directly, and
 * the password reset also reports its outcome in a notice below them.
 */
#include "pages/settings/cloud_profile.h"

#include "core/async.h"
#include "core/services.h"
#include "data/cloud.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"
#include "pages/settings/sign_in.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace gl {

namespace {

// The stretch at the end takes the spare width, so the caption and its values stay together at the
// start of the row.
QWidget *profileRow(const QString &label, const QList<QWidget *> &values) {
    auto *row = new QWidget;
    auto *layout = rowLayout(row, 8);
    auto *caption = new PlainLabel(label);
    caption->setFont(AppTheme::font(TextStyle::labelLarge));
    layout->addWidget(caption);
    for (QWidget *v : values) layout->addWidget(v);
    layout->addStretch(1);
    return row;
}

} // namespace

CloudProfileDetails::CloudProfileDetails(Cloud &cloud, QWidget *parent) : QWidget(parent), cloud_(&cloud) {
    setObjectName(QStringLiteral("CloudProfileDetails"));
    const auto &texts = AppLocalizations::of(this);
    setMinimumWidth(100);
    setMaximumWidth(400);
    auto *column = columnLayout(this, 8);
    auto *title = new PlainLabel(texts.hubProfileTitle());
    title->setFont(AppTheme::font(TextStyle::headlineMedium));
    column->addWidget(title);
    auto *name = new ElidedLabel(cloud.name());
    name->setObjectName(QStringLiteral("profileName"));
    column->addWidget(profileRow(texts.hubName(), {name}));
    auto *email = new ElidedLabel(cloud.email());
    email->setObjectName(QStringLiteral("profileEmail"));
    QList<QWidget *> emailRow{email};
    if (!cloud.isVerified()) {
        notVerified_ = new PlainLabel(texts.hubNotVerified());
        notVerified_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::error().name(QColor::HexArgb)));
        emailRow.append(notVerified_);
    }
    column->addWidget(profileRow(texts.hubEmail(), emailRow));

    // The button callbacks hold a guarded pointer: if the service is destroyed while this widget
    // still stands, a click does nothing.
    QPointer<Cloud> service(&cloud);
    signOut_ = new AppButton(texts.hubSignOut(), [service] {
        if (service) service->signOut();
    });
    signOut_->setObjectName(QStringLiteral("signOutButton"));
    // Not a sign out: the hub mails a reset link to the address shown above.
    changePassword_ = new AppButton(texts.hubChangePassword(), [this] {
        detach(requestPasswordReset(), QStringLiteral("password reset"));
    });
    changePassword_->setObjectName(QStringLiteral("changePasswordButton"));
    QList<QWidget *> buttons;
    // For a verified account resend_ and notVerified_ stay null, so users of their accessors must
    // check for that.
    if (!cloud.isVerified()) {
        resend_ = new AppButton(texts.hubResendVerification(), [service] {
            if (service) detach(service->sendVerificationEmail(), QStringLiteral("verification e-mail"));
        });
        resend_->setObjectName(QStringLiteral("resendButton"));
        resend_->setEnabled(cloud.canResendVerification());
        buttons << resend_ << new AppSpacer(8);
    }
    // DialogButtons shows them right-aligned in the reverse order: Sign Out, Change Password, Resend.
    buttons << changePassword_ << new AppSpacer(8) << signOut_;
    column->addWidget(new DialogButtons(buttons));
    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("profileNotice"));
    notice_->setTextFormat(Qt::PlainText); // the address is the hub's text
    notice_->setWordWrap(true);
    notice_->hide();
    column->addWidget(notice_);
}

// Runs as a coroutine, so the widget may be destroyed while the request is under way, for instance
// when rebuild() replaces the details. After the await, members are touched only if the guard
// still holds; otherwise passwordResetEnded is not emitted either.
QCoro::Task<void> CloudProfileDetails::requestPasswordReset() {
    if (!cloud_) co_return;
    LifetimeGuard guard(this);
    const AppLocalizations &texts = AppLocalizations::of(this);
    // Kept as a local copy, so the notice names the address the request was made for.
    const QString email = cloud_->email();
    // Disabled until the answer arrives, so a second click cannot start an overlapping request.
    changePassword_->setEnabled(false);
    QString failure;
    try {
        auto request = cloud_->requestPasswordReset(email);
        co_await std::move(request);
    } catch (const CloudAuthException &e) {
        failure = e.message();
    } catch (...) {
        failure = texts.hubServiceError();
    }
    if (!guard) co_return;
    changePassword_->setEnabled(true);
    notice_->setText(failure.isEmpty() ? texts.hubPasswordResetSent(email) : failure);
    // An empty style sheet on success removes the error colour an earlier failure may have left.
    notice_->setStyleSheet(failure.isEmpty()
                               ? QString()
                               : QStringLiteral("color: %1;").arg(AppTheme::error().name(QColor::HexArgb)));
    notice_->show();
    emit passwordResetEnded();
}

CloudProfile::CloudProfile(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CloudProfile"));
    auto *outer = columnLayout(this);
    auto *inner = new QWidget;
    panel_ = columnLayout(inner, 12, {16, 16, 16, 16});
    notice_ = new PlainLabel;
    notice_->setObjectName(QStringLiteral("storeNotice"));
    notice_->setWordWrap(true);
    notice_->setMaximumWidth(400);
    notice_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::error().name(QColor::HexArgb)));
    notice_->hide();
    // The notice holds index 0 of the panel; rebuild() relies on this when it inserts the content
    // at index 1.
    panel_->addWidget(notice_, 0, Qt::AlignHCenter);
    outer->addWidget(new FloatingContainer(inner));
    // Tab pages are built before they are placed in the window; without a service in reach the
    // form shows (and reports that the hub cannot be contacted when used).
    follow();
}

void CloudProfile::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    follow();
}

// The look-up is repeated on each show until it succeeds. The signal is connected only when a
// service has just been found, so showing the page again adds no second connection. If the service
// is destroyed, the guarded pointer turns null and the next show looks again.
void CloudProfile::follow() {
    if (!cloud_) {
        cloud_ = lookupService<Cloud>(this);
        if (cloud_) connect(cloud_, &Cloud::changed, this, &CloudProfile::rebuild);
    }
    rebuild();
}

// The cast yields null when the panel holds the other form or nothing yet, so these two accessors
// also tell which form is showing.
SignIn *CloudProfile::signInForm() const { return qobject_cast<SignIn *>(content_.data()); }
CloudProfileDetails *CloudProfile::details() const { return qobject_cast<CloudProfileDetails *>(content_.data()); }

void CloudProfile::rebuild() {
    const bool signedIn = cloud_ && cloud_->isSignedIn();
    const QString problem = cloud_ ? cloud_->storeProblem() : QString();
    // Set before the early return below, so a storage problem appears even when the sign-in form
    // stays in place.
    notice_->setText(problem);
    notice_->setVisible(!problem.isEmpty());
    // The form keeps what was typed while it stays; the profile reads the service anew.
    if (!signedIn && signInForm()) return;
    QWidget *next = signedIn ? static_cast<QWidget *>(new CloudProfileDetails(*cloud_)) : new SignIn;
    if (content_) {
        // Deletion is deferred because this can run inside a click on the old content: signing out
        // may raise the change signal while that button's handler is still active. Hiding it at
        // once keeps both forms from showing together.
        content_->hide();
        content_->deleteLater();
    }
    content_ = next;
    // Goes in just below the notice. Old content still waiting for deletion moves to index 2,
    // already hidden.
    panel_->insertWidget(1, next, 1, Qt::AlignCenter);
}

} // namespace gl
