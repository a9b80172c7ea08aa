// The application's start loads no secure store: libsecret (and GIO, GObject and libgcrypt
// behind it) is mapped only once the Hub tab shows the login, and a login stored in an earlier
// run is found there. A process of its own, so nothing before it touched the keychain.
#include "hub_test_support.h"
#include "pages/settings/cloud_profile.h"
#include "pages/settings/settings.h"
#include "shell_test_support.h"
#include "widgets/app_kit.h"
#include "widgets/app_tabs.h"
#include "widgets/sign_in.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace gl;
using namespace gl::test;

namespace {

bool mapsSecureStore() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libsecret-1.so");
}

// The shell with the Settings page as its home, started and settled; Audio is the tab shown.
struct Shell {
    App app{instantEngine(), [this](QWidget *parent) {
                settings = new Settings(parent);
                return settings;
            }};
    Settings *settings = nullptr;
    Cloud *cloud = nullptr;
    Shell() {
        app.start();
        QTRY_VERIFY(app.frame());
        cloud = app.frame()->findChild<Cloud *>();
        QVERIFY(cloud && settings);
        // The turn after the first paint, when the services that wait for the frame start.
        QTest::qWait(300);
    }
    void openHubTab() {
        QWidget *tab = settings->tabBar()->tabWidget(Settings::hubTab);
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
    }
    CloudProfile *profile() const { return qobject_cast<CloudProfile *>(settings->tabView()->currentPage()); }
};

} // namespace

class KeychainLazyTest : public QObject {
    Q_OBJECT
    LocalHub hub;
    QTemporaryDir dataDir;

private slots:
    void initTestCase() {
        if (!haveKeyring()) QSKIP(kNoKeyring);
        QVERIFY(hub.listen());
        qputenv("GLIMMERLOOM_HUB_URL", hub.baseUrl().toUtf8());
        initRealEngine(dataDir);
    }
    void cleanupTestCase() { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection); }

    void theStoreLoadsWithTheHubTabAndFindsTheLoginOfAnEarlierRun() {
        hub.addUser("lazy@example.com", "Lazy", "password1");
        {
            Shell shell;
            QVERIFY2(!mapsSecureStore(), "the secure store was loaded before anything showed the login");
            QVERIFY(!shell.cloud->restoreStarted());
            shell.openHubTab();
            QTRY_VERIFY(shell.profile() && !shell.cloud->isRestoring());
            QVERIFY(mapsSecureStore());
            shell.cloud->signOut(); // whatever an earlier run left
            SignIn *form = nullptr;
            QTRY_VERIFY((form = shell.profile()->signInForm()));
            QTest::keyClicks(form->emailBox()->lineEdit(), "lazy@example.com");
            QTest::keyClicks(form->passwordBox()->lineEdit(), "password1");
            QTest::mouseClick(form->actionButton(), Qt::LeftButton);
            QTRY_VERIFY(shell.profile()->details());
            QTRY_VERIFY(!shell.cloud->isWriting());
        }
        hub.clearRequests();
        {
            Shell shell;
            QVERIFY(!shell.cloud->restoreStarted());
            QCOMPARE(hub.countOf("auth-refresh"), 0);
            shell.openHubTab();
            // While the store answers the tab shows neither the form nor the profile.
            QVERIFY(shell.profile() && !shell.profile()->signInForm() && !shell.profile()->details());
            QTRY_VERIFY(shell.profile()->details());
            QVERIFY(shell.cloud->isSignedIn());
            QCOMPARE(shell.cloud->email(), QStringLiteral("lazy@example.com"));
            QTRY_COMPARE(hub.countOf("auth-refresh"), 1);
            shell.cloud->signOut();
            QTRY_VERIFY(!shell.cloud->isWriting());
        }
    }
};

QTEST_MAIN(KeychainLazyTest)
#include "keychain_lazy_test.moc"
