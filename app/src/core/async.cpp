/*
 * Turns caught exceptions into log lines: printUnlessEngineFailure drops an EngineCallError and
 * hands any other to printDetachedFailure.
 */
#include "core/async.h"
#include "core/log.h"

#include "engine/engine_errors.h"


namespace gl {

void printDetachedFailure(const QString &what, std::exception_ptr error) {
    const QString text = describeException(error);
    if (what.isEmpty())
        logError(QStringLiteral("Unhandled error: ") + text);
    else
        logError(QStringLiteral("Unhandled error in %1: %2").arg(what, text));
}

void printUnlessEngineFailure(const QString &what, std::exception_ptr error) {
    try {
        // An exception_ptr hides its type, so it is rethrown for the catch clauses to sort; it
        // must not be null.
        std::rethrow_exception(error);
    } catch (const EngineCallError &) {
        // The engine's own refusal: the caller has shown it already.
    } catch (...) {
        printDetachedFailure(what, error);
    }
}

} // namespace gl
