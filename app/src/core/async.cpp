#include "core/async.h"

#include "engine/engine_errors.h"

#include <cstdio>

namespace gl {

void printDetachedFailure(const QString &what, std::exception_ptr error) {
    const QString text = describeException(error);
    if (what.isEmpty())
        std::fprintf(stderr, "Unhandled error: %s\n", qPrintable(text));
    else
        std::fprintf(stderr, "Unhandled error in %s: %s\n", qPrintable(what), qPrintable(text));
}

} // namespace gl
