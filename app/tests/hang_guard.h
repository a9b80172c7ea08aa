// The first include of every application test source that waits: one generous time-out for each
// wait, which only ends a test that hangs (docs/test-waiting.md). Qt's QTRY_* give up after 5 s; on a
// busy 2-core machine a page over the real engine can take longer than that.
#pragma once

#include <QTest>

namespace gl::test {
inline constexpr int kHangGuardMs = 60000;
} // namespace gl::test

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ::gl::test::kHangGuardMs)
#define QTRY_VERIFY2(expr, messageExpression) \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, ::gl::test::kHangGuardMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ::gl::test::kHangGuardMs)
