/*
 * Drives the dialog layer through real, shown windows: the frame's size and place, modality, the
 * alert, the text prompt and the file import. A typical test builds a Window, opens a dialog from
 * its page and reaches the live widgets through frame() or by button text. Where a dialog's result
 * matters, track() parks it in a shared Pending, which the test polls with the QTRY_ macros so
 * that the event loop runs meanwhile. The language is global state: tests that match English texts
 * rely on initTestCase(), and tests that switch it put English back as their last step.
 */
#include "../shell/shell_test_support.h"
#include "core/async.h"
#include "l10n/app_localizations.h"
#include "widgets/app_dialog.h"
#include "widgets/app_import_dialog.h"
#include "widgets/overlay_host.h"

#include <QAbstractTextDocumentLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include "../waits.h"
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace gl;

namespace {

// A window whose whole area is the dialog layer's host, with one page as the caller.
struct Window {
    QWidget root;
    // A child of root, which deletes it when the Window goes out of scope.
    OverlayHost *host;
    QWidget *page;
    explicit Window(QSize size = {1200, 800}) {
        root.resize(size);
        host = new OverlayHost(&root);
        // No layout binds the host to root, so its area is set by hand; sizeFollowsWindow() later
        // resizes the host alone.
        host->setGeometry(QRect(QPoint(), size));
        page = new QWidget;
        host->pushPage(page);
        root.show();
        // Focus, geometry and clicks are checked against a window that is really on screen, so
        // construction blocks until it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&root));
    }
    // Looks up the last entry of openDialogs() afresh at each call, and gives null when none is
    // open. Once a second dialog has opened, the same call gives the newer one, so a frame needed
    // later must be kept in a variable.
    AppDialogFrame *frame() const {
        const auto dialogs = host->openDialogs();
        return dialogs.isEmpty() ? nullptr : dialogs.last()->findChild<AppDialogFrame *>();
    }
};

// Left-to-right texts of the buttons of the last DialogButtons row in a widget.
QStringList buttonRow(QWidget *in) {
    auto rows = in->findChildren<DialogButtons *>();
    if (rows.isEmpty()) return {};
    auto buttons = rows.last()->findChildren<AppButton *>();
    // findChildren follows the object tree, not the screen. Sorting by x gives the order a user
    // reads, but only once the row has been laid out; before that the positions say nothing.
    std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
    QStringList out;
    for (auto *b : buttons) out << b->text();
    return out;
}

// Matches the whole text, so the caller must pass it in the language the dialog was built with.
// Gives the first match, or null if there is none.
AppButton *buttonNamed(QWidget *in, const QString &text) {
    for (auto *b : in->findChildren<AppButton *>())
        if (b->text() == text) return b;
    return nullptr;
}

// Where a coroutine's result lands, shared by the test and the wrapper in track(). Many dialogs
// give an optional themselves, so value is then an optional in an optional: the outer one is
// filled when the task ends, the inner one stays empty when the dialog closed without a result.
template <typename T>
struct Pending {
    std::optional<T> value;
    // Set after value, so a test that sees it true may read value.
    bool done = false;
};

template <typename T>
void track(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out) {
    // The lambda captures nothing and takes the task and the target as parameters. Parameters are
    // moved into the coroutine's own frame, while captures would die with this temporary lambda at
    // the end of the statement, long before the dialog closes. The shared pointer keeps the
    // Pending alive even if the test has returned by then. A task that throws leaves done false.
    detach([](QCoro::Task<T> t, std::shared_ptr<Pending<T>> o) -> QCoro::Task<void> {
        o->value = co_await std::move(t);
        o->done = true;
    }(std::move(task), out));
}

// Suspends only the calling coroutine, not the thread: the timer lives in the coroutine's frame
// and resumes it from the event loop.
QCoro::Task<void> sleep(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

// A slot whose name ends in _data supplies the rows for the slot named without it, which Qt Test
// then runs once per row.
class TstKitDialogs : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. English is fixed here so that the literal button texts
    // below match whatever the system's own language is.
    void initTestCase() {
        AppLocalizations::setCurrent("en");
        test::installLookForScreenshots();
    }
    void dialogSize_data();
    void dialogSize();
    void sizeFollowsWindow();
    void opensOnTheOutermostHost();
    void modalAgainstEscapeAndOutsideClicks();
    void buttonsStandReversed();
    void alertButtonOrder_data();
    void alertButtonOrder();
    void alertCloseGivesNoResult();
    void alertWaitsForAction();
    void failingActionKeepsAlertOpen();
    void textInputHeights_data();
    void textInputHeights();
    void textInputSubmitAndEnter();
    void textInputCancel();
    void importThreeFilesOneFails();
    void importSelectionCancelled();
    void importSelectionFails();
    void importSkipAllFrench();
    void importErrorIsWhollyReadable_data();
    void importErrorIsWhollyReadable();
};

void TstKitDialogs::dialogSize_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("widthFactor");  // < 0: absent
    QTest::addColumn<double>("heightFactor"); // < 0: absent
    QTest::addColumn<QSize>("box");
    QTest::newRow("defaults") << 300.0 << 200.0 << -1.0 << -1.0 << QSize(300, 200);
    QTest::newRow("fixed") << 420.0 << 260.0 << -1.0 << -1.0 << QSize(420, 260);
    // One factor alone changes nothing: the fixed 300 × 200 stands until both are given.
    QTest::newRow("width factor alone is ignored") << 300.0 << 200.0 << 0.5 << -1.0 << QSize(300, 200);
    QTest::newRow("height factor alone is ignored") << 300.0 << 200.0 << -1.0 << 0.5 << QSize(300, 200);
    // Taken from the 1200 × 800 host: 1200 × 0.5 = 600 and 800 × 0.25 = 200. The height equals the
    // fixed one, so it is the width that shows the factors at work.
    QTest::newRow("both factors") << 300.0 << 200.0 << 0.5 << 0.25 << QSize(600, 200);
}

