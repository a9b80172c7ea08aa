// The Hub tab of the Settings page: the hub profile while signed in, else the sign-in form.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace gl {

class AppButton;
class Cloud;
class SignIn;

// The signed-in user's name, e-mail and verification state, and the account buttons.
class CloudProfileDetails : public QWidget {
    Q_OBJECT
public:
    explicit CloudProfileDetails(Cloud &cloud, QWidget *parent = nullptr);
    AppButton *signOutButton() const { return signOut_; }
    AppButton *resendButton() const { return resend_; }
    QLabel *notVerifiedLabel() const { return notVerified_; }

private:
    AppButton *signOut_;
    AppButton *resend_ = nullptr;
    QLabel *notVerified_ = nullptr;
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
