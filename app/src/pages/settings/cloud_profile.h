// The Hub tab of the Settings page: the hub profile while signed in, else the sign-in form.
#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace gl {

class AppButton;
class Cloud;
class SignIn;

// The signed-in user's name, e-mail and verification state, and the account buttons.
// "Change Password" asks the hub to mail a password-reset link to the signed-in address.
class CloudProfileDetails : public QWidget {
    Q_OBJECT
public:
    explicit CloudProfileDetails(Cloud &cloud, QWidget *parent = nullptr);
    AppButton *signOutButton() const { return signOut_; }
    AppButton *changePasswordButton() const { return changePassword_; }
    AppButton *resendButton() const { return resend_; }
    QLabel *notVerifiedLabel() const { return notVerified_; }
    // What the last password-reset request came to; hidden before the first.
    QLabel *noticeLabel() const { return notice_; }

signals:
    // A password-reset request has ended, sent or not.
    void passwordResetEnded();

private:
    QCoro::Task<void> requestPasswordReset();

    QPointer<Cloud> cloud_;
    AppButton *signOut_;
    AppButton *changePassword_;
    AppButton *resend_ = nullptr;
    QLabel *notVerified_ = nullptr;
    QLabel *notice_;
};

class CloudProfile : public QWidget {
    Q_OBJECT
public:
    explicit CloudProfile(QWidget *parent = nullptr);
    SignIn *signInForm() const;
    CloudProfileDetails *details() const;
    QLabel *storeNotice() const { return notice_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void follow();
    void rebuild();

    QPointer<Cloud> cloud_;
    QVBoxLayout *panel_;
    QLabel *notice_;
    QPointer<QWidget> content_;
};

} // namespace gl