void TstKitDialogs::dialogSize() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, widthFactor);
    QFETCH(double, heightFactor);
    QFETCH(QSize, box);
    Window w;
    // Both factors start as empty optionals and are filled below only for rows without the
    // negative marker, so "absent" reaches the dialog as absent and not as a number.
    AppDialogSize size{width, height, {}, {}};
    if (widthFactor >= 0) size.widthFactor = widthFactor;
    if (heightFactor >= 0) size.heightFactor = heightFactor;
    auto *content = new QWidget;
    AppDialogFrame *frame = openAppDialog(w.page, content, size);
    QCOMPARE(content->size(), box);
    QCOMPARE(frame->size(), box);
    // Centred in the window.
    QTRY_COMPARE(frame->mapTo(&w.root, QPoint()), QPoint((1200 - box.width()) / 2, (800 - box.height()) / 2));
}

// Puts a second host inside the first and opens the dialog from a page of the inner one. The
// dialog must land on the outer host, so that it covers the whole window and not just the nested
// area.
void TstKitDialogs::opensOnTheOutermostHost() {
    Window w;
    auto *inner = new OverlayHost;
    w.host->replacePages(inner);
    auto *page = new QWidget;
    inner->pushPage(page);
    openAppDialog(page, new QWidget);
    QCOMPARE(w.host->openDialogs().size(), 1);
    QCOMPARE(inner->openDialogs().size(), 0);
}

void TstKitDialogs::sizeFollowsWindow() {
    Window w;
    auto *content = new QWidget;
    openAppDialog(w.page, content, AppDialogSize{300, 200, 0.5, 0.5});
    QCOMPARE(content->size(), QSize(600, 400));
    // The dialog is already open, so the factors have to be applied again: 1000 × 0.5 = 500 and
    // 600 × 0.5 = 300. The check below does not wait, so the new size must reach the content
    // within the resize itself.
    w.host->resize(1000, 600);
    QCOMPARE(content->size(), QSize(500, 300));
}

void TstKitDialogs::modalAgainstEscapeAndOutsideClicks() {
    Window w;
    auto pending = std::make_shared<Pending<std::optional<QVariant>>>();
    track(showAppDialog(w.page, new QWidget), pending);
    // value(0) gives null on an empty list where an index would assert, so a dialog that failed to
    // open is reported by the next line.
    QWidget *barrier = w.host->openDialogs().value(0);
    QVERIFY(barrier);
    // The corner of the barrier, well away from the centred box.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(barrier, Qt::Key_Escape);
    // Escape goes to the barrier and to the frame, since a key press may arrive at either.
    QTest::keyClick(w.frame(), Qt::Key_Escape);
    // A dialog can be on its way out and still be listed by the host, so the flag is checked
    // besides the list.
    QVERIFY(!w.frame()->isClosing());
    QCOMPARE(w.host->openDialogs().size(), 1);
    QVERIFY(!pending->done);
    // Its own close gives the value.
    w.frame()->close(QVariant(7));
    QTRY_VERIFY(pending->done);
    // The arrow opens the Pending's optional (the task ended), value() the dialog's own (it closed
    // with a value).
    QCOMPARE(pending->value->value().toInt(), 7);
    QTRY_COMPARE(w.host->openDialogs().size(), 0);
}

