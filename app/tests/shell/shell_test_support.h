// Small helpers of the shell tests: an awaitable gate and a scratch data directory.
#pragma once

#include "engine/engine_lib.h"
#include "core/async.h"
#include "core/log.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"

#include "l10n/app_localizations.h"

#include <QApplication>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include "../waits.h"
#include <QLineEdit>
#include <QWidget>

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace gl::test {

// A task that waits until open() (or fails when opened with fail()).
class Gate : public QObject {
    Q_OBJECT
public:
    QCoro::Task<void> wait() {
        QPointer<Gate> self(this);
        if (!opened_) co_await qCoro(this, &Gate::opened);
        if (self && failed_) throw std::runtime_error("gate failed");
    }
    void open() {
        opened_ = true;
        emit opened();
    }
    void fail() {
        failed_ = true;
        open();
    }
    bool isOpen() const { return opened_; }
signals:
    void opened();

private:
    bool opened_ = false;
    bool failed_ = false;
};

// Takes the console lines while it lives, so a test can wait for a reported failure.
struct LogCapture {
    QStringList lines;
    LogCapture() { setLogSink([this](LogLevel, const QString &line) { lines.append(line); }); }
    ~LogCapture() { setLogSink({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    bool has(const QString &part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }
};

// Loads the real engine library once per test process, on a fresh data directory.
inline void initRealEngine(QTemporaryDir &dataDir) {
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    if (!EngineLib::instance().isInitialized()) blockOn(EngineLib::instance().init());
}

// Names a user may give (or a device may send): very long, emoji, right to left.
inline QStringList oddNames() {
    return {QString(5000, QLatin1Char('n')), QString::fromUtf8("\xF0\x9F\x8C\x88\xF0\x9F\x8E\x86 Rainbow ").repeated(30),
            QString::fromUtf8("\xD7\x90\xD7\x95\xD7\xA8 \xD7\xA9\xD7\x9C \xD7\x91\xD7\x95\xD7\xA7\xD7\xA8 ").repeated(30)};
}

// The rows of a data function over oddNames(): columns "name" and "language" (French once,
// whose button texts are longer). The emoji rows are the ones to take pictures of.
inline void addOddNameRows() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("language");
    const QStringList names = oddNames();
    QTest::newRow("5,000 characters") << names[0] << QStringLiteral("en");
    QTest::newRow("emoji") << names[1] << QStringLiteral("en");
    QTest::newRow("right to left") << names[2] << QStringLiteral("en");
    QTest::newRow("emoji, French") << names[1] << QStringLiteral("fr");
}
inline bool isPictureRow(const QString &name) { return name == oddNames()[1]; }

// Why a name shown beside controls is not as it should be (empty: it is): every control whole
// and in the window, the name ending before them, shortened with an ellipsis within its place,
// the whole name its tooltip.
inline QString nameBesideControlsProblem(const QLabel *label, const QList<QWidget *> &controls, const QString &name) {
    if (!label) return QStringLiteral("no label");
    const QRect place(label->mapTo(label->window(), QPoint()), label->size());
    for (const QWidget *c : controls) {
        const QString what = c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
        if (c->width() < c->sizeHint().width() || c->height() < c->minimumSizeHint().height())
            return QStringLiteral("%1 squeezed to %2 x %3").arg(what).arg(c->width()).arg(c->height());
        const QRect at(c->mapTo(c->window(), QPoint()), c->size());
        if (place.intersects(at)) return QStringLiteral("the name runs under %1").arg(what);
        if (!c->window()->rect().contains(at)) return QStringLiteral("%1 pushed out of the window").arg(what);
    }
    const auto *elided = qobject_cast<const ElidedLabel *>(label);
    if (!elided) return QStringLiteral("the name is cut without an ellipsis");
    if (elided->fullText() != name) return QStringLiteral("the label shows another text");
    if (!elided->isElided()) return QStringLiteral("not shortened at width %1").arg(label->width());
    if (QFontMetrics(label->font()).horizontalAdvance(elided->shownText()) > label->contentsRect().width())
        return QStringLiteral("the shown text is wider than the label");
    if (label->toolTip().isEmpty()) return QStringLiteral("no tooltip");
    return {};
}

// The part of `w` that lies under the status box's place in its window (empty: it is clear of it).
inline QRect underStatusBox(const QWidget *w) {
    return QRect(w->mapTo(w->window(), QPoint()), w->size()).intersected(StatusBoxPlace::in(w->window()->size()));
}

// Why `last`, the last row of a list scrolled to its end, does not end clear of the status box's
// reach above the list's foot (empty: it does).
inline QString lastRowProblem(const QAbstractScrollArea *scroll, const QWidget *last) {
    const int gap = scroll->viewport()->height() - last->mapTo(scroll->viewport(), QPoint(0, last->height())).y();
    return gap >= StatusBoxPlace::kReach ? QString() : QStringLiteral("the last row ends %1 above the list's foot").arg(gap);
}

// Why the controls under `root` are not all whole and within reach (empty: they are): a button
// squeezed below its size, two controls drawn over each other, or one cut off where no scroll bar
// reaches the rest. Controls are buttons, labels and text fields that are shown.
inline QString controlsProblem(const QWidget *root) {
    QList<const QWidget *> controls;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
        if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLabel *>(w) || qobject_cast<const QLineEdit *>(w))
            controls.append(w);
    }
    const auto name = [](const QWidget *w) {
        const QString text = qobject_cast<const QAbstractButton *>(w) ? qobject_cast<const QAbstractButton *>(w)->text()
                             : qobject_cast<const QLabel *>(w)        ? qobject_cast<const QLabel *>(w)->text()
                                                                      : QString();
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40));
    };
    const auto inWindow = [](const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint()), w->size()); };
    // What of a widget its holders leave to be seen, in window coordinates.
    const auto seen = [&](const QWidget *w) {
        QRect r = inWindow(w);
        for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) r &= inWindow(p);
        return r & w->window()->rect();
    };
    const auto scrolls = [](const QWidget *w) {
        for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p) return true;
        return false;
    };
    for (const QWidget *c : controls) {
        if (const auto *b = qobject_cast<const QAbstractButton *>(c); b && b->width() < b->sizeHint().width())
            return QStringLiteral("%1 squeezed to %2 of %3").arg(name(c)).arg(c->width()).arg(b->sizeHint().width());
        if (seen(c) != inWindow(c) && !scrolls(c)) return QStringLiteral("%1 cut off").arg(name(c));
    }
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j) {
            const QWidget *a = controls[i], *b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            if (seen(a).intersects(seen(b)))
                return QStringLiteral("%1 over %2").arg(name(a), name(b));
        }
    return {};
}

// GL_SCREENSHOT_DIR (docs/screenshots) makes tests save pictures of the screens they
// drive; set, the application's look is installed as at start (call from initTestCase).
inline QString screenshotDir() { return qEnvironmentVariable("GL_SCREENSHOT_DIR"); }
inline void installLookForScreenshots() {
    if (!screenshotDir().isEmpty()) AppMaterial::install(*qApp);
}
inline void saveScreenshot(QWidget &window, const QString &name) {
    if (screenshotDir().isEmpty()) return;
    // The last layout before the picture (grab paints).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    window.grab().save(QStringLiteral("%1/%2.png").arg(screenshotDir(), name));
}

} // namespace gl::test
