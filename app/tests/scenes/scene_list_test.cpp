// The scene list and the onboarding prompts, driven by their configuration alone.
#include "../shell/shell_test_support.h"
#include "pages/scenes/scene_list.h"
#include "scenes_test_support.h"

#include <QMenu>
#include "../waits.h"
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace gl;

namespace {

// Ids start at 100 and names follow the index, so items(2) gives 100 "Scene 0" and 101 "Scene 1".
// Expected calls such as "activate:101" rest on this offset, and idAt() repeats it, so the two
// must change together.
std::vector<SceneItem> items(int count) {
    std::vector<SceneItem> out;
    for (int i = 0; i < count; ++i) out.push_back({100 + i, QStringLiteral("Scene %1").arg(i)});
    return out;
}

// Turns a row index from a data table into the id items() gave that row. A negative index becomes
// nullopt, which is how the tables write "none" as -1.
std::optional<int64_t> idAt(int index) { return index < 0 ? std::nullopt : std::optional<int64_t>(100 + index); }

// A list in a shown window, recording every callback as "what:arguments".
struct ListWindow {
    QWidget window;
    SceneList *list;
    // Holds the calls in the order they came, so comparing the whole list also catches an extra,
    // missing or misplaced call.
    QStringList calls;

    // Overwrites these seven callbacks in the given config, so tests pass only scenes and ids. The
    // lambdas keep `this`; the list holding them becomes a child of `window` through the layout
    // and goes away with it.
    explicit ListWindow(SceneListConfig config) {
        // `what` is kept as a bare pointer, so it must outlive the callback; the string literals
        // passed below do.
        auto record = [this](const char *what) {
            return [this, what](int64_t id) { calls << QStringLiteral("%1:%2").arg(what).arg(id); };
        };
        config.onReorder = [this](int from, int to) { calls << QStringLiteral("reorder:%1,%2").arg(from).arg(to); };
        config.onCreate = [this] { calls << QStringLiteral("create"); };
        config.onRename = record("rename");
        config.onDuplicate = record("duplicate");
        config.onDelete = record("delete");
        config.onSelect = record("select");
        config.onActivate = record("activate");
        auto *layout = new QVBoxLayout(&window);
        list = new SceneList(std::move(config));
        layout->addWidget(list);
        window.resize(300, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

// Each test builds a widget from a plain config, acts on it and compares what it shows or calls
// back. Qt Test runs a function once for each row of its `_data` partner, and QFETCH finds a
// column by name and type, so a renamed column must change in both places.
class SceneListTest : public QObject {
    Q_OBJECT

private slots:
    // An odd name beside the play button and the menu is shortened and leaves them whole; in a list
    // longer than its place, the last row scrolls clear of the status box at the window's foot.
    void oddNamesLeaveTheControlsWholeAndTheLastRowScrollsClear_data() {
        QTest::addColumn<QString>("name");
        // The row labels below describe the names by position, so they depend on the order
        // oddNames() returns.
        const QStringList names = test::oddNames();
        QTest::newRow("5,000 characters") << names[0];
        QTest::newRow("emoji") << names[1];
        QTest::newRow("right to left") << names[2];
    }
    void oddNamesLeaveTheControlsWholeAndTheLastRowScrollsClear() {
        QFETCH(QString, name);
        // Twelve rows are meant to overflow a window 400 high. Only the first and last carry the
        // odd name: one is checked at the top, the other after scrolling down.
        std::vector<SceneItem> scenes = items(12);
        scenes.front().name = name;
        scenes.back().name = name;
        ListWindow w({.scenes = scenes, .activeSceneId = idAt(0)});
        w.window.resize(200, 400);
        // The layout applies the new width later, so this polls. It takes the left margin twice
        // and so expects equal side margins: with margins of 9 the list would be 182 wide.
        QTRY_COMPARE(w.list->width(), 200 - 2 * w.window.layout()->contentsMargins().left());
        const auto rowProblem = [&](SceneRow *row) {
            return test::nameBesideControlsProblem(row->titleLabel(), {row->playButton(), row->menuButton()}, name);
        };
        QString problem;
        // The assignment sits inside the condition, so each retry measures again and the failure
        // message shows the latest problem.
        QTRY_VERIFY2((problem = rowProblem(w.list->row(0))).isEmpty(), qPrintable(problem));
        auto *scroll = w.list->findChild<QScrollArea *>();
        // Without overflow the maximum would be 0, and scrolling to the end would prove nothing
        // about the last row.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        SceneRow *last = w.list->row(11);
        QTRY_VERIFY2((problem = rowProblem(last)).isEmpty(), qPrintable(problem));
        QVERIFY2((problem = test::lastRowProblem(scroll, last)).isEmpty(), qPrintable(problem));
    }

    void dotMarksTheOnlySceneUntilOneIsActive_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active"); // index, -1 for none
        QTest::addColumn<bool>("dot");
        QTest::newRow("one scene, none active") << 1 << -1 << true;
        QTest::newRow("two scenes, none active") << 2 << -1 << false;
        QTest::newRow("one scene, active") << 1 << 0 << false;
    }
    void dotMarksTheOnlySceneUntilOneIsActive() {
        QFETCH(int, count);
        QFETCH(int, active);
        QFETCH(bool, dot);
        ListWindow w({.scenes = items(count), .activeSceneId = idAt(active)});
        // One expected value serves all rows of a case: with two scenes and none active, neither
        // row may show the dot.
        for (int i = 0; i < count; ++i) QCOMPARE(w.list->row(i)->dot()->isDotShown(), dot);
    }

    void liveArrowAndOpenRowAreIndependent_data() {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("live");
        QTest::newRow("open and live") << 0 << 0;
        QTest::newRow("live but not open") << 1 << 0;
        QTest::newRow("open, none live") << 1 << -1;
        QTest::newRow("none open, one live") << -1 << 1;
    }
    void liveArrowAndOpenRowAreIndependent() {
        QFETCH(int, open);
        QFETCH(int, live);
        ListWindow w({.scenes = items(2), .selectedSceneId = idAt(open), .activeSceneId = idAt(live)});
        for (int i = 0; i < 2; ++i) {
            SceneRow *row = w.list->row(i);
            // Live is opaque light green (red 100, green 255, blue 100); otherwise white at alpha
            // 68 of 255. With `live` at -1 no index matches, so both rows must show the faint
            // white.
            const QColor expected = i == live ? QColor::fromRgba(0xFF64FF64) : QColor(255, 255, 255, 68);
            QCOMPARE(row->playIcon()->color(), expected);
            QCOMPARE(row->playIcon()->iconSize(), 24.0);
            QCOMPARE(row->isSelected(), i == open);
        }
    }

    void headerRowAndMenuCallTheirCallbacks() {
        ListWindow w({.scenes = items(2)});
        QCOMPARE(w.list->title()->text(), QStringLiteral("Scenes"));
        QTest::mouseClick(w.list->addButton(), Qt::LeftButton);
        SceneRow *row = w.list->row(1);
        QTest::mouseClick(row->playButton(), Qt::LeftButton);
        // The click is sent to the row itself, away from its controls. The play click before it
        // must record "activate" alone, without a "select" of its own.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        const QList<QAction *> entries = row->menuButton()->menu()->actions();
        QStringList labels;
        for (QAction *a : entries) labels << a->text();
        // The order matters beyond this test: the page tests pick Rename and Duplicate from this
        // menu by positions 0 and 1.
        QCOMPARE(labels, (QStringList{"Rename", "Duplicate", "Delete", "Add MIDI Binding"}));
        for (QAction *a : entries) a->trigger();
        // Four entries are triggered but only three calls follow the select, because ListWindow
        // sets no callback for "Add MIDI Binding".
        QCOMPARE(w.calls, (QStringList{"create", "activate:101", "select:101", "rename:101", "duplicate:101",
                                       "delete:101"}));
    }

    // The drop's index counts the dragged row still in place.
    void dragReportsTheIndexBeforeTheRowIsTakenOut_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("dropBelowRow"); // -1: above the first row
        QTest::addColumn<int>("expectedTo");
        // Below row 2 is gap 3 while the dragged row still counts. Once row 0 is taken out it
        // would land at index 2, so whoever handles the callback has to subtract one when moving
        // down.
        QTest::newRow("first to the end") << 0 << 2 << 3;
        QTest::newRow("last to the top") << 2 << -1 << 0;
        QTest::newRow("first below the second") << 0 << 1 << 2;
        // Gap 2 is the place row 2 already has, so the order would not change, yet the callback is
        // still expected.
        QTest::newRow("last above the last") << 2 << 1 << 2;
    }
    void dragReportsTheIndexBeforeTheRowIsTakenOut() {
        QFETCH(int, from);
        QFETCH(int, dropBelowRow);
        QFETCH(int, expectedTo);
        ListWindow w({.scenes = items(3)});
        SceneRow *row = w.list->row(from);
        const QPoint grip(row->width() / 2, row->height() / 2);
        // Aims two pixels inside the target row: below its top edge to drop above it, or above its
        // bottom edge to drop below it. The second case uses the dragged row's height and so
        // relies on rows being equally tall.
        const int targetInList = dropBelowRow < 0
                                     ? w.list->row(0)->mapTo(w.list, QPoint(0, 2)).y()
                                     : w.list->row(dropBelowRow)->mapTo(w.list, QPoint(0, row->height() - 2)).y();
        // dragRow() is given both points in the dragged row's own coordinates, so the target is
        // converted from the list's. It is negative when the drop lies above the row.
        const QPoint target(grip.x(), row->mapFrom(w.list, QPoint(0, targetInList)).y());
        test::dragRow(row, grip, target);
        QCOMPARE(w.calls, QStringList{QStringLiteral("reorder:%1,%2").arg(from).arg(expectedTo)});
    }

    void onboardingChoosesByScenesThenFixtures_data() {
        QTest::addColumn<bool>("hasFixtures");
        QTest::addColumn<bool>("hasScenes");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("button");
        QTest::newRow("nothing yet") << false << false << "OnboardingState.addFixtures" << "Configure Fixtures";
        QTest::newRow("fixtures, no scene") << true << false << "OnboardingState.addScene" << "Create Scene";
        QTest::newRow("scenes, no fixtures") << false << true << "OnboardingState.setActiveScene" << "";
        // Same result as the row before: once a scene exists, the fixtures no longer affect the
        // choice.
        QTest::newRow("scenes and fixtures") << true << true << "OnboardingState.setActiveScene" << "";
    }
    void onboardingChoosesByScenesThenFixtures() {
        QFETCH(bool, hasFixtures);
        QFETCH(bool, hasScenes);
        QFETCH(QString, state);
        QFETCH(QString, button);
        Onboarding view({.hasFixtures = hasFixtures, .hasScenes = hasScenes});
        QCOMPARE(toString(view.state()), state);
        QCOMPARE(view.prompt()->button() ? view.prompt()->button()->text() : QString(), button);
    }

    void onboardingChoosesAgainOnlyWhenItsFlagsChange() {
        int created = 0, other = 0;
        Onboarding view({.hasFixtures = true, .onCreateScene = [&] { ++other; }});
        // Kept only to compare addresses, which shows whether setConfig() kept the prompt or built
        // another.
        OnboardingPrompt *first = view.prompt();
        view.setConfig({.hasFixtures = true, .onCreateScene = [&] { ++created; }});
        QCOMPARE(view.prompt(), first); // new callbacks alone keep the prompt
        QTest::mouseClick(view.prompt()->button(), Qt::LeftButton);
        QCOMPARE(created, 1); // ... but its button calls the latest one
        QCOMPARE(other, 0);
        // Fixtures stay and a scene appears, so the prompt moves on from creating a scene; the
        // next call clears both flags and must lead back to the first step.
        view.setConfig({.hasFixtures = true, .hasScenes = true});
        QCOMPARE(toString(view.state()), toString(OnboardingState::setActiveScene));
        view.setConfig({.hasFixtures = false, .hasScenes = false});
        QCOMPARE(toString(view.state()), toString(OnboardingState::addFixtures));
    }

    void fixturesDialogFitsTheWindow_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("dialog");
        QTest::newRow("large window") << QSize(1280, 800) << QSize(400, 500);
        // Each side is the smaller of the window's and the dialog's full 400 by 500, so 350 by 800
        // gives 350 by 500.
        QTest::newRow("narrow window") << QSize(350, 800) << QSize(350, 500);
        QTest::newRow("low window") << QSize(900, 420) << QSize(400, 420);
    }
    void fixturesDialogFitsTheWindow() {
        QFETCH(QSize, window);
        QFETCH(QSize, dialog);
        QWidget frame;
        auto *layout = new QVBoxLayout(&frame);
        // Together with the zero minimum size below, this keeps the layout from forcing the
        // prompt's minimum size on the frame, which could make it larger than the size under test.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        auto *prompt = new AddFixturesPrompt({});
        layout->addWidget(prompt);
        frame.setMinimumSize(0, 0);
        frame.resize(window);
        QCOMPARE(prompt->dialogSize(), dialog);
    }
};

// Supplies main() and runs the private slots. The .moc include after it is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(SceneListTest)
#include "scene_list_test.moc"
