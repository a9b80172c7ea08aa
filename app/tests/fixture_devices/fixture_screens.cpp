// gl_fixture_screens: pictures of the add-devices dialog (found devices, the Nanoleaf
// pairing instructions) and of the device details with segments, against the real
// engine and simulated devices. Run inside a network namespace (isolated.sh):
//   isolated.sh gl_fixture_screens --lang fr --out docs/screenshots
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
#include "theme/app_theme.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace gl;

namespace {

// Starts the engine on a throwaway data directory, brings up three simulated fixtures on loopback
// addresses, and drives the dialog and the details page by calling their methods, grabbing the
// window at three points. The steps run one after another on the GUI thread: each sets off
// asynchronous work, then spins the event loop until the dialog or page reports the expected state
// or a time limit passes. Order matters, because the last picture needs the strips that the
// earlier steps paired and added.
bool waitUntil(const std::function<bool()> &condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// The condition is never true, so this runs the event loop for the full 300 ms and lets pending
// layout and painting finish before a grab.
void settle() { waitUntil([] { return false; }, 300); }

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QString lang = "en", out = ".";
    // Options are read as name and value pairs; a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QString(argv[i]) == "--lang") lang = argv[i + 1];
        if (QString(argv[i]) == "--out") out = argv[i + 1];
    }
    AppLocalizations::setCurrent(lang);
    QTemporaryDir data;
    // Set before the engine starts, so that it begins with an empty directory, which QTemporaryDir
    // deletes when main returns.
    qputenv("GLIMMERLOOM_DATA_DIR", data.path().toUtf8());
    try {
        blockOn(EngineLib::instance().init());
        AppMaterial::install(app);
        blockOn(initializeEngine());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot start the engine: %s\n", e.what());
        return 1;
    }
    auto config = [](glsim::Kind kind, const char *name, const char *ip, int lights, const char *mac) {
        glsim::Config c;
        c.kind = kind;
        c.name = name;
        c.ip = ip;
        c.lights = lights;
        c.mac = mac;
        c.httpPort = kind == glsim::Kind::Wled ? 80 : 16021;
        // The last segment ends at the light count, so this needs more than 300 lights: Bookshelf
        // gets 0-120, 120-300 and 300-480.
        if (kind == glsim::Kind::Wled) c.segments = {{0, 120}, {120, 300}, {300, lights}};
        c.pairingMode = false;
        return c;
    };
    glsim::Device shelf(config(glsim::Kind::Wled, "Bookshelf", "127.0.0.2", 480, "0a0000000001"));
    glsim::Device desk(config(glsim::Kind::Wled, "Desk Strip", "127.0.0.3", 600, "0a0000000002"));
    glsim::Device hall(config(glsim::Kind::Nanoleaf, "Hallway", "127.0.0.4", 9, "0b0000000003"));
    for (auto *d : {&shelf, &desk, &hall}) d->start();

    QWidget window;
    window.resize(1100, 700);
    new AppEvents(&window);
    auto *host = new OverlayHost(&window);
    host->setGeometry(0, 0, 1100, 700);
    auto *page = new FixtureDevices;
    host->pushPage(page);
    window.show();
    const QDir dir(out);
    auto save = [&](const QString &name) {
        settle();
        const QString path = dir.filePath(QStringLiteral("fixtures-%1-%2.png").arg(name, lang));
        window.grab().save(path);
        std::printf("%s\n", qPrintable(path));
    };

    // Detached because the dialog's coroutine has to stay pending while the code below operates
    // the dialog.
    detach(showAddFixtureDevicesDialog(host, QSize(550, 630), [page] { page->refresh(); }));
    AddFixtureDevicesDialog *dialog = nullptr;
    // The pointer is assigned inside the condition, so it stays usable after a timeout with fewer
    // than three fixtures found.
    waitUntil([&] { return (dialog = window.findChild<AddFixtureDevicesDialog *>()) && dialog->newFixtures().size() == 3; }, 6000);
    if (!dialog) return 1;
    save("add-dialog");

    // The Nanoleaf alone, out of pairing mode: the instructions.
    for (const auto &item : dialog->newFixtures())
        if (item->result.type() != FixtureType::nanoleaf) dialog->setSelected(item, false);
    dialog->startAddingFixtures();
    waitUntil([&] { return dialog->state() == AddFixturesDialogState::showError; }, 6000);
    save("pairing-instructions");
    // Pairing mode has to be on before the retry, or the retry would meet the same refusal as the
    // first attempt.
    hall.setPairingMode(true);
    dialog->retryAddingFixture();
    waitUntil([&] { return dialog->state() == AddFixturesDialogState::finished; }, 6000);
    // The two strips were deselected in the dialog, so they are paired and added here directly, by
    // address and the port 80 their simulators listen on.
    for (const char *ip : {"127.0.0.2", "127.0.0.3"}) {
        const auto paired = blockOn(FixtureResult("", FixtureType::wled, FixtureAddress("", "", "", ip, 80)).pair());
        if (paired.device()) blockOn(paired.device()->add());
    }
    for (auto *b : dialog->findChildren<QPushButton *>())
        if (b->objectName() == "finishButton") b->click();
    waitUntil([&] { return page->devices().size() == 3; }, 3000);
    for (size_t i = 0; i < page->devices().size(); ++i)
        if (page->devices()[i].name() == "Bookshelf") page->selectDevice(i);
    if (!page->details()) return 1;
    blockOn(page->details()->selectSegment(1));
    save("device-details");
    for (auto *d : {&shelf, &desk, &hall}) d->stop();
    return 0;
}
