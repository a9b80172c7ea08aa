// The Fixtures tab, the device details and the add-devices dialog against the real engine
// library and simulated WLED and Nanoleaf devices (inside a network namespace of its own).
#include "../shell/shell_test_support.h"
#include "core/async.h"
#include "data/app_events.h"
#include "engine/api/fixture_device.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "pages/settings/add_devices_dialog.h"
#include "pages/settings/fixture_device_details.h"
#include "pages/settings/fixture_devices.h"
#include "sim_device.hpp"
#include "theme/app_icon.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"
#include "../waits.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace gl;

namespace {

glsim::Config device(glsim::Kind kind, QString name, QString ip, int lights, QString mac) {
    glsim::Config c;
    c.kind = kind;
    c.name = name.toStdString();
    c.ip = ip.toStdString();
    c.lights = lights;
    c.mac = mac.toStdString();
    c.httpPort = kind == glsim::Kind::Wled ? 80 : 16021;
    if (kind == glsim::Kind::Wled) c.segments = {{0, lights / 2}, {lights / 2, lights}};
    return c;
}

struct Window {
    QWidget window;
    OverlayHost *host;
    explicit Window(QSize size = {1200, 800}) {
        window.resize(size);
        new AppEvents(&window);
        host = new OverlayHost(&window);
        host->setGeometry(QRect(QPoint(), size));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    template <typename T>
    T *find(const QString &name = {}) const {
        return window.findChild<T *>(name);
    }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }
};

void removeAllDevices() {
    for (const FixtureDevice &d : blockOn(FixtureDevice::all())) blockOn(d.deleteDevice());
}

// The engine's search threads now running in this process.
int discoveryThreads() {
    int n = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "gl-discovery") ++n;
    }
    return n;
}

// The Fixtures tab with the kitchen strip paired, added and selected.
FixtureDevices *kitchenPage(Window &w) {
    const auto paired = blockOn(FixtureResult("", FixtureType::wled, FixtureAddress("", "", "", "127.0.0.2", 80)).pair());
    blockOn(paired.device()->add());
    auto *page = new FixtureDevices;
    w.host->pushPage(page);
    if (!QTest::qWaitFor([&] { return page->devices().size() == 1; }, gl::test::kHangGuardMs)) return nullptr;
    page->selectDevice(0);
    return page;
}

QStringList storedIds() {
    QStringList ids;
    for (const FixtureDevice &d : blockOn(FixtureDevice::all())) ids << d.id();
    return ids;
}

} // namespace

class FixtureDevicesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    std::unique_ptr<glsim::Device> kitchen, desk, hall;

