// The local hub on its own, to try the application by hand:
//   gl_local_hub [--port N] [--fault NAME[:ACTION]] [--user EMAIL:PASSWORD[:verified]]
// then start the application with GLIMMERLOOM_HUB_URL=http://127.0.0.1:N.
#include "local_hub.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>

#include <cstdio>

// Options are applied to the hub before it listens, so the first client already meets the chosen
// faults and users. Exit code 2 means an unknown fault name and 1 a port that could not be opened;
// otherwise the code is that of the event loop, which serves the requests.
int main(int argc, char **argv) {
    using Fault = gl::test::LocalHub::Fault;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."), QStringLiteral("port"),
                      QStringLiteral("8090")});
    parser.addOption({QStringLiteral("fault"),
                      QStringLiteral("badRequest, tooMany, serverError, drop, hang, slow, html, huge, invalidJson, "
                                     "textExp; optionally :ACTION (auth-with-password, records, ...)."),
                      QStringLiteral("fault")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("A user to start with."), QStringLiteral("email:password")});
    // Ends the process itself on --help or on an option it does not know, so nothing below runs
    // then.
    parser.process(app);

    gl::test::LocalHub hub;
    const QMap<QString, Fault> faults{{QStringLiteral("badRequest"), Fault::badRequest},
                                      {QStringLiteral("tooMany"), Fault::tooMany},
                                      {QStringLiteral("serverError"), Fault::serverError},
                                      {QStringLiteral("drop"), Fault::drop},
                                      {QStringLiteral("hang"), Fault::hang},
                                      {QStringLiteral("slow"), Fault::slow},
                                      {QStringLiteral("html"), Fault::html},
                                      {QStringLiteral("huge"), Fault::huge},
                                      {QStringLiteral("invalidJson"), Fault::invalidJson},
                                      {QStringLiteral("textExp"), Fault::textExp}};
    // The option may be repeated. "slow:records" delays only that action, while plain "slow"
    // leaves parts.value(1) empty, which setFault takes as all actions.
    for (const QString &f : parser.values(QStringLiteral("fault"))) {
        const QStringList parts = f.split(QLatin1Char(':'));
        if (!faults.contains(parts[0])) {
            std::fprintf(stderr, "unknown fault: %s\n", qPrintable(parts[0]));
            return 2;
        }
        hub.setFault(faults.value(parts[0]), parts.value(1));
    }
    // Set whether or not badRequest was chosen, since that fault answers with this field error.
    hub.setFieldError(QStringLiteral("email"), QStringLiteral("validation_is_email"),
                      QStringLiteral("Must be a valid email address."));
    for (const QString &u : parser.values(QStringLiteral("user"))) {
        const QStringList parts = u.split(QLatin1Char(':'));
        hub.addUser(parts.value(0), parts.value(0).section(QLatin1Char('@'), 0, 0), parts.value(1),
                    parts.value(2) == QLatin1String("verified"));
    }
    if (!hub.listen(quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(QStringLiteral("port"))));
        return 1;
    }
    // Printed from the hub and not from the option, because port 0 lets the system pick the
    // number.
    std::printf("local hub at %s\n", qPrintable(hub.baseUrl()));
    // Output to a pipe is buffered, and exec() does not return while the hub runs, so without the
    // flush a script would wait for the address.
    std::fflush(stdout);
    return app.exec();
}
