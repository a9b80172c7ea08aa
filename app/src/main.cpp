// Start-up: load and check the engine library, start the engine, report its status.
#include "core/async.h"
#include "engine/api/engine_status.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {

QCoro::Task<int> run() {
    co_await gl::initializeEngine();
    const gl::EngineStatus status = co_await gl::getEngineStatus();
    std::printf("GlimmerLoom engine status: %s\n", qPrintable(gl::toString(status)));
    co_await gl::shutdownEngine();
    co_return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("GlimmerLoom"));
    try {
        gl::blockOn(gl::EngineLib::instance().init());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    try {
        return gl::blockOn(run());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(gl::describeException(std::current_exception())));
        return 1;
    }
}
