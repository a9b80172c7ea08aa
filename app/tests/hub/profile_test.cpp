// The Hub tab of the Settings page against the local hub and the session's keyring: the
// sign-in form, sign-up, the profile and its buttons. With GL_HUB_SCREENSHOT_DIR set it also
// saves the screenshots of the form, a sign-up field error and the profile, in both languages.
#include "data/app_nav.h"
#include "hub_test_support.h"
#include "l10n/app_localizations.h"
#include "pages/settings/cloud_profile.h"
#include "pages/settings/settings.h"
#include "shell_test_support.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/app_tabs.h"
#include "pages/settings/sign_in.h"
#include "../waits.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QVBoxLayout>

using namespace gl;
using namespace gl::test;
using Fault = LocalHub::Fault;
using Mode = SignIn::Mode;

// Lets the mode be a column type in the test data of actionFollowsTheBoxes. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(SignIn::Mode)

namespace {

// The Settings page below the hub account service and the navigation guard, on the Hub tab.
struct Frame {
    // Held by value: the widgets added to it are its children and go when the frame does, so
    // pointers taken from a frame must not outlive it.
    QWidget window;
    Cloud *cloud;
    Settings *settings;
    // The service and the navigation guard are created under the window before the page is put
    // there. The tab is clicked only once the service has finished restoring a stored session, so
    // a test starts from a settled state.
    Frame(const QString &address, SecureStore *store, int timeoutMs = 1000) {
        Cloud::Options options;
        options.hubAddress = address;
        options.store = store;
        options.requestTimeoutMs = timeoutMs;
        cloud = new Cloud(options, &window);
        new AppNavigation(&window);
        settings = new Settings;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(settings);
        window.resize(1000, 620);
        window.show();
        QTRY_VERIFY(!cloud->isRestoring());
        QWidget *hubTab = settings->tabBar()->tabWidget(3);
        QTest::mouseClick(hubTab, Qt::LeftButton, {}, hubTab->rect().center());
    }
    // Null while another tab is current, and form() and details() pass that null on. They look the
    // widgets up on each call because signing in or out swaps the form and the details; tests wait
    // for one of them to become non-null to learn that the swap happened.
    CloudProfile *profile() const { return qobject_cast<CloudProfile *>(settings->tabView()->currentPage()); }
    SignIn *form() const { return profile() ? profile()->signInForm() : nullptr; }
    CloudProfileDetails *details() const { return profile() ? profile()->details() : nullptr; }
};

// Replaces what the box held, then sends real key events, so the form reacts as it does to a
// person typing. An empty text just leaves the box cleared.
void type(AppTextBox *box, const QString &text) {
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), text);
}

// Goes through the widget's own mouse handling, so a disabled button ignores it;
// actionCannotBePressedTwice relies on that.
void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

} // namespace

// One hub serves the whole class, while the tests build their own window, service and keyring
// entry. Accounts therefore outlive a test, but sessions are not shared between frames.
class ProfileTest : public QObject {
    Q_OBJECT
    LocalHub hub;
    QTemporaryDir dataDir;
    // Appended to the keyring service name, giving "...1", "...2" and so on, so that a session
    // saved by one test is not restored by the next.
    int serial = 0;
    QString shotDir;

