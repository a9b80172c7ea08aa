// A host that does not hold its guard (a hook of the host built for tests only): the engine
// learns of its death from its socket and pidfd alone, later, and tells the deaths apart as well.
#include "host_deaths.hpp"

#include <cstdlib>

namespace {

TEST(HostRecovery, AHostWithoutItsGuardIsStillNoticedAndBlamedAsItDied) {
    // Before the first effect: every host this process starts is the one with the hook.
    ASSERT_EQ(::setenv("GLIMMERLOOM_EFFECT_HOST", GL_EFFECT_HOST_WITH_HOOKS, 1), 0);
    ASSERT_EQ(::setenv("GL_TEST_HOST_UNGUARDED", "1", 1), 0);
    gltest::host::expectDeathsToldApart();
}

} // namespace
