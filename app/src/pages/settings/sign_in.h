// The hub's sign-in form, which also creates accounts. The account service does the work;
// the form collects the input, calls it and shows its answers.
#pragma once

#include <QPointer>
#include <functional>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;

namespace gl {

class AppButton;
class AppLinkButton;
class AppTextBox;
class Cloud;

class SignIn : public QWidget {
    Q_OBJECT
public:
    enum class Mode { signIn, signUp };

    explicit SignIn(QWidget *parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    bool formReady() const;
    bool isBusy() const { return busy_; }
    QString error() const { return error_; }

    AppTextBox *nameBox() const { return nameBox_; }
    AppTextBox *emailBox() const { return emailBox_; }
    AppTextBox *passwordBox() const { return passwordBox_; }
    AppButton *actionButton() const { return action_; }
    AppLinkButton *forgotPasswordLink() const { return forgot_; }
    AppLinkButton *createAccountLink() const { return createAccount_; }
    AppLinkButton *signInLink() const { return signInLink_; }

signals:
    // A request has ended (whatever its outcome).
    void requestEnded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A failure shows as failureText makes it of the hub's reason (the reason alone without one).
    QCoro::Task<void> request(std::function<QCoro::Task<void>(Cloud &)> call, QString success,
                              std::function<QString(const QString &)> failureText = {});
    void signIn();
    void signUp();
    void resetPassword();
    void runAction();
    void show(const QString &message, bool isError);
    void refresh();
    Cloud *cloud() const;

    QString email_;
    QString password_;
    QString name_;
    QString error_;
    Mode mode_ = Mode::signIn;
    // A request under way: the action cannot be pressed again until it ends.
    bool busy_ = false;

    QLabel *alreadySignedIn_;
    QWidget *form_;
    QLabel *title_;
    QWidget *nameRow_;
    AppTextBox *nameBox_;
    AppTextBox *emailBox_;
    AppTextBox *passwordBox_;
    AppButton *action_;
    QLabel *errorLine_;
    AppLinkButton *forgot_;
    AppLinkButton *createAccount_;
    AppLinkButton *signInLink_;
};

} // namespace gl
