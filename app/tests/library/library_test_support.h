// Helpers of the library tests: a window with the frame's guard service and a dialog
// host, and real clicks on the buttons of the dialog on top.
#pragma once

#include "data/app_nav.h"
#include "core/async.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QTemporaryDir>
#include "../waits.h"
#include <QVBoxLayout>

namespace gl::test {

// The real engine library on a scratch data directory.
inline void startEngine(const QTemporaryDir &dataDir) {
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    blockOn(EngineLib::instance().init());
    blockOn(initializeEngine());
}

struct HostWindow {
    QWidget window;
    AppNavigation *nav;
    OverlayHost *host;

    explicit HostWindow(QSize size = QSize(1100, 700)) {
        nav = new AppNavigation(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(&window);
        layout->addWidget(host);
        window.resize(size);
    }
    void show() {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // The dialog on top, if any.
    AppDialogFrame *dialog() const {
        AppDialogFrame *top = nullptr;
        for (AppDialogFrame *frame : window.findChildren<AppDialogFrame *>())
            if (!frame->isClosing()) top = frame;
        return top;
    }
    int openDialogs() const {
        int n = 0;
        for (AppDialogFrame *frame : window.findChildren<AppDialogFrame *>())
            if (!frame->isClosing()) ++n;
        return n;
    }
    // Every text of the dialog on top, joined by new lines.
    QString dialogText() const {
        QStringList texts;
        if (AppDialogFrame *frame = dialog())
            for (QLabel *label : frame->findChildren<QLabel *>()) texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }
};

inline void click(QWidget *widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// Clicks the button labelled `label` in the dialog on top; false when there is none.
inline bool clickDialogButton(const HostWindow &w, const QString &label) {
    AppDialogFrame *frame = w.dialog();
    if (!frame) return false;
    for (AppButton *button : frame->findChildren<AppButton *>())
        if (button->text() == label && button->isVisible()) {
            click(button);
            return true;
        }
    return false;
}

} // namespace gl::test