    // An empty address means the running hub; tests of an unreachable hub pass their own. Without
    // a store the frame gets a keyring store under a fresh name.
    std::unique_ptr<Frame> frame(QString address = {}, SecureStore *store = nullptr) {
        if (!store) store = new KeychainStore(testService("profile") + QString::number(++serial));
        auto f = std::make_unique<Frame>(address.isEmpty() ? hub.baseUrl() : address, store);
        return f;
    }
    // A frame signed in through the form as the hub's user `email` (password "password1").
    std::unique_ptr<Frame> signedIn(const QString &email) {
        auto f = frame();
        type(f->form()->emailBox(), email);
        type(f->form()->passwordBox(), "password1");
        click(f->form()->actionButton());
        // Reports a timeout as null, because the QVERIFY family returns without a value and does
        // not fit a function that returns a pointer. Callers check the result with QVERIFY before
        // using it.
        if (!QTest::qWaitFor([&] { return f->details() != nullptr; }, test::kHangGuardMs)) return nullptr;
        return f;
    }
    // Writes for example hub-profile-fr.png into shotDir. A failed save marks the test as failed
    // but returns only from this helper.
    void shoot(Frame &f, const char *name, const QString &lang) {
        test::settleEvents(); // the last layout before the screenshot (grab paints)
        QVERIFY(f.window.grab().save(QStringLiteral("%1/hub-%2-%3.png").arg(shotDir, QLatin1String(name), lang)));
    }

private slots:
    void initTestCase() {
        // A skip here skips the test functions of the whole class, since all of them need the
        // keyring.
        if (!haveKeyring()) QSKIP(kNoKeyring);
        // Has to come before the first frame, because baseUrl() contains the port that is picked
        // here.
        QVERIFY(hub.listen());
        initRealEngine(dataDir);
        shotDir = qEnvironmentVariable("GL_HUB_SCREENSHOT_DIR");
        // The application's look is installed only when pictures are to be saved; the other checks
        // do not depend on it.
        if (!shotDir.isEmpty()) AppMaterial::install(*qApp);
    }
    // Clears faults, recorded requests and mails, so that countOf() starts from zero in each test
    // and data row. Accounts stay, which is why the tests use different addresses.
    void init() { hub.reset(); }
    // Runs after a failed test too, so a French row cannot leave its language to later tests that
    // compare English texts.
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); }
    // A test run does not go through exec(), so the signal would not come by itself. It is raised
    // by name, as only the application object may emit it, and directly, so that handlers
    // connected directly have finished before the application is destroyed.
    void cleanupTestCase() { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection); }

    void actionFollowsTheBoxes_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("sign in, empty") << Mode::signIn << "" << "" << "" << false;
        QTest::newRow("sign in, no password") << Mode::signIn << "" << "a@b.c" << "" << false;
        QTest::newRow("sign in, no e-mail") << Mode::signIn << "" << "" << "pw" << false;
        QTest::newRow("sign in, both") << Mode::signIn << "" << "a@b.c" << "pw" << true;
        // A single blank in each box is enough to enable the button: the rule is "not empty", with
        // no trimming.
        QTest::newRow("sign in, blanks count") << Mode::signIn << "" << " " << " " << true;
        QTest::newRow("sign up, no name") << Mode::signUp << "" << "a@b.c" << "pw" << false;
        QTest::newRow("sign up, all three") << Mode::signUp << "Ann" << "a@b.c" << "pw" << true;
    }
    void actionFollowsTheBoxes() {
        QFETCH(Mode, mode);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        auto f = frame();
        SignIn *form = f->form();
        QVERIFY(form);
        form->setMode(mode);
        type(form->nameBox(), name);
        type(form->emailBox(), email);
        type(form->passwordBox(), password);
        QCOMPARE(form->actionButton()->isEnabled(), enabled);
        QCOMPARE(form->actionButton()->text(), mode == Mode::signIn ? QStringLiteral("Sign In") : QStringLiteral("Sign Up"));
        // isVisibleTo asks whether the box would show if the form did, so the result does not
        // depend on the state of the window around it.
        QCOMPARE(form->nameBox()->isVisibleTo(form), mode == Mode::signUp);
        QCOMPARE(form->passwordBox()->lineEdit()->echoMode(), QLineEdit::Password);
    }

    void switchingModesKeepsWhatWasTyped() {
        auto f = frame();
        SignIn *form = f->form();
        type(form->emailBox(), "kept@example.com");
        type(form->passwordBox(), "kept password");
        // The two boxes stay filled across the switch, yet the button goes off because sign-up
        // also asks for a name. Switching back must enable it again without any typing.
        click(form->createAccountLink());
        QCOMPARE(form->mode(), Mode::signUp);
        QVERIFY(!form->actionButton()->isEnabled()); // the name is still empty
        click(form->signInLink());
        QCOMPARE(form->mode(), Mode::signIn);
        QCOMPARE(form->emailBox()->text(), QStringLiteral("kept@example.com"));
        QCOMPARE(form->passwordBox()->text(), QStringLiteral("kept password"));
        QVERIFY(form->actionButton()->isEnabled());
    }

    // The first row leaves the address empty, so the frame uses the running hub, which has no such
    // account. The second points at a port where nothing listens.
    void signInFailuresShowUnderTheButton_data() {
        QTest::addColumn<bool>("hubRunning");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rejected") << true << "Invalid email or password";
        QTest::newRow("unreachable") << false << "Cannot contact hub";
    }
    void signInFailuresShowUnderTheButton() {
        QFETCH(bool, hubRunning);
        QFETCH(QString, expected);
        QString address;
        if (!hubRunning) {
            // Borrows a free port from the system. The server closes at the end of this block, so
            // a connection to that port is refused at once instead of running into the timeout.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        }
        auto f = frame(address);
        SignIn *form = f->form();
        type(form->emailBox(), "nobody@example.com");
        type(form->passwordBox(), "wrong password");
        // Created before the click, or a request that ends quickly could be missed and the wait
        // would run out.
        QSignalSpy ended(form, &SignIn::requestEnded);
        click(form->actionButton());
        QVERIFY(ended.wait(test::kHangGuardMs));
        QCOMPARE(form->findChild<QLabel *>("errorLine")->text(), expected);
        QVERIFY(form->findChild<QLabel *>("errorLine")->styleSheet().contains(QStringLiteral("#ffef5552")));
        QVERIFY(f->form()); // still the form
    }

    // A second press while the first request runs sends nothing.
    void actionCannotBePressedTwice() {
        hub.addUser("twice@example.com", "Twice", "password1");
        hub.setFault(Fault::slow, QStringLiteral("auth-with-password"));
        // Long enough for the second press to fall into the running request, and well below the
        // frame's request timeout of 1000 ms, so the sign in still succeeds.
        hub.setSlowMs(400);
        auto f = frame();
        SignIn *form = f->form();
        type(form->emailBox(), "twice@example.com");
        type(form->passwordBox(), "password1");
        click(form->actionButton());
        // Checked straight after the click without waiting: the form has to be busy before control
        // returns to the event loop.
        QVERIFY(form->isBusy());
        QVERIFY(!form->actionButton()->isEnabled());
        click(form->actionButton());
        // Return in the password box is the other way to submit, and it must be blocked as well as
        // the button.
        QTest::keyClick(form->passwordBox()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(f->details(), test::kHangGuardMs);
        // Counted only after the profile has appeared, when a second request would have been
        // recorded too.
        QCOMPARE(hub.countOf("auth-with-password"), 1);
    }

    void signUpShowsTheProfileAndTheResendWait() {
        auto f = frame();
        SignIn *form = f->form();
        click(form->createAccountLink());
        type(form->nameBox(), "Nadia");
        type(form->emailBox(), "nadia@example.com");
        type(form->passwordBox(), "password1");
        click(form->actionButton());
        // Sign-up ends on the profile without a separate sign in by the user: the form creates the
        // account and then signs in with it.
        QTRY_VERIFY_WITH_TIMEOUT(f->details(), test::kHangGuardMs);
        CloudProfileDetails *details = f->details();
        QCOMPARE(details->findChild<QLabel *>("profileName")->text(), QStringLiteral("Nadia"));
        QCOMPARE(details->findChild<QLabel *>("profileEmail")->text(), QStringLiteral("nadia@example.com"));
        QVERIFY(details->notVerifiedLabel() && details->notVerifiedLabel()->text() == QStringLiteral("Not verified"));
        QVERIFY(details->resendButton() && details->resendButton()->isEnabled());
        // From the left: Sign Out, Change Password, Resend Verification Email.
        QTRY_VERIFY(details->signOutButton()->x() < details->changePasswordButton()->x()); // once laid out
        QVERIFY(details->changePasswordButton()->x() < details->resendButton()->x());

        click(details->resendButton());
        QTRY_VERIFY(!f->cloud->canResendVerification());
        // Asks the frame for the details on each try instead of using the earlier pointer, since
        // the view may have been rebuilt when the wait began.
        QTRY_VERIFY(f->details() && f->details()->resendButton() && !f->details()->resendButton()->isEnabled());
        QCOMPARE(hub.countOf("request-verification"), 1);

        click(f->details()->signOutButton());
        QTRY_VERIFY(f->form());
        // Unlike a switch of modes, signing out leaves nothing typed behind, and the form is back
        // in sign-in mode even though the account was made in sign-up mode.
        QCOMPARE(f->form()->emailBox()->text(), QString());
        QCOMPARE(f->form()->mode(), Mode::signIn);
    }

    // "Change Password" has the hub mail a reset link to the signed-in address and says so;
    // it never signs out, and a failure says why.
    void changePasswordAsksTheHubForTheResetMail_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("notice");
        QTest::newRow("en") << "en" << false << "A password reset email was sent to grace@example.com.";
        QTest::newRow("fr") << "fr" << false
                            << QStringLiteral("Un e-mail de réinitialisation du mot de passe a été envoyé à grace@example.com.");
        QTest::newRow("hub fails") << "en" << true << "Cannot contact hub";
    }
    void changePasswordAsksTheHubForTheResetMail() {
        QFETCH(QString, lang);
        QFETCH(bool, fails);
        QFETCH(QString, notice);
        AppLocalizations::setCurrent(lang);
        hub.addUser("grace@example.com", "Grace", "password1", true);
        auto f = signedIn("grace@example.com");
        QVERIFY(f);
        // Set only after the sign in and for this one action, so the session is good and just the
        // reset fails. The hub's 500 is shown with the same words as a hub that cannot be reached.
        if (fails) hub.setFault(Fault::serverError, QStringLiteral("request-password-reset"));
        CloudProfileDetails *details = f->details();
        QCOMPARE(details->changePasswordButton()->text(), QStringLiteral("Change Password"));
        QVERIFY(!details->noticeLabel()->isVisible());
        QSignalSpy ended(details, &CloudProfileDetails::passwordResetEnded);
        click(details->changePasswordButton());
        QVERIFY(!details->changePasswordButton()->isEnabled()); // while the hub is asked
        QVERIFY(ended.wait(test::kHangGuardMs));
        // The count is 1 in the failing row as well, as a request is recorded even when its answer
        // is a fault. The mails tell the rows apart: none when it fails, one otherwise.
        QCOMPARE(hub.countOf("request-password-reset"), 1);
        QCOMPARE(QJsonDocument::fromJson(hub.requests().last().body).object().value("email").toString(),
                 QStringLiteral("grace@example.com"));
        using Mails = QList<LocalHub::Mail>;
        QVERIFY(hub.mails() == (fails ? Mails{} : Mails{{"request-password-reset", "grace@example.com"}}));
        QVERIFY(details->noticeLabel()->isVisible());
        QCOMPARE(details->noticeLabel()->text(), notice);
        QVERIFY(details->changePasswordButton()->isEnabled());
        QVERIFY(f->cloud->isSignedIn());
        // The same object as before the click: the request has neither signed the user out nor
        // rebuilt the profile.
        QCOMPARE(f->details(), details);
        if (!shotDir.isEmpty() && !fails) shoot(*f, "change-password", lang);
    }

    void aVerifiedUserSeesNoResend() {
        hub.addUser("vera@example.com", "Vera", "password1", true);
        auto f = signedIn("vera@example.com");
        QVERIFY(f);
        // Both are null for a verified account, so the widgets are absent and not merely hidden.
        QVERIFY(!f->details()->notVerifiedLabel());
        QVERIFY(!f->details()->resendButton());
    }

    // The form on its own below a signed-in service shows only that.
    void aFormBelowASignedInServiceSaysSo() {
        hub.addUser("already@example.com", "Already", "password1");
        QWidget host;
        Cloud::Options options;
        options.hubAddress = hub.baseUrl();
        options.store = new KeychainStore(testService("profile") + QString::number(++serial));
        // Built by hand because Frame would put the whole Settings page around the form, and that
        // page shows the profile once signed in.
        auto *cloud = new Cloud(options, &host);
        QTRY_VERIFY(!cloud->isRestoring());
        // An empty failure text means success. The form is created only after this, so it meets a
        // service that is already signed in.
        QCOMPARE(failureOf(cloud->signInWithPassword("already@example.com", "password1")), QString());
        auto *form = new SignIn(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(!form->emailBox()->isVisible());
        // Looks for the text among visible labels only, as a hidden label with the same words
        // would prove nothing.
        auto labels = form->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [](QLabel *l) { return l->isVisible() && l->text() == QStringLiteral("Already logged in"); }));
    }

    void accountCreatedButSignInFailed() {
        // Only the sign-in action fails. Creating the record still works, so the account exists
        // when the following sign in gets a 500, and the message has to send the user to sign in
        // and not to sign up again.
        hub.setFault(Fault::serverError, QStringLiteral("auth-with-password"));
        auto f = frame();
        SignIn *form = f->form();
        click(form->createAccountLink());
        type(form->nameBox(), "Half");
        type(form->emailBox(), "half@example.com");
        type(form->passwordBox(), "password1");
        QSignalSpy ended(form, &SignIn::requestEnded);
        click(form->actionButton());
        QVERIFY(ended.wait(test::kHangGuardMs));
        QCOMPARE(form->error(), QStringLiteral("Your account was created. Sign in with it."));
    }

    void forgotPasswordAsksTheHub() {
        auto f = frame();
        SignIn *form = f->form();
        // With an empty e-mail box the link answers at once with a hint and sends nothing, hence
        // the count of 0 without a wait.
        click(form->forgotPasswordLink());
        QCOMPARE(form->error(), QStringLiteral("Enter your email address to reset your password."));
        QCOMPARE(hub.countOf("request-password-reset"), 0);
        type(form->emailBox(), "reset@example.com");
        QSignalSpy ended(form, &SignIn::requestEnded);
        click(form->forgotPasswordLink());
        QVERIFY(ended.wait(test::kHangGuardMs));
        QCOMPARE(hub.countOf("request-password-reset"), 1);
        QCOMPARE(QJsonDocument::fromJson(hub.requests().last().body).object().value("email").toString(),
                 QStringLiteral("reset@example.com"));
        // No account has this address, yet the text does not say so: it is worded so that it fits
        // both cases.
        QVERIFY(form->error().startsWith(QStringLiteral("If an account uses this email address")));
    }

    // After a failed sign in the line already reads "Cannot contact hub": a reset that fails the
    // same way must not look like no answer at all.
    void aFailedResetShowsItsOwnFailure_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en" << "Password reset failed: Cannot contact hub";
        QTest::newRow("fr") << "fr" << QString::fromUtf8("La réinitialisation du mot de passe a échoué : Cannot contact hub");
    }
    void aFailedResetShowsItsOwnFailure() {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        AppLocalizations::setCurrent(locale);
        // Keeps the port taken while the frame is built and is closed before the first press, so
        // both requests below are refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        auto f = frame(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        SignIn *form = f->form();
        type(form->emailBox(), "nobody@example.com");
        type(form->passwordBox(), "password1");
        // One spy serves both requests: wait() returns only for a signal that comes after it was
        // called, so the second wait is not satisfied by the first failure.
        QSignalSpy ended(form, &SignIn::requestEnded);
        click(form->actionButton());
        QVERIFY(ended.wait(test::kHangGuardMs));
        auto *line = form->findChild<QLabel *>("errorLine");
        QCOMPARE(line->text(), QStringLiteral("Cannot contact hub"));
        click(form->forgotPasswordLink());
        // The empty line between the two messages is what shows the user that the second press was
        // taken. Without it, a repeated failure could look like no reaction.
        QCOMPARE(line->text(), QString()); // cleared while the request runs
        QVERIFY(ended.wait(test::kHangGuardMs));
        // The prefix tells this failure from the sign in's. In the French row only the prefix is
        // translated; the reason keeps its English text.
        QCOMPARE(line->text(), expected);
        QVERIFY(line->styleSheet().contains(QStringLiteral("#ffef5552")));
        if (!shotDir.isEmpty()) shoot(*f, "reset-failed", locale);
    }

    void withoutASecureStoreTheTabSaysWhy() {
        auto f = frame({}, new MissingStore);
        // The form stays in place without a store, and the notice is shown beside it. The notice
        // is polled for, as it may appear a little later.
        QVERIFY(f->form());
        QTRY_VERIFY(f->profile()->storeNotice()->isVisible());
        QVERIFY(f->profile()->storeNotice()->text().contains(QStringLiteral("No secure storage")));
    }

    void screenshots_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << "en";
        QTest::newRow("fr") << "fr";
    }
    void screenshots() {
        if (qEnvironmentVariableIsEmpty("GL_HUB_SCREENSHOT_DIR")) QSKIP("GL_HUB_SCREENSHOT_DIR is not set");
        QFETCH(QString, locale);
        AppLocalizations::setCurrent(locale);
        {
            // This frame lives in its own block, so its window is gone before the one for the
            // profile is built.
            auto f = frame();
            type(f->form()->emailBox(), "ada@example.com");
            shoot(*f, "sign-in", locale);
            click(f->form()->createAccountLink());
            // Only the name and the password are typed here, because the e-mail entered before the
            // first picture is kept when the mode changes.
            type(f->form()->nameBox(), "Ada");
            // Five characters, below the minimum of eight, which brings up the error wanted in the
            // picture.
            type(f->form()->passwordBox(), "short");
            QSignalSpy ended(f->form(), &SignIn::requestEnded);
            click(f->form()->actionButton());
            QVERIFY(ended.wait(test::kHangGuardMs));
            QCOMPARE(f->form()->error(), QStringLiteral("Password must be at least 8 characters"));
            shoot(*f, "sign-up-error", locale);
        }
        const QString email = QStringLiteral("shot-%1@example.com").arg(locale);
        hub.addUser(email, "Ada Lovelace", "password1");
        auto f = frame();
        type(f->form()->emailBox(), email);
        type(f->form()->passwordBox(), "password1");
        click(f->form()->actionButton());
        QTRY_VERIFY_WITH_TIMEOUT(f->details(), test::kHangGuardMs);
        shoot(*f, "profile", locale);
    }
};

QTEST_MAIN(ProfileTest)
#include "profile_test.moc"