private slots:
    void initTestCase() {
        AppLocalizations::setCurrent("en");
        qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
        kitchen = std::make_unique<glsim::Device>(device(glsim::Kind::Wled, "Kitchen", "127.0.0.2", 60, "0a0000000001"));
        desk = std::make_unique<glsim::Device>(device(glsim::Kind::Wled, "Desk", "127.0.0.3", 30, "0a0000000002"));
        auto leaf = device(glsim::Kind::Nanoleaf, "Shapes", "127.0.0.4", 6, "0b0000000003");
        leaf.pairingMode = false;
        hall = std::make_unique<glsim::Device>(leaf);
        for (auto *d : {kitchen.get(), desk.get(), hall.get()}) d->start();
    }
    void init() {
        removeAllDevices();
        hall->setPairingMode(false);
    }

    // Found once each, the last chosen paired first; the Nanoleaf asks for its pairing mode,
    // Continue pairs it once it is in pairing mode, and Finish reports the additions.
    void dialogDiscoversPairsAndAdds() {
        Window w({1000, 800});
        int added = 0;
        detach(showAddFixtureDevicesDialog(w.host, QSize(500, 700), [&] { ++added; }));
        auto *dialog = w.find<AddFixtureDevicesDialog>();
        QVERIFY(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->newFixtures().size(), size_t(3), test::kHangGuardMs);
        QVERIFY(dialog->canAdd());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->discoveryRunning(), test::kHangGuardMs);
        QCOMPARE(dialog->newFixtures().size(), size_t(3)); // the Nanoleaf answers mDNS and SSDP: listed once
        // Order found decides the pairing order: the last first.
        QStringList pairedOrder;
        for (const auto &item : dialog->newFixtures()) pairedOrder.prepend(item->result.id());

        dialog->startAddingFixtures();
        QTRY_COMPARE_WITH_TIMEOUT(toString(dialog->state()), toString(AddFixturesDialogState::showError), test::kHangGuardMs);
        const int addedBeforeError = dialog->addedCount();
        const QStringList expectedBefore = pairedOrder.mid(0, pairedOrder.indexOf("nanoleaf-0b0000000003"));
        QCOMPARE(addedBeforeError, int(expectedBefore.size()));
        QVERIFY(dialog->statusText().startsWith("Please put Nanoleaf Shapes into pairing\nmode"));
        QVERIFY(w.button("cancelButton"));

        hall->setPairingMode(true);
        dialog->retryAddingFixture();
        QTRY_COMPARE_WITH_TIMEOUT(toString(dialog->state()), toString(AddFixturesDialogState::finished), test::kHangGuardMs);
        QCOMPARE(dialog->statusText(), QStringLiteral("Added 3 fixtures."));
        QTest::mouseClick(w.button("finishButton"), Qt::LeftButton);
        QTRY_COMPARE(added, 1);
        QTRY_VERIFY(!w.find<AddFixtureDevicesDialog>());
        QStringList ids = storedIds();
        ids.sort();
        QCOMPARE(ids, QStringList({"nanoleaf-0b0000000003", "wled-0a0000000001", "wled-0a0000000002"}));
    }

    void closingTheDialogEndsTheSearchAndAddsNothing() {
        Window w;
        int added = 0;
        detach(showAddFixtureDevicesDialog(w.host, QSize(500, 700), [&] { ++added; }));
        auto *dialog = w.find<AddFixtureDevicesDialog>();
        QVERIFY(dialog->discoveryRunning());
        QTRY_COMPARE_WITH_TIMEOUT(discoveryThreads(), 1, test::kHangGuardMs);
        QTest::mouseClick(w.button("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!w.find<AddFixtureDevicesDialog>());
        // The engine's search ends with the dialog, long before its own 5 s are up.
        QTRY_COMPARE_WITH_TIMEOUT(discoveryThreads(), 0, test::kHangGuardMs);
        QCOMPARE(added, 0);
        QVERIFY(storedIds().isEmpty());
    }

    void aSkippedDeviceIsNotAddedAndConfiguredOnesAreNotListed() {
        const auto paired = blockOn(FixtureResult("wled-0a0000000002", FixtureType::wled,
                                                  FixtureAddress("", "Desk", "", "127.0.0.3", 80))
                                        .pair());
        QVERIFY(paired.device());
        blockOn(paired.device()->add());
        Window w;
        detach(showAddFixtureDevicesDialog(w.host, QSize(500, 700), {}));
        auto *dialog = w.find<AddFixtureDevicesDialog>();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->newFixtures().size(), size_t(2), test::kHangGuardMs);
        for (const auto &item : dialog->newFixtures()) {
            QVERIFY(item->result.id() != "wled-0a0000000002");
            if (item->result.type() == FixtureType::wled) dialog->setSelected(item, false);
        }
        dialog->startAddingFixtures();
        QTRY_COMPARE_WITH_TIMEOUT(toString(dialog->state()), toString(AddFixturesDialogState::showError), test::kHangGuardMs);
        dialog->skipAddingFixture();
        QTRY_COMPARE(toString(dialog->state()), toString(AddFixturesDialogState::finished));
        QCOMPARE(dialog->statusText(), QStringLiteral("No fixtures added."));
        QCOMPARE(storedIds(), QStringList({"wled-0a0000000002"}));
    }

    // The tab lists the devices; a stopped device turns red through the health event, and
    // the list read then keeps the selected device selected where it moved; deleting the
    // selected device leaves no selection.
    void tabShowsHealthAndDeletes() {
        const auto addDevice = [](const char *id, const char *ip) {
            const auto paired = blockOn(FixtureResult(id, FixtureType::wled, FixtureAddress("", "", "", ip, 80)).pair());
            blockOn(paired.device()->add());
        };
        addDevice("wled-0a0000000001", "127.0.0.2");
        addDevice("wled-0a0000000002", "127.0.0.3");
        Window w;
        auto *page = new FixtureDevices;
        w.host->pushPage(page);
        QTRY_COMPARE(page->devices().size(), size_t(2));
        QVERIFY(page->findChild<QLabel *>("noDeviceSelected"));
        QVERIFY(!page->findChild<AppIcon *>("healthError"));
        QCOMPARE(page->devices()[1].id(), QStringLiteral("wled-0a0000000002"));
        page->selectDevice(1);
        QVERIFY(page->details());
        // Stored anew, the kitchen goes to the end: the desk is first in the next read.
        for (const FixtureDevice &d : blockOn(FixtureDevice::all()))
            if (d.id() == QStringLiteral("wled-0a0000000001")) blockOn(d.deleteDevice());
        addDevice("wled-0a0000000001", "127.0.0.2");

        desk->stop();
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<AppIcon *>("healthError"), test::kHangGuardMs);
        QTRY_COMPARE(page->devices().size(), size_t(2));
        QCOMPARE(page->selectedIndex(), std::optional<size_t>(0));
        QCOMPARE(page->devices()[0].id(), QStringLiteral("wled-0a0000000002"));
        desk->start();
        QTRY_VERIFY_WITH_TIMEOUT(!page->findChild<AppIcon *>("healthError"), test::kHangGuardMs);

        page->deleteFixture(page->devices()[*page->selectedIndex()]);
        QPushButton *confirm = nullptr;
        QTRY_VERIFY((confirm = [&]() -> QPushButton * {
            for (auto *b : w.window.findChildren<QPushButton *>())
                if (b->text() == "Delete" && b->isVisible()) return b;
            return nullptr;
        }()));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_COMPARE(page->devices().size(), size_t(1));
        QVERIFY(!page->selectedIndex());
        QTRY_VERIFY(page->findChild<QLabel *>("noDeviceSelected"));
    }

    // In the Fixtures tab's room in the smallest window the selected device's details are whole,
    // beside the list and not over it, and scroll where they do not fit; the list's last device
    // scrolls clear of the status box at the window's foot.
    void theSmallestWindowKeepsTheDetailsWholeAndTheLastDeviceClear_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("French") << QStringLiteral("fr");
    }
    void theSmallestWindowKeepsTheDetailsWholeAndTheLastDeviceClear() {
        QFETCH(QString, language);
        AppLocalizations::setCurrent(language);
        const int count = 12;
        for (int i = 0; i < count; ++i) {
            const auto paired = blockOn(FixtureResult(QStringLiteral("wled-0a00000001%1").arg(i, 2, 10, QLatin1Char('0')), FixtureType::wled,
                                                      FixtureAddress("", "", "", "127.0.0.2", 80))
                                            .pair());
            blockOn(paired.device()->add());
        }
        Window w({400, 300});
        auto *page = new FixtureDevices;
        w.host->pushPage(page);
        QTRY_COMPARE(page->devices().size(), size_t(count));
        page->selectDevice(0);
        QTRY_VERIFY(page->details() && page->details()->isVisible());
        QString problem;
        QTRY_VERIFY2((problem = test::controlsProblem(page)).isEmpty(), qPrintable(problem));
        auto *details = page->findChild<QScrollArea *>(QStringLiteral("fixtureDetailsScroll"));
        QVERIFY(details && details->widget());
        const auto reaches = [](QScrollBar *bar, int cut) { return cut <= 0 || (bar->isVisible() && bar->maximum() >= cut); };
        QTRY_VERIFY(reaches(details->horizontalScrollBar(), details->widget()->width() - details->viewport()->width()) &&
                    reaches(details->verticalScrollBar(), details->widget()->height() - details->viewport()->height()));
        auto *last = page->findChild<AppListTile *>(QStringLiteral("device%1").arg(count - 1));
        QVERIFY(last);
        QScrollArea *list = nullptr;
        for (QWidget *p = last->parentWidget(); p && !list; p = p->parentWidget()) list = qobject_cast<QScrollArea *>(p);
        QVERIFY(list && list != details);
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTRY_VERIFY(last->isVisible());
        QVERIFY2((problem = test::lastRowProblem(list, last)).isEmpty(), qPrintable(problem));
        AppLocalizations::setCurrent(QStringLiteral("en"));
    }

    // A click on a named segment fills the name field: that is no edit, so nothing is sent
    // and a record the engine would refuse pops no alert. Typing is an edit.
    void selectingASegmentIsNotAnEdit() {
        Window w;
        FixtureDevices *page = kitchenPage(w);
        QVERIFY(page);
        FixtureDeviceDetails *details = page->details();
        auto &segments = *details->device().segments();
        segments[1].setName("Shelf");
        segments[1].setEnd(500); // beyond the device: an update of this record fails
        auto *tile = w.find<AppListTile>("segment1");
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_COMPARE(details->selectedSegment(), std::optional<size_t>(1));
        auto *name = w.find<AppTextBox>("segmentName");
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("Shelf"));
        blockOn(FixtureDevice::all()); // the engine answers in order: an update sent before has answered too
        QCoreApplication::processEvents();
        QVERIFY(w.window.findChildren<AppAlert *>().isEmpty());

        QTest::keyClick(name->lineEdit(), Qt::Key_X);
        QTRY_COMPARE(w.window.findChildren<AppAlert *>().size(), qsizetype(1));
    }

    // Segment selection stays in range when segments go away, by removal or by a refresh
    // that finds fewer; a failed update is shown and the list read again.
    void detailsKeepTheSelectionInRange() {
        Window w;
        FixtureDevices *page = kitchenPage(w);
        QVERIFY(page);
        FixtureDeviceDetails *details = page->details();
        QCOMPARE(details->device().segments()->size(), size_t(2));
        blockOn(details->selectSegment(1));
        QCOMPARE(details->selectedSegment(), std::optional<size_t>(1));
        details->splitSegment(); // [0,30) [30,45) [45,60)
        QCOMPARE(details->device().segments()->size(), size_t(3));
        blockOn(details->selectSegment(2));
        details->removeSegment(2);
        QCOMPARE(details->selectedSegment(), std::optional<size_t>(1));
        details->removeSegment(0);
        QCOMPARE(details->selectedSegment(), std::optional<size_t>(0));
        QCOMPARE(details->device().segments()->size(), size_t(1));
        QTRY_COMPARE(blockOn(FixtureDevice::all())[0].segments()->size(), size_t(1));

        // The device now reports fewer lights: the refresh's one segment keeps the selection valid.
        kitchen->stop();
        kitchen->setLights(20);
        kitchen->start();
        blockOn(details->refreshDeviceConfig());
        QCOMPARE(details->device().lightCount(), int64_t(20));
        QVERIFY(!details->selectedSegment() || *details->selectedSegment() < details->device().segments()->size());

        // An update the engine refuses (a segment beyond the device) is reported and re-read.
        auto &segments = *details->device().segments();
        segments.back().setEnd(500);
        QSignalSpy refreshed(page, &FixtureDevices::refreshed);
        details->setSegmentName("beyond");
        QVERIFY(refreshed.wait(test::kHangGuardMs));
        QTRY_VERIFY(w.window.findChildren<AppAlert *>().size() == 1);
        QCOMPARE(page->details()->device().segments()->back().end(), int64_t(20));
        kitchen->stop();
        kitchen->setLights(60);
        kitchen->start();
    }
};

int runSegmentEditsTest(int argc, char **argv);

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    FixtureDevicesTest pages;
    int status = QTest::qExec(&pages, argc, argv);
    status |= runSegmentEditsTest(argc, argv);
    return status;
}

#include "fixture_devices_test.moc"