// The list runs from first to last, but the row places it from right to left: the first button
// given ends at the right edge.
void TstKitDialogs::buttonsStandReversed() {
    QWidget holder;
    auto *a = new AppButton("first", [] {});
    auto *b = new AppButton("second", [] {});
    auto *c = new AppButton("third", [] {});
    auto *row = new DialogButtons({a, b, c}, &holder);
    holder.resize(400, 35);
    row->resize(400, 35);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    QCOMPARE(row->height(), 35);
    QVERIFY(c->x() < b->x());
    QVERIFY(b->x() < a->x());
    // QRect::right() is x + width - 1, so the edge of a row 400 wide reads 399.
    QCOMPARE(a->geometry().right(), 399); // right-aligned
}

// Each row lists the texts from left to right, as buttonRow() reads them. Cancel joins as soon as
// there is one action; with no action a lone Close takes its place.
void TstKitDialogs::alertButtonOrder_data() {
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("secondary");
    QTest::addColumn<QStringList>("row");
    QTest::newRow("both") << true << true << QStringList{"Save", "Don't Save", "Cancel"};
    QTest::newRow("primary only") << true << false << QStringList{"Save", "Cancel"};
    QTest::newRow("secondary only") << false << true << QStringList{"Don't Save", "Cancel"};
    QTest::newRow("none") << false << false << QStringList{"Close"};
}

void TstKitDialogs::alertButtonOrder() {
    QFETCH(bool, primary);
    QFETCH(bool, secondary);
    QFETCH(QStringList, row);
    Window w;
    std::optional<AppAlertAction> p, s;
    if (primary) p = AppAlertAction{"Save", AppButtonStyle::primary, []() -> QCoro::Task<void> { co_return; }};
    if (secondary) s = AppAlertAction{"Don't Save", AppButtonStyle::secondary, []() -> QCoro::Task<void> { co_return; }};
    // QCoro tasks start running at the call, so the dialog is already open when this returns and
    // can be examined on the next line. Its result is not needed, and it is still open when the
    // test ends.
    detach(showAppAlertDialog(w.page, QStringLiteral("Do you want to save your changes?"), "Unsaved Changes", 150, p, s));
    AppDialogFrame *frame = w.frame();
    QVERIFY(frame);
    QCOMPARE(frame->size(), QSize(300, 150));
    QCOMPARE(buttonRow(frame), row);
}

