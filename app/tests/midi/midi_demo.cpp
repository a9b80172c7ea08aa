// Pictures of the MIDI tab with a port and two bindings, the add-ports dialog and the
// add-binding dialog with a learnt button, against the real engine library on JACK.
// Usage: gl_midi_demo --lang en|fr --out DIR (with GL_TEST_JACK_SERVER set).
#include "midi_test_support.h"

#include "data/app_nav.h"
#include "l10n/app_localizations.h"
#include "pages/settings/add_midi_binding_dialog.h"
#include "pages/settings/add_midi_ports_dialog.h"
#include "pages/settings/midi_page.h"
#include "pages/settings/settings.h"
#include "theme/app_theme.h"
#include "widgets/app_tabs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

using namespace gl;

namespace {

// Runs the event loop until done() or 5 s.
bool waitFor(const std::function<bool()> &done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass, then the condition is asked again, so a change that arrives in the last
    // moment still counts. done() therefore runs at least twice and must bear being repeated.
    QCoreApplication::processEvents();
    return done();
}

bool save(QWidget &window, const QString &path) {
    // The last layout before the picture (grab paints).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The target directory has to exist, as QPixmap::save creates none.
    if (window.grab().save(path)) return true;
    std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QString lang = QStringLiteral("en"), out = QStringLiteral("docs/screenshots");
    const QStringList args = app.arguments();
    // Stops one short of the end so that a flag always has a value after it. With "--lang fr
    // --out", the first pass takes "fr" and moves i to 2, the loop then ends at 3, and the lone
    // --out is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--lang")) lang = args[++i];
        else if (args[i] == QLatin1String("--out")) out = args[++i];
    }
    if (test::jackServer().isEmpty()) {
        std::fprintf(stderr, "set GL_TEST_JACK_SERVER to a running JACK server\n");
        return 1;
    }
    // Look and language are set before the first widget is built, so every picture has both.
    AppMaterial::install(app);
    AppLocalizations::setCurrent(lang);
    QTemporaryDir data;
    test::startEngineOnJack(data);

    test::VirtualPort launchpad(QStringLiteral("Launchpad Mini"), QStringLiteral("MIDI 1"));
    test::VirtualPort keystation(QStringLiteral("Keystation 49"), QStringLiteral("MIDI 1"));
    test::VirtualPort nano(QStringLiteral("nanoKONTROL2"), QStringLiteral("MIDI 1"));
    test::clearMidiAndScenes();
    const int64_t intro = test::storeScene(QStringLiteral("Intro"));
    const int64_t drop = test::storeScene(QStringLiteral("Drop"));
    const int64_t chorus = test::storeScene(QStringLiteral("Chorus"));
    // Only this port is connected; the other two remain for the add-ports dialog, which is
    // expected to list 2 rows.
    blockOn(launchpad.id().connect());
    // Channels count from 0 here: 9 is what the status byte 0x99 carries and what the dialog shows
    // as channel 10.
    blockOn(MidiBinding(MidiEvent(launchpad.id(), 9, 36), MidiAction_ActivateScene{drop}).add());
    blockOn(MidiBinding(MidiEvent(launchpad.id(), 9, 38), MidiAction_ActivateScene{chorus}).add());

    test::HostWindow w(QSize(1000, 620));
    new AppNavigation(&w.window);
    auto *settings = new Settings(w.host);
    w.host->pushPage(settings);
    if (!QTest::qWaitForWindowExposed(&w.window)) return 1;
    QWidget *midiTab = settings->tabBar()->tabWidget(Settings::midiTab);
    QTest::mouseClick(midiTab, Qt::LeftButton, {}, midiTab->rect().center());
    MidiPage *page = nullptr;
    // The page is looked up anew on each poll, as it may not be there yet. Two rows are the
    // bindings to Drop and Chorus.
    bool ok = waitFor([&] {
        page = qobject_cast<MidiPage *>(settings->tabView()->currentPage());
        return page && page->portBindings()->scenesLoaded() && page->portBindings()->rowCount() == 2;
    });
    ok = ok && save(w.window, out + QStringLiteral("/midi-tab-%1.png").arg(lang));

    page->addMidiPorts();
    AddMidiPortsDialog *ports = nullptr;
    ok = ok && waitFor([&] { return (ports = w.dialog<AddMidiPortsDialog>()) && ports->rowCount() == 2; });
    // One port ticked and one not, so the picture shows both states.
    if (ok) ports->row(1)->toggle();
    ok = ok && save(w.window, out + QStringLiteral("/midi-add-ports-%1.png").arg(lang));
    if (ports) QTest::mouseClick(ports->cancelButton(), Qt::LeftButton);
    // The first dialog must be gone before the next one opens, or it could show up in the last
    // picture.
    ok = ok && waitFor([&] { return !w.dialog<AddMidiPortsDialog>(); });

    detach(showAddMidiBindingDialog(w.host, MidiAction_ActivateScene{intro}));
    AddMidiBindingDialog *learn = w.dialog<AddMidiBindingDialog>();
    ok = ok && learn && waitFor([&] {
             // Played again on each poll, so a note sent before the dialog listens does no harm.
             // Note 36 on this channel is already bound to Drop, so learning it for Intro yields a
             // replaced action and the picture includes the warning.
             launchpad.send({0x99, 36, 100});
             return learn->replacedAction().has_value();
         });
    ok = ok && save(w.window, out + QStringLiteral("/midi-add-binding-%1.png").arg(lang));
    blockOn(shutdownEngine());
    return ok ? 0 : 1;
}
