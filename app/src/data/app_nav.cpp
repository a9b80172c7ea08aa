#include "data/app_nav.h"

#include "core/services.h"

namespace gl {

QCoro::Task<bool> AppNavigation::requestNavigation() {
    emit navigationRequested();
    // Copied: the guard may clear or replace itself while it runs.
    Guard guard = onNavigationRequest;
    if (!guard) co_return true;
    const std::optional<bool> answer = co_await guard();
    co_return answer.value_or(true);
}

AppNavigation &AppNavigation::of(const QObject *from) { return requireService<AppNavigation>(from); }

} // namespace gl
