// Helpers of the effect editor tests: an active window (so the focus moves as for a
// user) and choosing a drop-down entry as a click on it does.
#pragma once

#include "../library/library_test_support.h"
#include "l10n/app_localizations.h"
#include "widgets/app_dropdown.h"

#include <QTemporaryDir>
#include "../waits.h"

namespace gl::test {

// English texts and the real engine library started on a scratch data directory.
inline void startEnglishEngine(const QTemporaryDir &dataDir) {
    AppLocalizations::setCurrent(QStringLiteral("en"));
    startEngine(dataDir);
}

inline void showActive(HostWindow &w) {
    w.show();
    w.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
}

// Opens a drop-down and chooses its entry `index`.
inline void choose(AppDropDown *dropDown, int index) {
    dropDown->toggleMenu();
    QTRY_VERIFY(dropDown->menu());
    dropDown->menu()->actions().at(index)->trigger();
    if (dropDown->isOpen()) dropDown->toggleMenu();
}

} // namespace gl::test