void TstKitDialogs::alertCloseGivesNoResult() {
    Window w;
    auto pending = std::make_shared<Pending<std::optional<AppAlertResult>>>();
    track(showAppAlertDialog(w.page, QStringLiteral("Nothing to do"), "Note"), pending);
    QTest::mouseClick(buttonNamed(w.frame(), "Close"), Qt::LeftButton);
    QTRY_VERIFY(pending->done);
    // Asks the inner optional: the task did end, but Close stands for no decision and so gives no
    // AppAlertResult at all.
    QVERIFY(!pending->value->has_value());

    // Cancel, in contrast, gives cancel.
    auto second = std::make_shared<Pending<std::optional<AppAlertResult>>>();
    track(showAppAlertDialog(w.page, QStringLiteral("Delete?"), "Delete", 150,
                             AppAlertAction{"Delete", AppButtonStyle::destructive, []() -> QCoro::Task<void> { co_return; }}),
          second);
    // The first alert may still be closing, and frame() would then give that one. Clicking has to
    // wait until the last frame is one that is not on its way out.
    QTRY_VERIFY(w.frame() && !w.frame()->isClosing());
    QTest::mouseClick(buttonNamed(w.frame(), "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(second->done);
    QCOMPARE(second->value->value(), AppAlertResult::cancel);
}

// The alert must stay open while its action is suspended and swallow further presses, then close
// with the result of the button pressed first.
void TstKitDialogs::alertWaitsForAction() {
    Window w;
    int calls = 0;
    bool actionDone = false;
    auto pending = std::make_shared<Pending<std::optional<AppAlertResult>>>();
    track(showAppAlertDialog(w.page, QStringLiteral("Save?"), "Unsaved Changes", 150,
                             AppAlertAction{"Save", AppButtonStyle::primary,
                                            [&]() -> QCoro::Task<void> {
                                                ++calls;
                                                // Leaves time for the clicks and checks below to
                                                // happen while the action is still running.
                                                co_await sleep(80);
                                                actionDone = true;
                                            }},
                             AppAlertAction{"Don't Save", AppButtonStyle::secondary, []() -> QCoro::Task<void> { co_return; }}),
          pending);
    AppDialogFrame *frame = w.frame();
    QTest::mouseClick(buttonNamed(frame, "Save"), Qt::LeftButton);
    QTest::mouseClick(buttonNamed(frame, "Save"), Qt::LeftButton); // pressed twice while running
    QTest::mouseClick(buttonNamed(frame, "Cancel"), Qt::LeftButton); // ignored while running
    // Read without waiting: the action starts within the click itself, and the second press must
    // not start another.
    QCOMPARE(calls, 1);
    QVERIFY(!actionDone); // still running
    QVERIFY(!frame->isClosing());
    QVERIFY(!pending->done);
    QCOMPARE(w.host->openDialogs().size(), 1);
    QTRY_VERIFY(pending->done);
    QVERIFY(actionDone);
    // Counted again after the end, because a press that had been held back during the run would
    // show up only now.
    QCOMPARE(calls, 1);
    QCOMPARE(pending->value->value(), AppAlertResult::primary);
}

// An action that throws is logged and leaves the alert open, with its buttons working again, so
// the user can retry or give up.
void TstKitDialogs::failingActionKeepsAlertOpen() {
    Window w;
    auto pending = std::make_shared<Pending<std::optional<AppAlertResult>>>();
    int calls = 0;
    track(showAppAlertDialog(w.page, QStringLiteral("Delete?"), "Delete", 150,
                             AppAlertAction{"Delete", AppButtonStyle::destructive,
                                            [&]() -> QCoro::Task<void> {
                                                ++calls;
                                                throw std::runtime_error("disk full");
                                                // Not reached, but a coroutine keyword has to stand
                                                // in the body to make the lambda a coroutine.
                                                // Without it the exception would leave the plain
                                                // call instead of being carried by the task.
                                                co_return;
                                            }}),
          pending);
    // Must exist before the click, or the message could be logged unseen.
    test::LogCapture log;
    QTest::mouseClick(buttonNamed(w.frame(), "Delete"), Qt::LeftButton);
    // Waiting for the log line also makes sure the failure has been dealt with before the state of
    // the dialog is checked.
    QTRY_VERIFY(log.has(QStringLiteral("Unhandled error in alert action: disk full")));
    QCOMPARE(calls, 1);
    QVERIFY(!w.frame()->isClosing());
    QVERIFY(!pending->done);
    QCOMPARE(w.host->openDialogs().size(), 1);
    // It can be tried again, and Cancel still works.
    QTest::mouseClick(buttonNamed(w.frame(), "Delete"), Qt::LeftButton);
    QTRY_COMPARE(calls, 2);
    QTest::mouseClick(buttonNamed(w.frame(), "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(pending->done);
    QCOMPARE(pending->value->value(), AppAlertResult::cancel);
}

void TstKitDialogs::textInputHeights_data() {
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QSize>("box");
    QTest::newRow("one line") << 1 << QSize(300, 150);
    // Two more lines make the box 70 higher; the width stays the same.
    QTest::newRow("three lines") << 3 << QSize(300, 220);
}

void TstKitDialogs::textInputHeights() {
    QFETCH(int, maxLines);
    QFETCH(QSize, box);
    Window w;
    TextInputOptions options;
    options.maxLines = maxLines;
    detach(showTextInputDialog(w.page, "Create", "New Effect", options));
    // Read at once, so the frame must have its final size as soon as the call returns.
    QCOMPARE(w.frame()->size(), box);
}

void TstKitDialogs::textInputSubmitAndEnter() {
    Window w;
    auto pending = std::make_shared<Pending<std::optional<QString>>>();
    track(showTextInputDialog(w.page, "Create", "New Effect", TextInputOptions{"Name", 1, 300, {}}), pending);
    auto *dialog = w.frame()->findChild<TextInputDialog *>();
    QVERIFY(dialog);
    QLineEdit *edit = dialog->textBox()->lineEdit();
    // The focus may arrive a little after opening, hence the wait. root.focusWidget() is asked and
    // not the application, because it names the focus child even if the window system has not made
    // the window active.
    QTRY_COMPARE(w.root.focusWidget(), edit);
    QVERIFY(edit->text().isEmpty());
    QCOMPARE(edit->placeholderText(), QStringLiteral("Name"));
    QVERIFY(!dialog->submitButton()->isEnabled());
    QCOMPARE(buttonRow(dialog), (QStringList{"Create", "Cancel"}));

    // Return does not pass through the disabled button, so the rule that empty text cannot be
    // submitted is checked for it separately.
    QTest::keyClick(edit, Qt::Key_Return); // empty: nothing
    QVERIFY(!w.frame()->isClosing());
    QVERIFY(!pending->done);

    QTest::keyClicks(edit, " ");
    QVERIFY(dialog->submitButton()->isEnabled()); // a blank counts as text
    QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(!dialog->submitButton()->isEnabled());
    QTest::keyClicks(edit, " My Mix ");
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(pending->done);
    QCOMPARE(*pending->value, std::optional<QString>(QStringLiteral(" My Mix "))); // exactly as typed
    QTRY_COMPARE(w.host->openDialogs().size(), 0);
}

void TstKitDialogs::textInputCancel() {
    Window w;
    auto pending = std::make_shared<Pending<std::optional<QString>>>();
    track(showTextInputDialog(w.page, "Rename", "Rename"), pending);
    auto *dialog = w.frame()->findChild<TextInputDialog *>();
    // Something is typed first, so that the empty result below shows that Cancel discards the
    // text.
    QTest::keyClicks(dialog->textBox()->lineEdit(), "abc");
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_COMPARE(w.host->openDialogs().size(), 0);
    QTRY_VERIFY(pending->done);
    QCOMPARE(*pending->value, std::optional<QString>());
}

// Traces one run: the first file starts at progress 0, the second at 1/3 and fails, the run halts
// until Skip is pressed, the third starts at 2/3, and the summary counts the two that succeeded.
void TstKitDialogs::importThreeFilesOneFails() {
    Window w;
    struct Seen {
        QString path, line;
        double progress;
    };
    QList<Seen> seen;
    auto pending = std::make_shared<Pending<std::optional<int>>>();
    // The callback's contract: no value means the file was imported, a text is the reason it was
    // not.
    auto importFile = [&](QString path) -> QCoro::Task<std::optional<QString>> {
        auto *d = w.frame()->findChild<AppImportDialog *>();
        // Recorded before the first suspension, so it shows what the dialog displays at the moment
        // this file's import begins.
        seen << Seen{path, d->progressText(), d->progress()};
        co_await sleep(5);
        if (path.endsWith("b.effect")) co_return QStringLiteral("bad header");
        co_return std::nullopt;
    };
    auto select = []() -> QCoro::Task<std::optional<QStringList>> {
        // Holds the selection back so that the test can look at the dialog before any file is
        // known: a title, and no buttons yet.
        co_await sleep(5);
        co_return QStringList{"/x/a.effect", "/x/b.effect", "/x/c.effect"};
    };
    track(showAppImportDialog(w.page, importFile, select), pending);
    QCOMPARE(w.frame()->size(), QSize(200, 200));
    auto *d = w.frame()->findChild<AppImportDialog *>();
    QCOMPARE(d->titleText(), QStringLiteral("Importing Files"));
    QVERIFY(d->buttons().isEmpty());

    QTRY_COMPARE(d->phase(), AppImportDialog::Phase::showError);
    // Two, not three: the import must not go on to the next file while the error waits for an
    // answer.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].line, QStringLiteral("Importing file 1 of 3"));
    QCOMPARE(seen[0].progress, 0.0);
    QCOMPARE(seen[1].line, QStringLiteral("Importing file 2 of 3"));
    // Progress counts the files dealt with before this one, not the current one: 1 of 3.
    QCOMPARE(seen[1].progress, 1.0 / 3);
    QCOMPARE(d->messageText(), QStringLiteral("Error importing /x/b.effect: bad header"));
    QCOMPARE(buttonRow(d), (QStringList{"Skip", "Cancel"}));

    QTest::mouseClick(buttonNamed(d, "Skip"), Qt::LeftButton);
    QTRY_COMPARE(d->phase(), AppImportDialog::Phase::finished);
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[2].line, QStringLiteral("Importing file 3 of 3"));
    // The skipped file counts towards the progress, 2 of 3, but not towards the files reported as
    // imported.
    QCOMPARE(seen[2].progress, 2.0 / 3);
    QCOMPARE(d->titleText(), QStringLiteral("Import Complete"));
    QCOMPARE(d->messageText(), QStringLiteral("2 files imported."));
    QCOMPARE(buttonRow(d), QStringList{"Finish"});
    auto *finish = buttonNamed(d, "Finish");
    QTest::mouseClick(finish, Qt::LeftButton);
    QTRY_VERIFY(pending->done);
    QCOMPARE(*pending->value, std::optional<int>(2));
    QTRY_COMPARE(w.host->openDialogs().size(), 0);
}

void TstKitDialogs::importSelectionCancelled() {
    Window w;
    int imports = 0;
    // Two ways of choosing nothing: no selection at all, and a selection with no files in it. Both
    // must close the dialog without a number and without calling the import callback.
    for (std::optional<QStringList> selection : {std::optional<QStringList>(), std::optional<QStringList>(QStringList{})}) {
        auto pending = std::make_shared<Pending<std::optional<int>>>();
        track(showAppImportDialog(
                  w.page,
                  [&](QString) -> QCoro::Task<std::optional<QString>> {
                      ++imports;
                      co_return std::nullopt;
                  },
                  [selection]() -> QCoro::Task<std::optional<QStringList>> { co_return selection; }),
              pending);
        QTRY_COMPARE(w.host->openDialogs().size(), 0);
        QTRY_VERIFY(pending->done);
        QCOMPARE(*pending->value, std::optional<int>()); // not finished
    }
    QCOMPARE(imports, 0);
}

void TstKitDialogs::importSelectionFails() {
    for (const QString &button : {QStringLiteral("Skip"), QStringLiteral("Cancel")}) {
        Window w;
        auto pending = std::make_shared<Pending<std::optional<int>>>();
        track(showAppImportDialog(
                  w.page, [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                  []() -> QCoro::Task<std::optional<QStringList>> {
                      throw std::runtime_error("no portal");
                      co_return std::nullopt;
                  }),
              pending);
        auto *d = w.frame()->findChild<AppImportDialog *>();
        QTRY_COMPARE(d->phase(), AppImportDialog::Phase::showError);
        QCOMPARE(d->messageText(), QStringLiteral("Error selecting files: no portal"));
        QTest::mouseClick(buttonNamed(d, button), Qt::LeftButton);
        // Skip passes over the failed selection to a summary with the dialog still open; Cancel
        // closes it outright.
        if (button == QLatin1String("Skip")) {
            QTRY_COMPARE(d->phase(), AppImportDialog::Phase::finished);
            QCOMPARE(d->messageText(), QStringLiteral("No files imported."));
        } else {
            QTRY_COMPARE(w.host->openDialogs().size(), 0);
            QTRY_VERIFY(pending->done);
        }
        // After Skip the task still waits for the summary to be closed; after Cancel it has ended
        // without a value. The condition covers both.
        QVERIFY(!pending->done || !pending->value->has_value()); // not finished
    }
}

void TstKitDialogs::importSkipAllFrench() {
    // Set before the dialog opens, so that it takes its texts from the French table.
    AppLocalizations::setCurrent("fr");
    Window w;
    detach(showAppImportDialog(
        w.page,
        [](QString path) -> QCoro::Task<std::optional<QString>> {
            // One file fails by throwing, the other by returning a reason, to cover both ways an
            // import can go wrong.
            if (path == "/y/two") throw std::runtime_error("boom");
            co_return QStringLiteral("illisible");
        },
        []() -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{"/y/one", "/y/two"}; }));
    auto *d = w.frame()->findChild<AppImportDialog *>();
    QTRY_COMPARE(d->phase(), AppImportDialog::Phase::showError);
    QCOMPARE(d->titleText(), QString::fromUtf8("Importation des fichiers"));
    QCOMPARE(d->messageText(), QString::fromUtf8("Erreur lors de l'importation de /y/one : illisible"));
    QCOMPARE(buttonRow(d), (QStringList{"Passer", "Annuler"}));
    QTest::mouseClick(buttonNamed(d, "Passer"), Qt::LeftButton);
    // The phase is showError before and after the click, so the wait is on the message, which
    // changes only when the second file has failed. A thrown error gets a prefix that stays in
    // English here.
    QTRY_COMPARE(d->messageText(), QString::fromUtf8("Erreur lors de l'importation de /y/two : Unexpected error: boom"));
    QTest::mouseClick(buttonNamed(d, "Passer"), Qt::LeftButton);
    QTRY_COMPARE(d->phase(), AppImportDialog::Phase::finished);
    QCOMPARE(d->messageText(), QString::fromUtf8("Aucun fichier importé."));
    QCOMPARE(d->titleText(), QString::fromUtf8("Importation terminée"));
    AppLocalizations::setCurrent("en");
}

void TstKitDialogs::importErrorIsWhollyReadable_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("path");
    const QString ordinary = QStringLiteral("/home/someone/Documents/Lighting/Downloads/not an effect.txt");
    for (const char *language : {"en", "fr"}) {
        QTest::addRow("%s, ordinary path", language) << QString::fromLatin1(language) << ordinary;
        // 300 letters without a blank leave word wrapping no place to break, so the text fits only
        // if lines may also break inside a word.
        QTest::addRow("%s, one long name", language)
            << QString::fromLatin1(language) << QStringLiteral("/tmp/") + QString(300, QLatin1Char('x')) + QStringLiteral(".txt");
    }
}

// In the 200 × 200 box, the reason after the path (or two) can be read to its end: the text
// wraps within the width and scrolls down to its last line.
void TstKitDialogs::importErrorIsWhollyReadable() {
    QFETCH(QString, language);
    QFETCH(QString, path);
    AppLocalizations::setCurrent(language);
    Window w;
    // The reason repeats the path, so the message carries it twice: "Error importing <path>:
    // <path> is not an effect file".
    const QString reason = path + QStringLiteral(" is not an effect file");
    detach(showAppImportDialog(
        w.page, [reason](QString) -> QCoro::Task<std::optional<QString>> { co_return reason; },
        [path]() -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{path}; }));
    auto *d = w.frame()->findChild<AppImportDialog *>();
    QTRY_COMPARE(d->phase(), AppImportDialog::Phase::showError);
    QCOMPARE(w.frame()->size(), QSize(200, 200));
    auto *message = d->findChild<QPlainTextEdit *>(QStringLiteral("message"));
    QVERIFY(message);
    QTRY_VERIFY(message->isVisible());
    QCOMPARE(message->toPlainText(), d->messageText());
    QVERIFY(d->messageText().endsWith(QStringLiteral("is not an effect file")));
    // The message box, moved into the frame's coordinates, must lie wholly inside the 200 × 200
    // frame; a part outside would be cut off even if the text wrapped correctly.
    QVERIFY(QRect(QPoint(), w.frame()->size()).contains(QRect(message->mapTo(w.frame(), QPoint()), message->size())));
    const int width = message->viewport()->width();
    // More than half of the box must be left for text, so that the lines below are not merely
    // fitting a uselessly narrow strip.
    QVERIFY(width > 100);
    // Goes through each wrapped line of each block. naturalTextWidth() is the width the text
    // really takes, so a line wider than the viewport would have its end hidden.
    for (QTextBlock b = message->document()->begin(); b.isValid(); b = b.next())
        for (int i = 0; i < b.layout()->lineCount(); ++i) QVERIFY(b.layout()->lineAt(i).naturalTextWidth() <= width);
    // With the bar at its end, the cursor after the last character must be in view. cursorRect()
    // is given in viewport coordinates, so it can be held against the viewport's rect directly.
    message->verticalScrollBar()->setValue(message->verticalScrollBar()->maximum());
    QTextCursor end(message->document());
    end.movePosition(QTextCursor::End);
    QVERIFY(message->viewport()->rect().contains(message->cursorRect(end)));
    // The buttons stay below it, whole.
    for (AppButton *b : d->buttons()) QVERIFY(b->width() >= b->sizeHint().width());
    // Taken after scrolling, so it shows the end of the message. The name depends on the language
    // alone, and both path rows of a language share it.
    test::saveScreenshot(*w.frame(), QStringLiteral("dialog-import-error-%1").arg(language));
    AppLocalizations::setCurrent("en");
}

QTEST_MAIN(TstKitDialogs)
#include "tst_kit_dialogs.moc"
